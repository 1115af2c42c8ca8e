// The output file through the built program: where it is written, what standard error says
// when it cannot be, and that nothing is left behind, whatever comes during the write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_mode_fixture.h"

namespace {

const std::string WRITE_FAILED = PASSED + OUTPUT_FILE_ERROR;
const std::vector<std::string> INPUTS = {"image.txt", "mask.txt", "params.txt"};

// The entries a failed or interrupted write must not leave: hidden names, or a name made out
// of a descriptor's link ("d (deleted)").
void ExpectNothingLeft(const TempFolder& folder) {
    for (const std::string& entry : folder.Entries()) {
        EXPECT_NE(entry.front(), '.') << "left behind: " << entry;
        EXPECT_EQ(entry.find("(deleted)"), std::string::npos) << "made: " << entry;
    }
}

std::string ProgramCommand(const std::string& output) {
    return std::string(OSTREL_EXECUTABLE) + " params.txt mask.txt image.txt " + output;
}

// A target that cannot be written, and the reason standard error gives.
struct Unwritable {
    const char* name;
    const char* output;
    const char* reason;
};

void PrintTo(const Unwritable& c, std::ostream* out) { *out << c.name; }

class UnwritableOutput : public FileMode, public testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableOutput, IsReportedAfterTheVerdictWithItsReason) {
    const Unwritable& c = GetParam();
    std::filesystem::create_directory(folder_ / "folder");

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", c.output});

    EXPECT_EQ(run.standardOutput, WRITE_FAILED);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, std::string(c.output) + ": " + c.reason + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "folder"));
    ExpectNothingLeft(folder_);
}

INSTANTIATE_TEST_SUITE_P(Table, UnwritableOutput,
                         testing::Values(Unwritable{"Folder", "folder", "Is a directory"},
                                         Unwritable{"InMissingFolder", "missing/out.txt", "No such file or directory"},
                                         Unwritable{"EmptyPath", "", "No such file or directory"},
                                         Unwritable{"FullDevice", "/dev/full", "No space left on device"},
                                         Unwritable{"ClosedDescriptor", "/dev/fd/900", "Bad file descriptor"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileMode, ANullDeviceIsWrittenThrough) {
    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "/dev/null"});

    EXPECT_EQ(run.standardOutput, PASSED);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(folder_.Entries(), INPUTS);
}

TEST_F(FileMode, FailedWriteLeavesTheOldFileUntouched) {
    folder_.Write("out.txt", "old\n");

    // The limit holds the two lines of standard output (38 bytes, also a file here) but not
    // 21 values of at least two bytes each.
    ProgramLimits limits;
    limits.fileSizeBytes = 40;
    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "out.txt"}, limits);

    EXPECT_EQ(run.standardOutput, WRITE_FAILED);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadText(folder_ / "out.txt"), "old\n");
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"image.txt", "mask.txt", "out.txt", "params.txt"}));
}

TEST_F(FileMode, AFileSizeLimitFailsTheWriteNotTheProgram) {
    // 10,000 values, more than the shell's limit of one 512-byte block, which standard output's
    // line stays within. The limit's signal is left as the shell leaves it: ending the program.
    folder_.Write("params.txt", "100 100");
    std::string image;
    for (int k = 0; k < 100 * 100; ++k) image += "0.25 ";
    folder_.Write("image.txt", image);
    for (const char* output : {"out.txt", "/dev/fd/3"}) {
        SCOPED_TRACE(output);
        folder_.Write("log", "");
        const std::string command = "exec 3>>log; ulimit -f 1; exec " + ProgramCommand(output);

        const ProgramResult run = RunProgram("/bin/sh", {"-c", command}, folder_.Path());

        EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
        EXPECT_EQ(run.standardOutput, WRITE_FAILED);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.standardError, std::string(output) + ": File too large\n");
        EXPECT_FALSE(std::filesystem::exists(folder_ / "out.txt"));
        ExpectNothingLeft(folder_);
    }
}

TEST_F(FileMode, AFileSizeLimitOnStandardOutputFailsTheRunNotByTheSignal) {
    // The output file is standard output, a file that reaches the limit: neither the values
    // nor the message after them fit.
    folder_.Write("params.txt", "100 100");
    std::string image;
    for (int k = 0; k < 100 * 100; ++k) image += "0.25 ";
    folder_.Write("image.txt", image);
    const std::string command = "ulimit -f 1; exec " + ProgramCommand("/dev/stdout") + " >log";

    const ProgramResult run = RunProgram("/bin/sh", {"-c", command}, folder_.Path());

    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, "/dev/stdout: File too large\nostrel: cannot write standard output: File too large\n");
    EXPECT_EQ(ReadText(folder_ / "log").substr(0, PASSED.size()), PASSED);
}

TEST_F(FileMode, AReadOnlyDescriptorNamedAsTheOutputIsRefused) {
    // Descriptor 3 reads a file that is then removed: /dev/fd/3 leads to "d (deleted)".
    folder_.Write("d", "kept\n");
    const std::string command = "exec 3<d; rm d; exec " + ProgramCommand("/dev/fd/3");

    const ProgramResult run = RunProgram("/bin/sh", {"-c", command}, folder_.Path());

    EXPECT_EQ(run.standardOutput, WRITE_FAILED);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, "/dev/fd/3: Bad file descriptor\n");
    EXPECT_EQ(folder_.Entries(), INPUTS);
}

// A failed close() of each kind of target, and the text that picks it out.
struct FailedClose {
    const char* name;
    const char* output;
    const char* closeOf;  // for the preloaded close(); "(deleted)" is an unnamed temporary file
};

void PrintTo(const FailedClose& c, std::ostream* out) { *out << c.name; }

class FailedCloseOfTheOutput : public FileMode, public testing::WithParamInterface<FailedClose> {};

TEST_P(FailedCloseOfTheOutput, IsAFailedWrite) {
    // Data that a file system could not store shows only when the file is closed.
    const FailedClose& c = GetParam();
    folder_.Write("out.txt", "kept\n");
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    const bool fifo = std::strcmp(c.output, "fifo") == 0;
    std::thread reader;
    if (fifo) {
        reader = std::thread([&] {
            const int fd = open((folder_ / "fifo").c_str(), O_RDONLY);
            char some[256];
            while (fd >= 0 && read(fd, some, sizeof some) > 0) {}
            if (fd >= 0) close(fd);
        });
    }
    ProgramLimits limits;
    limits.preload = FAILING_CLOSE_LIBRARY;
    limits.environment = {std::string("FAIL_CLOSE_OF=") + c.closeOf};

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", c.output}, limits);

    if (fifo) reader.join();
    EXPECT_EQ(run.standardOutput, WRITE_FAILED);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, std::string(c.output) + ": Input/output error\n");
    EXPECT_EQ(ReadText(folder_ / "out.txt"), "kept\n") << "the existing file was replaced";
    ExpectNothingLeft(folder_);
}

INSTANTIATE_TEST_SUITE_P(Table, FailedCloseOfTheOutput,
                         testing::Values(FailedClose{"File", "out.txt", "out.txt|(deleted)"},
                                         FailedClose{"Pipe", "fifo", "fifo"},
                                         FailedClose{"Device", "/dev/null", "/dev/null"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileMode, OutputToTheProgramsOwnStandardOutputFollowsTheVerdict) {
    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "/dev/stdout"});

    EXPECT_EQ(run.exitStatus, 0);
    ASSERT_EQ(run.standardOutput.substr(0, PASSED.size()), PASSED) << "the verdict was lost or came late";
    EXPECT_EQ(std::count(run.standardOutput.begin(), run.standardOutput.end(), '\n'), 22) << run.standardOutput;
}

TEST_F(FileMode, WithoutProcTheProgramsOwnStandardOutputIsStillFound) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reads /proc to start";
#endif
    // An empty /proc in a mount namespace of the run's own, as in a container without one.
    const std::string command = "mount -t tmpfs none /proc || exit 99; exec " + ProgramCommand("/dev/stdout");
    std::vector<std::string> arguments = {"--mount", "/bin/sh", "-c", command};
    if (geteuid() != 0) arguments.insert(arguments.begin(), "--map-root-user");

    const ProgramResult run = RunProgram("/usr/bin/unshare", arguments, folder_.Path());

    if (run.exitStatus == 99 || (run.exitStatus != 0 && run.standardOutput.empty())) {
        GTEST_SKIP() << "no mount namespace to be had here: " << run.standardError;
    }
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    ASSERT_EQ(run.standardOutput.substr(0, PASSED.size()), PASSED) << run.standardOutput;
    EXPECT_EQ(std::count(run.standardOutput.begin(), run.standardOutput.end(), '\n'), 22) << run.standardOutput;
}

TEST_F(FileMode, AFileTheProgramAlreadyWritesToIsWrittenOnNotReplaced) {
    // The shell opens log for appending as descriptor 3, writes a line to it, then runs us.
    for (const char* output : {"/dev/fd/3", "/proc/self/fd/3", "log"}) {
        SCOPED_TRACE(output);
        folder_.Write("log", "");
        const std::string command = "exec 3>>log; echo before >&3; exec " + ProgramCommand(output);

        const ProgramResult run = RunProgram("/bin/sh", {"-c", command}, folder_.Path());

        EXPECT_EQ(run.standardOutput, PASSED);
        EXPECT_EQ(run.exitStatus, 0);
        const std::string log = ReadText(folder_ / "log");
        EXPECT_EQ(log.substr(0, 7), "before\n") << "what the shell wrote first was lost";
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 22) << log;
    }
}

TEST_F(FileMode, TheTemporaryFileIsMadeBesideTheTargetNotWhereTheProgramRuns) {
    // Run from /proc, another file system, where nothing can be made, even by root.
    if (!std::filesystem::is_directory("/proc/self")) GTEST_SKIP() << "no /proc here";
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing a file" : "making a file");
        std::filesystem::remove(folder_ / "out.txt");
        if (existing) folder_.Write("out.txt", "old\n");

        const ProgramResult run = RunOstrel(
            {folder_ / "params.txt", folder_ / "mask.txt", folder_ / "image.txt", folder_ / "out.txt"}, "/proc");

        EXPECT_EQ(run.standardOutput, PASSED) << run.standardError;
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(ReadOutputValues(folder_ / "out.txt").size(), 21u);
        ExpectNothingLeft(folder_);
    }
}

TEST_F(FileMode, AReaderThatGoesAwayFailsTheWriteNotTheProgram) {
    // More output than a pipe holds, so that a write comes after the reader has gone.
    folder_.Write("params.txt", "200 200");
    std::string image;
    for (int k = 0; k < 200 * 200; ++k) image += std::to_string(k % 9) + ".25 ";
    folder_.Write("image.txt", image);
    const std::string fifo = folder_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Reads a little of the output, then closes its end.
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char some[8];
        if (fd >= 0 && read(fd, some, sizeof some) >= 0) close(fd);
    });

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "fifo"});

    reader.join();
    EXPECT_EQ(run.standardOutput, WRITE_FAILED);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, "fifo: Broken pipe\n");
}

// The temporary file made unnamed, where the file system allows, or under a hidden name.
enum class Temporary { Unnamed, Named };

std::vector<std::string> TemporarySettings(Temporary temporary) {
    std::vector<std::string> settings = {"TEMPORARY_OF=.out.txt."};
    if (temporary == Temporary::Named) settings.emplace_back("NO_UNNAMED_FILES=1");
    return settings;
}

// A signal at one moment of the write, sent to the process (any thread may take it) or to
// the writing thread.
struct SignalCase {
    const char* name;
    int signal;
    Temporary temporary;
    const char* when;  // "named": as the temporary gets its name; "writing": at its first write
    bool toThread;
    bool ignored = false;  // the program starts with the signal ignored (nohup): it must stay so
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalDuringTheWrite : public FileMode, public testing::WithParamInterface<SignalCase> {};

TEST_P(SignalDuringTheWrite, LeavesNoTemporaryFileAndTheOldOneWhole) {
    const SignalCase& c = GetParam();
    folder_.Write("out.txt", "old\n");
    ProgramLimits limits;
    limits.preload = TEMPORARY_FILE_HOOKS_LIBRARY;
    limits.environment = TemporarySettings(c.temporary);
    limits.environment.push_back("SIGNAL_AT_TEMPORARY=" + std::to_string(c.signal));
    limits.environment.push_back(std::string("SIGNAL_WHEN=") + c.when);
    if (c.toThread) limits.environment.emplace_back("SIGNAL_TO_THREAD=1");
    if (c.ignored) limits.ignoredSignal = c.signal;

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "out.txt"}, limits);

    ExpectNothingLeft(folder_);
    if (c.ignored) {
        EXPECT_EQ(run.signal, 0) << "an ignored signal ended the run";
        EXPECT_EQ(run.standardOutput, PASSED);
        EXPECT_EQ(ReadOutputValues(folder_ / "out.txt").size(), 21u) << "the output was lost";
        return;
    }
    EXPECT_EQ(run.signal, c.signal) << "exit status " << run.exitStatus << ": " << run.standardError;
    // Another thread may take the signal while the writer finishes: then the file is whole.
    const std::string text = ReadText(folder_ / "out.txt");
    if (text != "old\n") {
        EXPECT_EQ(ReadOutputValues(folder_ / "out.txt").size(), 21u) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignalDuringTheWrite,
    testing::Values(SignalCase{"SigintAsTheUnnamedFileIsNamed", SIGINT, Temporary::Unnamed, "named", false},
                    SignalCase{"SigtermAsTheUnnamedFileIsNamed", SIGTERM, Temporary::Unnamed, "named", false},
                    SignalCase{"SighupAsTheUnnamedFileIsNamed", SIGHUP, Temporary::Unnamed, "named", false},
                    SignalCase{"SigintAsTheNamedFileIsMade", SIGINT, Temporary::Named, "named", false},
                    SignalCase{"SigtermAsTheNamedFileIsMade", SIGTERM, Temporary::Named, "named", false},
                    SignalCase{"SighupAsTheNamedFileIsMade", SIGHUP, Temporary::Named, "named", false},
                    SignalCase{"SigtermToTheWriterAsTheNamedFileIsMade", SIGTERM, Temporary::Named, "named", true},
                    SignalCase{"SigtermWhileWritingTheNamedFile", SIGTERM, Temporary::Named, "writing", false},
                    SignalCase{"SigkillWhileWritingTheUnnamedFile", SIGKILL, Temporary::Unnamed, "writing", false},
                    SignalCase{"IgnoredSighupAsTheNamedFileIsMade", SIGHUP, Temporary::Named, "named", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A user other than the one who runs the tests, faked by giving files to an unused user ID.
constexpr uid_t OTHER_USER = 4242;

// What another user may have set up where the output goes, and what must come of it.
struct HostileCase {
    const char* name;
    void (*prepare)(const TempFolder& folder, ProgramLimits& limits);
    const char* output;
    bool refused;       // "Permission denied" after the verdict, or written
    const char* whole;  // a file that must then hold the values; nullptr when refused
    unsigned mode;      // the mode it must have, or 0
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// A root-owned file beside a sticky folder open to all (a shared temporary folder) that holds a
// link out.txt to it, owned by linkOwner, the folder itself owned by folderOwner.
void PlantLink(const TempFolder& folder, uid_t linkOwner, uid_t folderOwner, mode_t folderMode) {
    folder.Write("victim.txt", "kept\n");
    std::filesystem::create_directory(folder / "shared");
    ASSERT_EQ(chown((folder / "shared").c_str(), folderOwner, folderOwner), 0);
    ASSERT_EQ(chmod((folder / "shared").c_str(), folderMode), 0);
    std::filesystem::create_symlink("../victim.txt", folder / "shared/out.txt");
    ASSERT_EQ(lchown((folder / "shared/out.txt").c_str(), linkOwner, linkOwner), 0);
}

class HostileOutput : public FileMode, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileOutput, NeitherLeadsTheWriteAstrayNorGrantsMore) {
    const HostileCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    ProgramLimits limits;
    c.prepare(folder_, limits);
    if (HasFatalFailure()) return;

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", c.output}, limits);

    EXPECT_EQ(run.standardOutput, c.refused ? WRITE_FAILED : PASSED);
    EXPECT_EQ(run.exitStatus, c.refused ? 1 : 0);
    if (c.refused) {
        EXPECT_EQ(run.standardError, std::string(c.output) + ": Permission denied\n");
    }
    const bool victimWritten = c.whole != nullptr && std::strcmp(c.whole, "victim.txt") == 0;
    if (!victimWritten && std::filesystem::exists(folder_ / "victim.txt")) {
        EXPECT_EQ(ReadText(folder_ / "victim.txt"), "kept\n") << "a file the output should not reach was written";
    }
    if (c.whole == nullptr) return;
    EXPECT_EQ(ReadOutputValues(folder_ / c.whole).size(), 21u) << c.whole;
    struct stat status {};
    ASSERT_EQ(lstat((folder_ / c.whole).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << c.whole << " is not the file written";
    if (c.mode != 0) {
        EXPECT_EQ(status.st_mode & 07777, c.mode) << std::oct << (status.st_mode & 07777);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileOutput,
    testing::Values(
        // The rule the system's protected_symlinks setting applies, applied whatever it is.
        HostileCase{"AnotherUsersLinkInAStickyFolderOpenToAll",
                    [](const TempFolder& f, ProgramLimits&) { PlantLink(f, OTHER_USER, 0, 01777); }, "shared/out.txt",
                    true, nullptr, 0},
        HostileCase{"TheFollowersOwnLinkInAStickyFolderOpenToAll",
                    [](const TempFolder& f, ProgramLimits&) { PlantLink(f, 0, 0, 01777); }, "shared/out.txt", false,
                    "victim.txt", 0},
        HostileCase{"TheFolderOwnersLinkInAStickyFolderOpenToAll",
                    [](const TempFolder& f, ProgramLimits&) { PlantLink(f, OTHER_USER, OTHER_USER, 01777); },
                    "shared/out.txt", false, "victim.txt", 0},
        HostileCase{"AnotherUsersLinkInAFolderOpenToAllWithoutTheStickyBit",
                    [](const TempFolder& f, ProgramLimits&) { PlantLink(f, OTHER_USER, 0, 0777); }, "shared/out.txt",
                    false, "victim.txt", 0},
        // A replacement whose owner cannot be kept must not be root's with another's set-ID bits.
        HostileCase{"ASetIdFileWhoseOwnerCannotBeKept",
                    [](const TempFolder& f, ProgramLimits& limits) {
                        const std::string path = f.Write("out.txt", "old\n");
                        ASSERT_EQ(chown(path.c_str(), OTHER_USER, OTHER_USER), 0);
                        ASSERT_EQ(chmod(path.c_str(), 06755), 0);
                        limits.preload = TEMPORARY_FILE_HOOKS_LIBRARY;
                        limits.environment = {"FAIL_FCHOWN=1"};
                    },
                    "out.txt", false, "out.txt", 0755},
        // A link planted at the temporary's name, made under a name from the start, is not followed.
        HostileCase{"ALinkPlantedAtTheTemporarysName",
                    [](const TempFolder& f, ProgramLimits& limits) {
                        f.Write("victim.txt", "kept\n");
                        limits.preload = TEMPORARY_FILE_HOOKS_LIBRARY;
                        limits.environment = {"TEMPORARY_OF=.out.txt.", "NO_UNNAMED_FILES=1",
                                              "PLANT_LINK_AT_TEMPORARY=" + (f / "victim.txt")};
                    },
                    "out.txt", false, "out.txt", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileMode, AFailedRenameLeavesNoTemporaryFile) {
    for (const Temporary temporary : {Temporary::Unnamed, Temporary::Named}) {
        SCOPED_TRACE(temporary == Temporary::Unnamed ? "unnamed" : "named");
        folder_.Write("out.txt", "old\n");
        ProgramLimits limits;
        limits.preload = TEMPORARY_FILE_HOOKS_LIBRARY;
        limits.environment = TemporarySettings(temporary);
        limits.environment.emplace_back("FAIL_RENAME=1");

        const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "out.txt"}, limits);

        EXPECT_EQ(run.standardOutput, WRITE_FAILED);
        EXPECT_EQ(run.standardError, "out.txt: Input/output error\n");
        EXPECT_EQ(ReadText(folder_ / "out.txt"), "old\n");
        ExpectNothingLeft(folder_);
    }
}

class ProtectedFile : public FileMode, public testing::WithParamInterface<Temporary> {};

TEST_P(ProtectedFile, IsNeverOpenToOthersWhileReplaced) {
    // With no umask to narrow it, the temporary file's mode is what the writer asks for.
    folder_.Write("out.txt", "secret\n");
    ASSERT_EQ(chmod((folder_ / "out.txt").c_str(), 0600), 0);
    ProgramLimits limits;
    limits.preload = TEMPORARY_FILE_HOOKS_LIBRARY;
    limits.environment = TemporarySettings(GetParam());
    limits.environment.emplace_back("REPORT_TEMPORARY_MODE=1");
    const mode_t before = umask(0);

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "out.txt"}, limits);

    umask(before);
    EXPECT_EQ(run.standardOutput, PASSED);
    EXPECT_NE(run.standardError.find("temporary mode"), std::string::npos) << "no temporary file was seen made";
    std::istringstream lines(run.standardError);
    for (std::string line; std::getline(lines, line);) {
        unsigned mode = 0;
        if (std::sscanf(line.c_str(), "temporary mode %o", &mode) == 1) {
            EXPECT_EQ(mode & ~0600u, 0u) << "the temporary file was made with mode " << std::oct << mode;
        }
    }
    struct stat status {};
    ASSERT_EQ(stat((folder_ / "out.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, ProtectedFile, testing::Values(Temporary::Unnamed, Temporary::Named),
                         [](const auto& info) { return info.param == Temporary::Unnamed ? "Unnamed" : "Named"; });

}  // namespace
