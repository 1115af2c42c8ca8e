// The float writer. A regular file is written to a temporary file beside it and renamed into
// place once complete, so a failed write leaves no partial file and the old one untouched.
// A device or a pipe cannot be replaced that way and is written through, and so is a file
// that one of the program's own descriptors writes to.
#include "platform/number_files/write_values.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/number_files/parallel_float_writer.h"
#include "platform/number_files/temporary_name.h"

namespace {

// What a temporary name adds to the target's: a dot before, a dot and six letters after.
constexpr std::size_t TEMPORARY_NAME_EXTRA = 8;

// Closes fd; true when it closed and `written` holds. errno keeps the first failure's reason.
bool Closed(int fd, bool written) {
    const int reason = errno;
    const bool closed = ::close(fd) == 0;  // data the file system could not store shows here
    if (!written || closed) errno = reason;
    return written && closed;
}

bool OpenForWriting(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// A descriptor of ours, open for writing, on the file: standard output or error first, then
// any other (a shell's 3>>log), found in /proc/self/fd or, without /proc, among the first
// 1024. -1 when there is none.
int OurDescriptorOn(const struct stat& file) {
    const auto writesTo = [&](int fd) {
        struct stat status {};
        return OpenForWriting(fd) && ::fstat(fd, &status) == 0 && status.st_dev == file.st_dev &&
               status.st_ino == file.st_ino;
    };
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        if (writesTo(stream)) return stream;
    }
    std::vector<int> open;
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] != '.') open.push_back(std::atoi(entry->d_name));
        }
        open.erase(std::remove(open.begin(), open.end(), ::dirfd(listing)), open.end());
        ::closedir(listing);
    } else {
        for (int fd = 0; fd < 1024; ++fd) open.push_back(fd);
    }
    for (const int fd : open) {
        if (fd > STDERR_FILENO && writesTo(fd)) return fd;
    }
    return -1;
}

// Writes into what already exists at the path (a device, a pipe), without replacing it.
bool WriteThrough(const char* path, const float* data, unsigned int count) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = WriteFloatLines(fd, data, count);
    return Closed(fd, written);
}

// The mode a temporary file is made with: no more access than the file will have in the end
// (the umask may narrow it further), so that no one opens it who could not open the file.
mode_t CreationMode(const struct stat* existing) { return existing != nullptr ? existing->st_mode & 0777 : 0666; }

// An existing target's owner, where the program may give it (as root), and then its mode, which
// only widens what the file was made with; a file whose owner changes loses its set-user-ID and
// set-group-ID bits. A new file keeps the mode it was made with.
bool TakeOwnerAndMode(int fd, const struct stat* existing) {
    if (existing == nullptr) return true;
    const bool ownerKept = ::fchown(fd, existing->st_uid, existing->st_gid) == 0;
    return ::fchmod(fd, existing->st_mode & (ownerKept ? 07777 : 01777)) == 0;
}

// Names an unnamed file at path. Linking by the descriptor needs a capability that root often
// has; /proc's link to the descriptor works for anyone where /proc is mounted.
bool LinkUnnamed(int fd, const char* path) {
    if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    std::array<char, 32> link{};
    std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, link.data(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

// Where a temporary file goes: the target's folder, and the name it hides behind.
struct Place {
    std::string target;
    std::string folder;  // "" or ending in '/'
    std::string name;    // shortened so that ".NAME.XXXXXX" is itself a valid name
};

Place PlaceOf(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    Place place{target, slash == std::string::npos ? "" : target.substr(0, slash + 1),
                slash == std::string::npos ? target : target.substr(slash + 1)};
    if (place.name.size() + TEMPORARY_NAME_EXTRA > NAME_MAX) place.name.resize(NAME_MAX - TEMPORARY_NAME_EXTRA);
    return place;
}

// Renames the complete temporary file over the target; removes it when that fails.
bool RenamedIntoPlace(TemporaryName& temporary, const std::string& target) {
    if (::rename(temporary.Path(), target.c_str()) == 0) {
        temporary.Forget();
        return true;
    }
    temporary.Remove();
    return false;
}

enum class Outcome { Written, Failed, NoUnnamedFile };

// The file is made without a name (O_TMPFILE) and named only once complete, so that even a
// SIGKILL during the write leaves nothing. NoUnnamedFile where the file system or the kernel
// makes none, or where it cannot be named (no /proc and no capability): nothing is left, and
// the values are written again under a name.
Outcome WriteUnnamed(const Place& place, const struct stat* existing, const float* data, unsigned int count) {
    const std::string folder = place.folder.empty() ? "." : place.folder;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, CreationMode(existing));
    if (fd < 0) return Outcome::NoUnnamedFile;
    if (!TakeOwnerAndMode(fd, existing) || !WriteFloatLines(fd, data, count)) {
        Closed(fd, false);
        return Outcome::Failed;
    }
    TemporaryName temporary(place.folder, place.name);
    if (!temporary.Make([&](const char* path) { return LinkUnnamed(fd, path); })) {
        Closed(fd, false);
        return Outcome::NoUnnamedFile;
    }
    if (!Closed(fd, true)) {
        temporary.Remove();
        return Outcome::Failed;
    }
    return RenamedIntoPlace(temporary, place.target) ? Outcome::Written : Outcome::Failed;
}

// The file is made with a hidden name from the start, where it cannot be made unnamed.
bool WriteNamed(const Place& place, const struct stat* existing, const float* data, unsigned int count) {
    TemporaryName temporary(place.folder, place.name);
    int fd = -1;
    const bool made = temporary.Make([&](const char* path) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, CreationMode(existing));
        return fd >= 0;
    });
    if (!made) return false;
    const bool written = TakeOwnerAndMode(fd, existing) && WriteFloatLines(fd, data, count);
    if (!Closed(fd, written)) {
        temporary.Remove();
        return false;
    }
    return RenamedIntoPlace(temporary, place.target);
}

// Writes a temporary file in the target's folder, then renames it over the target.
bool WriteReplacing(const std::string& target, const struct stat* existing, const float* data, unsigned int count) {
    const Place place = PlaceOf(target);
    const Outcome unnamed = WriteUnnamed(place, existing, data, count);
    if (unnamed != Outcome::NoUnnamedFile) return unnamed == Outcome::Written;
    return WriteNamed(place, existing, data, count);
}

// The descriptor a path names by itself, whether or not /proc is there to resolve it:
// /dev/stdout and the like, /dev/fd/N, /proc/self/fd/N or /proc/PID/fd/N with our PID. -1
// for any other path.
int DescriptorNamedBy(std::string_view path) {
    constexpr std::array<std::string_view, 3> STREAMS = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (std::size_t fd = 0; fd < STREAMS.size(); ++fd) {
        if (path == STREAMS[fd]) return static_cast<int>(fd);
    }
    const std::string ownFolder = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                          std::string_view("/proc/thread-self/fd/"), std::string_view(ownFolder)}) {
        if (path.substr(0, folder.size()) != folder) continue;
        const std::string_view number = path.substr(folder.size());
        if (number.empty() || number.size() > 9 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return -1;
        }
        return std::atoi(std::string(number).c_str());
    }
    return -1;
}

// The rule a system's protected_symlinks setting applies to a link it follows, applied here
// whatever that setting, as this program reads the links at the end of a path itself: in a
// sticky folder that anyone may write to (a shared temporary folder), a link is followed only
// when the follower or the folder's owner owns it, so that a link planted there by another user
// cannot lead a write to a file of the follower's elsewhere.
bool MayFollow(const std::string& link, const struct stat& linkStatus) {
    const std::size_t slash = link.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : link.substr(0, slash + 1);
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0) return false;
    const bool shared = (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
    if (!shared || linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == folderStatus.st_uid) return true;
    errno = EACCES;
    return false;
}

// The path that symbolic links at the end of path lead to, dangling or not, read as text: the
// file to replace or make. A link to one of our descriptors is not followed (/proc's links lead
// to pipes, deleted files and the like, or are not there at all): its number is left in
// descriptor, else -1. Links within the path's folders are left to the system. False after too
// many, or at a link that may not be followed.
bool FollowLinks(std::string& path, int& descriptor) {
    constexpr int MAX_LINKS = 40;  // as the system allows in one path
    for (int links = 0; links < MAX_LINKS; ++links) {
        descriptor = DescriptorNamedBy(path);
        if (descriptor >= 0) return true;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        if (!MayFollow(path, status)) return false;
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return false;
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        if ((!target.empty() && target.front() == '/') || slash == std::string::npos) {
            path = std::move(target);
        } else {
            path.resize(slash + 1);  // a relative target is read from the link's folder
            path += target;
        }
    }
    errno = ELOOP;
    return false;
}

// A regular file is replaced only where it could be written: as a shell's redirection or cp
// would, and, as root, not when it grants writing to no one (0444), which root could override.
bool MayReplace(const std::string& target, const struct stat& status) {
    if ((status.st_mode & 0222) == 0) {
        errno = EACCES;
        return false;
    }
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

// A file-size limit (ulimit -f) makes a failed write while one lives, not the end of the
// program by SIGXFSZ; a handler of the program's own is left in place.
class FileSizeLimitFails {
public:
    FileSizeLimitFails() {
        struct sigaction ignoring {};
        ignoring.sa_handler = SIG_IGN;
        sigemptyset(&ignoring.sa_mask);
        replaced_ = ::sigaction(SIGXFSZ, nullptr, &before_) == 0 && before_.sa_handler == SIG_DFL &&
                    ::sigaction(SIGXFSZ, &ignoring, nullptr) == 0;
    }
    ~FileSizeLimitFails() {
        const int reason = errno;
        if (replaced_) ::sigaction(SIGXFSZ, &before_, nullptr);
        errno = reason;
    }
    FileSizeLimitFails(const FileSizeLimitFails&) = delete;
    FileSizeLimitFails& operator=(const FileSizeLimitFails&) = delete;

private:
    struct sigaction before_ {};
    bool replaced_ = false;
};

bool WriteFile(const char* fileName, const float* data, unsigned int count) {
    if (*fileName == '\0') {
        errno = ENOENT;
        return false;
    }
    const FileSizeLimitFails fileSizeLimit;
    // The file a link points to is replaced, not the link, and a dangling link's target made.
    std::string target = fileName;
    int descriptor = -1;
    if (!FollowLinks(target, descriptor)) return false;
    if (descriptor >= 0) {
        // A descriptor named as such (/dev/stdout, /dev/fd/3) is written on through, after what
        // it holds; one not open for writing is refused, and nothing is made in its place.
        if (OpenForWriting(descriptor)) return WriteFloatLines(descriptor, data, count);
        errno = EBADF;
        return false;
    }
    struct stat status {};
    if (::stat(fileName, &status) != 0) return errno == ENOENT && WriteReplacing(target, nullptr, data, count);
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A file the program already writes to (the file its standard output goes to, or a shell's
    // 3>>log named as log): written on through that descriptor, after what it holds.
    if (const int ours = OurDescriptorOn(status); ours >= 0) return WriteFloatLines(ours, data, count);
    if (!S_ISREG(status.st_mode)) return WriteThrough(fileName, data, count);
    // A link that leads to no name of the file itself (another process's descriptor of a
    // deleted file) gives nothing to replace.
    struct stat followed {};
    if (::stat(target.c_str(), &followed) != 0 || followed.st_dev != status.st_dev ||
        followed.st_ino != status.st_ino) {
        errno = ENOENT;
        return false;
    }
    return MayReplace(target, status) && WriteReplacing(target, &status, data, count);
}

}  // namespace

bool cutWriteFilef(const char* fileName, const float* data, unsigned int count, float /*epsilon*/, bool verbose) {
    const bool written = WriteFile(fileName, data, count);
    if (!written && verbose) std::fprintf(stderr, "%s: %s\n", fileName, std::strerror(errno));
    return written;
}
