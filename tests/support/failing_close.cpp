// Loaded into a program with LD_PRELOAD, makes close() report EIO for every file whose path
// holds one of the texts in FAIL_CLOSE_OF, separated by '|' ("out.txt|(deleted)" for out.txt
// and for an unnamed temporary file), as a network or quota-limited file system does when
// data written earlier cannot be stored. The descriptor is closed all the same, as the system
// does.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool PathHolds(int fd, const char* texts) {
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    for (const char* text = texts; *text != '\0';) {
        const std::size_t size = std::strcspn(text, "|");
        if (size > 0 && std::string_view(path, static_cast<std::size_t>(length)).find(std::string_view(text, size)) !=
                            std::string_view::npos) {
            return true;
        }
        text += size + (text[size] == '|' ? 1 : 0);
    }
    return false;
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
