// Loaded into a program with LD_PRELOAD, acts at the moments the writer's temporary file comes
// into being, so that a test meets each moment every time, not by luck:
//   TEMPORARY_OF=text          the temporary's name holds text (".out.txt." for out.txt);
//   SIGNAL_AT_TEMPORARY=N      sends signal N to the process, as kill does (any thread that
//                              does not hold it off may take it), when SIGNAL_WHEN says:
//   SIGNAL_WHEN=named          right after the temporary gets a name (made under one, or an
//                              unnamed one linked to one); the call then takes 50 ms more, as
//                              on a slow file system, so that another thread may take the
//                              signal before the writer goes on; or
//   SIGNAL_WHEN=writing        at the first write into it, named or not;
//   SIGNAL_TO_THREAD=1         sends it to the writing thread instead;
//   NO_UNNAMED_FILES=1         an unnamed file (O_TMPFILE) cannot be made, as on a file system
//                              without them: EOPNOTSUPP;
//   REPORT_TEMPORARY_MODE=1    "temporary mode NNN" (octal) on standard error as each is made
//                              and as it gets a name;
//   PLANT_LINK_AT_TEMPORARY=p  a symbolic link to p is made at the first name the temporary
//                              is to be made under, just before it is, as another user might;
//   FAIL_FCHOWN=1              fchown fails (EPERM), as it does for a user who is not root;
//   FAIL_RENAME=1              rename fails (EIO), as on a file system that cannot store it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Settings {
    const char* temporaryOf = std::getenv("TEMPORARY_OF");
    int signal = std::getenv("SIGNAL_AT_TEMPORARY") != nullptr ? std::atoi(std::getenv("SIGNAL_AT_TEMPORARY")) : 0;
    bool atName = std::getenv("SIGNAL_WHEN") != nullptr && std::strcmp(std::getenv("SIGNAL_WHEN"), "named") == 0;
    bool atWrite = std::getenv("SIGNAL_WHEN") != nullptr && std::strcmp(std::getenv("SIGNAL_WHEN"), "writing") == 0;
    bool toThread = std::getenv("SIGNAL_TO_THREAD") != nullptr;
    bool noUnnamed = std::getenv("NO_UNNAMED_FILES") != nullptr;
    bool reportMode = std::getenv("REPORT_TEMPORARY_MODE") != nullptr;
    const char* plantedLinkTo = std::getenv("PLANT_LINK_AT_TEMPORARY");
    bool failFchown = std::getenv("FAIL_FCHOWN") != nullptr;
    bool failRename = std::getenv("FAIL_RENAME") != nullptr;
};

const Settings& Get() {
    static const Settings settings;
    return settings;
}

int temporaryFd = -1;  // the temporary file's descriptor, until its first write

void Signal() {
    if (Get().signal == 0) return;
    if (Get().toThread) {
        std::raise(Get().signal);
        return;
    }
    ::kill(::getpid(), Get().signal);
    if (Get().atName) ::usleep(50000);
}

bool IsTemporary(const char* path) {
    const char* text = Get().temporaryOf;
    return path != nullptr && text != nullptr && *text != '\0' && std::strstr(path, text) != nullptr;
}

bool IsUnnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

void ReportMode(mode_t mode) {
    if (!Get().reportMode) return;
    char line[40];
    const int length = std::snprintf(line, sizeof line, "temporary mode %o\n", static_cast<unsigned>(mode & 07777));
    if (length > 0 && ::write(STDERR_FILENO, line, static_cast<std::size_t>(length)) < 0) return;
}

// After an open: a temporary made, unnamed or under its name.
int Opened(int fd, const char* path, int flags) {
    if (fd < 0) return fd;
    const bool unnamed = IsUnnamed(flags);
    if (!unnamed && !((flags & O_CREAT) != 0 && IsTemporary(path))) return fd;
    temporaryFd = fd;
    struct stat status {};
    if (::fstat(fd, &status) == 0) ReportMode(status.st_mode);
    if (!unnamed && Get().atName) Signal();
    return fd;
}

// Before an open: a link planted at the temporary's first name.
void Plant(const char* path, int flags) {
    static bool planted = false;
    if (planted || Get().plantedLinkTo == nullptr || (flags & O_CREAT) == 0 || !IsTemporary(path)) return;
    planted = true;
    if (::symlink(Get().plantedLinkTo, path) != 0) std::perror("planting a link");
}

int Refused(const char* path, int flags) {
    Plant(path, flags);
    if (!IsUnnamed(flags) || !Get().noUnnamed) return 0;
    errno = EOPNOTSUPP;
    return -1;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || IsUnnamed(flags) ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    using Open = int (*)(const char*, int, ...);
    static const auto systemOpen = Next<Open>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    if (Refused(path, flags) != 0) return -1;
    return Opened(systemOpen(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...) {
    using Open = int (*)(const char*, int, ...);
    static const auto systemOpen = Next<Open>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    if (Refused(path, flags) != 0) return -1;
    return Opened(systemOpen(path, flags, mode), path, flags);
}

int openat(int folder, const char* path, int flags, ...) {
    using OpenAt = int (*)(int, const char*, int, ...);
    static const auto systemOpenAt = Next<OpenAt>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    if (Refused(path, flags) != 0) return -1;
    return Opened(systemOpenAt(folder, path, flags, mode), path, flags);
}

int openat64(int folder, const char* path, int flags, ...) {
    using OpenAt = int (*)(int, const char*, int, ...);
    static const auto systemOpenAt = Next<OpenAt>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    if (Refused(path, flags) != 0) return -1;
    return Opened(systemOpenAt(folder, path, flags, mode), path, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    using LinkAt = int (*)(int, const char*, int, const char*, int);
    static const auto systemLinkAt = Next<LinkAt>("linkat");
    const int linked = systemLinkAt(fromFolder, from, toFolder, to, flags);
    if (linked == 0 && IsTemporary(to)) {
        struct stat status {};
        if (::fstatat(toFolder, to, &status, 0) == 0) ReportMode(status.st_mode);
        if (Get().atName) Signal();
    }
    return linked;
}

int fchown(int fd, uid_t owner, gid_t group) {
    using Fchown = int (*)(int, uid_t, gid_t);
    static const auto systemFchown = Next<Fchown>("fchown");
    if (!Get().failFchown) return systemFchown(fd, owner, group);
    errno = EPERM;
    return -1;
}

int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto systemRename = Next<Rename>("rename");
    if (!Get().failRename) return systemRename(from, to);
    errno = EIO;
    return -1;
}

ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto systemWrite = Next<Write>("write");
    if (fd == temporaryFd) {
        temporaryFd = -1;
        if (Get().atWrite) Signal();
    }
    return systemWrite(fd, data, size);
}

}  // extern "C"
