// Loaded into a program with LD_PRELOAD, makes close() report EIO for every file whose path
// holds the text in FAIL_CLOSE_OF, as a network or quota-limited file system does when data
// written earlier cannot be stored. The descriptor is closed all the same, as the system does.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool PathHolds(int fd, const char* text) {
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    return std::strstr(path, text) != nullptr;
}

}  // namespace

extern "C" int close(int fd) {
    using Close = int (*)(int);
    static const auto systemClose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    const char* text = std::getenv("FAIL_CLOSE_OF");
    const bool fail = text != nullptr && *text != '\0' && PathHolds(fd, text);
    const int closed = systemClose(fd);
    if (fail && closed == 0) {
        errno = EIO;
        return -1;
    }
    return closed;
}
