// The float writer. A regular file is written to a temporary file beside it and renamed into
// place once complete, so a failed write leaves no partial file and the old one untouched.
// A device or a pipe cannot be replaced that way and is written through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/number_text.h"
#include "platform/utility.h"

namespace {

constexpr std::size_t BUFFER_BYTES = std::size_t{1} << 20;

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool WriteValues(int fd, const float* data, unsigned int count) {
    const std::unique_ptr<char[]> buffer(new char[BUFFER_BYTES]);
    char* const limit = buffer.get() + BUFFER_BYTES - (MAX_FLOAT_TEXT + 1);
    char* out = buffer.get();
    for (unsigned int i = 0; i < count; ++i) {
        out = FormatFloat(out, data[i]);
        *out++ = '\n';
        if (out >= limit) {
            if (!WriteAll(fd, buffer.get(), out - buffer.get())) return false;
            out = buffer.get();
        }
    }
    return WriteAll(fd, buffer.get(), out - buffer.get());
}

// The mode a new file gets from open(): 0666 less the umask.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes into what already exists at the path (a device, a pipe), without replacing it.
bool WriteThrough(const char* path, const float* data, unsigned int count) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = WriteValues(fd, data, count);
    return (::close(fd) == 0) && written;
}

// Writes a temporary file in the target's folder, then renames it over the target.
bool WriteReplacing(const std::string& target, mode_t mode, const float* data, unsigned int count) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + "." + name + ".XXXXXX";

    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool written = ::fchmod(fd, mode) == 0 && WriteValues(fd, data, count);
    written = (::close(fd) == 0) && written;
    if (written && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

bool cutWriteFilef(const char* fileName, const float* data, unsigned int count, float /*epsilon*/,
                   bool verbose) {
    bool written = false;
    struct stat status {};
    if (fileName[0] == '\0') {
        errno = ENOENT;
    } else if (::stat(fileName, &status) != 0) {
        // Nothing there yet (or a dangling link, which is replaced like a missing file).
        written = errno == ENOENT && WriteReplacing(fileName, NewFileMode(), data, count);
    } else if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
    } else if (!S_ISREG(status.st_mode)) {
        written = WriteThrough(fileName, data, count);
    } else {
        // Replace the file a link points to, not the link.
        char resolved[PATH_MAX];
        const bool isResolved = ::realpath(fileName, resolved) != nullptr;
        written = isResolved && WriteReplacing(resolved, status.st_mode & 07777, data, count);
    }
    if (!written && verbose) std::fprintf(stderr, "%s: %s\n", fileName, std::strerror(errno));
    return written;
}
