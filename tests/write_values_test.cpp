// The writer: one value per line, replaced only when complete, devices written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "platform/number_files/number_files.h"
#include "support/temp_folder.h"

namespace {

TEST(WriteFloats, OneShortestValuePerLine) {
    const TempFolder folder;
    const float values[] = {
        0.1f, -0.0f, 0x1p-149f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 3.0f};

    ASSERT_TRUE(cutWriteFilef((folder / "o.txt").c_str(), values, 6, 0.0001f, false));

    EXPECT_EQ(ReadText(folder / "o.txt"), "0.1\n-0\n1e-45\ninf\nnan\n3\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"o.txt"}) << "a temporary file was left behind";
}

TEST(WriteFloats, ReplacesAnExistingFileKeepingItsMode) {
    const TempFolder folder;
    const std::string path = folder.Write("o.txt", "old contents\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const float value = 2.5f;

    ASSERT_TRUE(cutWriteFilef(path.c_str(), &value, 1, 0.0001f, false));

    EXPECT_EQ(ReadText(path), "2.5\n");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(WriteFloats, NewFileGetsTheModeOfAnyNewFile) {
    const TempFolder folder;
    const float value = 2.5f;
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        const std::string path = folder / ("new" + std::to_string(mask) + ".txt");
        const mode_t before = umask(mask);

        const bool written = cutWriteFilef(path.c_str(), &value, 1, 0.0001f, false);

        umask(before);
        ASSERT_TRUE(written);
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask);
    }
}

TEST(WriteFloats, WritesThroughALinkToTheFileItNames) {
    const TempFolder folder;
    const std::string target = folder.Write("target.txt", "old\n");
    std::filesystem::create_symlink(target, folder / "link.txt");
    const float value = 1.0f;

    ASSERT_TRUE(cutWriteFilef((folder / "link.txt").c_str(), &value, 1, 0.0001f, false));

    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt"));
    EXPECT_EQ(ReadText(target), "1\n");
}

TEST(WriteFloats, ADanglingLinkGetsItsTargetMade) {
    const TempFolder folder;
    std::filesystem::create_symlink("target.txt", folder / "link.txt");
    const float value = 1.5f;

    ASSERT_TRUE(cutWriteFilef((folder / "link.txt").c_str(), &value, 1, 0.0001f, false));

    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt"));
    EXPECT_EQ(ReadText(folder / "target.txt"), "1.5\n");
}

TEST(WriteFloats, ANameOfTheLongestLengthIsWritten) {
    const TempFolder folder;
    const std::string name(NAME_MAX, 'n');  // its temporary name must be shortened
    const float value = 2.0f;

    ASSERT_TRUE(cutWriteFilef((folder / name).c_str(), &value, 1, 0.0001f, false));

    EXPECT_EQ(folder.Entries(), std::vector<std::string>{name});
}

TEST(WriteFloats, AFileInAFolderDeeperThanPathMaxIsReplaced) {
    // Folders of 200-byte names, entered one at a time, until the absolute path is longer than
    // any path the system takes whole; the file is named relative to the deepest.
    const TempFolder folder;
    const std::filesystem::path start = std::filesystem::current_path();
    const std::string level(200, 'd');
    const int levels = PATH_MAX / 200 + 2;
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    int entered = 0;
    while (entered < levels && mkdir(level.c_str(), 0755) == 0 && chdir(level.c_str()) == 0) ++entered;
    ASSERT_EQ(entered, levels);
    FILE* old = std::fopen("out.txt", "w");
    ASSERT_NE(old, nullptr);
    std::fputs("old\n", old);
    std::fclose(old);
    const float value = 4.0f;

    const bool written = cutWriteFilef("out.txt", &value, 1, 0.0001f, false);
    const std::string text = ReadText("out.txt");

    // Back up, removing what was made on the way.
    unlink("out.txt");
    for (; entered > 0; --entered) {
        if (chdir("..") != 0 || rmdir(level.c_str()) != 0) break;
    }
    std::filesystem::current_path(start);
    EXPECT_TRUE(written);
    EXPECT_EQ(text, "4\n");
}

TEST(WriteFloats, AReplacedFileKeepsItsOwner) {
    const TempFolder folder;
    const std::string path = folder.Write("o.txt", "old\n");
    if (chown(path.c_str(), 1234, 5678) != 0) GTEST_SKIP() << "not allowed to give a file away here";
    ASSERT_EQ(chmod(path.c_str(), 04755), 0);
    const float value = 3.0f;

    ASSERT_TRUE(cutWriteFilef(path.c_str(), &value, 1, 0.0001f, false));

    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
    EXPECT_EQ(status.st_mode & 07777, 04755u) << "the owner is kept, and so may the set-user-ID bit be";
}

TEST(WriteFloats, RefusesAFileThatGrantsWritingToNoOne) {
    // As a shell's redirection or cp would; root, whom the mode does not stop, too.
    const TempFolder folder;
    const std::string path = folder.Write("o.txt", "old\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const float value = 1.0f;
    errno = 0;

    EXPECT_FALSE(cutWriteFilef(path.c_str(), &value, 1, 0.0001f, false));

    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadText(path), "old\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"o.txt"});
}

TEST(WriteFloats, RefusesAnotherUsersFileInAFolderOpenToAll) {
    // The folder would let the file be replaced by rename, taking it from its owner.
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const TempFolder folder;
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::all);
    const std::string path = folder.Write("o.txt", "old\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    constexpr int UNREACHABLE = 77;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As user nobody; no values, so that no worker threads (which a fork does not copy) are
        // needed. 0 when refused.
        constexpr uid_t NOBODY = 65534;
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0 || access(folder.Path().c_str(), W_OK) != 0) {
            _exit(UNREACHABLE);
        }
        _exit(cutWriteFilef(path.c_str(), nullptr, 0, 0.0001f, false) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == UNREACHABLE) GTEST_SKIP() << "user nobody cannot reach " << folder.Path();
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another user's file was replaced";
    EXPECT_EQ(ReadText(path), "old\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"o.txt"});
}

TEST(WriteFloats, FailsWithoutLeavingAnythingBehind) {
    const TempFolder folder;
    std::filesystem::create_directory(folder / "sub");
    const float value = 1.0f;

    EXPECT_FALSE(cutWriteFilef((folder / "missing/o.txt").c_str(), &value, 1, 0.0001f, false));
    EXPECT_FALSE(cutWriteFilef((folder / "sub").c_str(), &value, 1, 0.0001f, false));
    EXPECT_FALSE(cutWriteFilef("", &value, 1, 0.0001f, false));

    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(std::filesystem::is_empty(folder / "sub"));
}

TEST(WriteFloats, ADeviceIsWrittenThroughNotReplaced) {
    const float value = 1.0f;

    EXPECT_TRUE(cutWriteFilef("/dev/null", &value, 1, 0.0001f, false));

    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(WriteFloats, ZeroValuesWriteAnEmptyFile) {
    const TempFolder folder;

    ASSERT_TRUE(cutWriteFilef((folder / "o.txt").c_str(), nullptr, 0, 0.0001f, false));

    EXPECT_EQ(ReadText(folder / "o.txt"), "");
}

}  // namespace
