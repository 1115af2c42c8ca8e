// The float writer. A regular file is written to a temporary file beside it and renamed into
// place once complete, so a failed write leaves no partial file and the old one untouched.
// A device or a pipe cannot be replaced that way and is written through, and so is a file
// that one of the program's own descriptors writes to.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/number_files/float_text.h"
#include "platform/number_files/write_values.h"
#include "platform/support/worker_pool.h"

namespace {

// Values are formatted in pieces on the worker pool, a round of pieces at a time, and the
// round written in order: formatting costs far more than writing.
constexpr unsigned int PIECE_VALUES = 1 << 14;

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

// One value a line, into text that has room for PIECE_VALUES of them; returns the end.
char* FormatPiece(char* out, const float* values, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        out = FormatFloat(out, values[i]);
        *out++ = '\n';
    }
    return out;
}

bool WriteValues(int fd, const float* data, unsigned int count) {
    WorkerPool& pool = WorkerPool::Shared();
    const unsigned int piecesPerRound = pool.ThreadCount();
    const std::size_t pieceBytes = std::size_t{PIECE_VALUES} * (MAX_FLOAT_TEXT + 1);
    const std::unique_ptr<char[]> text(new char[pieceBytes * piecesPerRound]);
    std::vector<char*> ends(piecesPerRound);

    for (uint64_t first = 0; first < count; first += uint64_t{PIECE_VALUES} * piecesPerRound) {
        const uint64_t roundValues = std::min<uint64_t>(count - first, uint64_t{PIECE_VALUES} * piecesPerRound);
        const uint64_t pieces = (roundValues + PIECE_VALUES - 1) / PIECE_VALUES;
        pool.ParallelForRanges(roundValues, PIECE_VALUES, [&](uint64_t begin, uint64_t end) {
            const uint64_t piece = begin / PIECE_VALUES;
            ends[piece] = FormatPiece(text.get() + piece * pieceBytes, data + first + begin,
                                      static_cast<unsigned int>(end - begin));
        });
        for (uint64_t piece = 0; piece < pieces; ++piece) {
            const char* start = text.get() + piece * pieceBytes;
            if (!WriteAll(fd, start, ends[piece] - start)) return false;
        }
    }
    return true;
}

// A seed that differs between calls and processes. The names need not be secret (O_EXCL
// refuses whatever is already there), only unlikely to meet.
uint64_t NameSeed() {
    uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == sizeof seed) return seed;
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (uint64_t(::getpid()) << 40);
}

// What a temporary name adds to the target's: a dot before, a dot and six letters after.
constexpr std::size_t TEMPORARY_NAME_EXTRA = 8;

// Creates a new file at folder + ".NAME.XXXXXX" (the X's random) and leaves its path in
// temporary. Its mode is 0666 less the umask, applied by open() as for any new file; mkstemp
// would give 0600, and learning the umask means changing it for the whole process.
int CreateTemporary(const std::string& folder, const std::string& name, std::string& temporary) {
    constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int ATTEMPTS = 100;
    constexpr int RANDOM_LETTERS = 6;
    std::mt19937_64 random(NameSeed());
    temporary = folder;
    temporary.append(".").append(name).append(".").append(RANDOM_LETTERS, 'X');
    const std::size_t lettersAt = temporary.size() - RANDOM_LETTERS;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        for (int k = 0; k < RANDOM_LETTERS; ++k) temporary[lettersAt + k] = LETTERS[random() % (sizeof LETTERS - 1)];
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A descriptor of ours, open for writing, on the file: standard output or error first, then
// any other (a shell's 3>>log), found in /proc/self/fd or, without /proc, among the first
// 1024. -1 when there is none.
int OurDescriptorOn(const struct stat& file) {
    const auto writesTo = [&](int fd) {
        struct stat status {};
        const int flags = ::fcntl(fd, F_GETFL);
        return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &status) == 0 &&
               status.st_dev == file.st_dev && status.st_ino == file.st_ino;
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
    const bool written = WriteValues(fd, data, count);
    return (::close(fd) == 0) && written;
}

// While one lives, SIGINT, SIGTERM and SIGHUP remove the temporary file before they end the
// program as they would have (a signal the program ignores stays ignored).
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::string& path) {
        pending.store(path.c_str());
        for (std::size_t k = 0; k < SIGNALS.size(); ++k) {
            struct sigaction removing {};
            removing.sa_handler = Remove;
            sigemptyset(&removing.sa_mask);
            if (::sigaction(SIGNALS[k], nullptr, &before_[k]) == 0 && before_[k].sa_handler != SIG_IGN) {
                ::sigaction(SIGNALS[k], &removing, nullptr);
            }
        }
    }
    ~RemovedOnSignal() {
        for (std::size_t k = 0; k < SIGNALS.size(); ++k) ::sigaction(SIGNALS[k], &before_[k], nullptr);
        pending.store(nullptr);
    }
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    static constexpr std::array<int, 3> SIGNALS = {SIGINT, SIGTERM, SIGHUP};
    static inline std::atomic<const char*> pending{nullptr};

    // Only async-signal-safe calls: unlink, signal, raise.
    static void Remove(int signal) {
        if (const char* path = pending.load()) ::unlink(path);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }

    std::array<struct sigaction, SIGNALS.size()> before_{};
};

// Writes a temporary file in the target's folder, then renames it over the target. An
// existing target keeps its mode and, where the program may give it (as root), its owner; a
// file whose owner changes loses its set-user-ID and set-group-ID bits. A new one gets the
// mode any new file gets.
bool WriteReplacing(const std::string& target, const struct stat* existing, const float* data, unsigned int count) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // ".NAME.XXXXXX" must itself be a valid name.
    if (name.size() + TEMPORARY_NAME_EXTRA > NAME_MAX) name.resize(NAME_MAX - TEMPORARY_NAME_EXTRA);
    std::string temporary;

    const int fd = CreateTemporary(folder, name, temporary);
    if (fd < 0) return false;
    const RemovedOnSignal cleanUp(temporary);
    bool modeKept = true;
    if (existing != nullptr) {
        const bool ownerKept = ::fchown(fd, existing->st_uid, existing->st_gid) == 0;
        const mode_t mode = existing->st_mode & (ownerKept ? 07777 : 01777);
        modeKept = ::fchmod(fd, mode) == 0;
    }
    bool written = modeKept && WriteValues(fd, data, count);
    written = (::close(fd) == 0) && written;
    if (written && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

// The path that symbolic links at the end of path lead to, dangling or not, read as text: the
// file to replace or make (a regular file or none, never one of /proc's links to pipes and
// the like). Links within the path's folders are left to the system. False after too many.
bool FollowLinks(std::string& path) {
    constexpr int MAX_LINKS = 40;  // as the system allows in one path
    for (int links = 0; links < MAX_LINKS; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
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

}  // namespace

bool cutWriteFilef(const char* fileName, const float* data, unsigned int count, float /*epsilon*/, bool verbose) {
    bool written = false;
    struct stat status {};
    // The file a link points to is replaced, not the link, and a dangling link's target made.
    std::string target = fileName;
    if (target.empty()) {
        errno = ENOENT;
    } else if (::stat(fileName, &status) != 0) {
        written = errno == ENOENT && FollowLinks(target) && WriteReplacing(target, nullptr, data, count);
    } else if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
    } else if (const int ours = OurDescriptorOn(status); ours >= 0) {
        // A file the program already writes to (/dev/stdout, /dev/fd/3, or the file its
        // standard output goes to): written on through that descriptor, after what it holds.
        written = WriteValues(ours, data, count);
    } else if (!S_ISREG(status.st_mode)) {
        written = WriteThrough(fileName, data, count);
    } else {
        written = FollowLinks(target) && WriteReplacing(target, &status, data, count);
    }
    if (!written && verbose) std::fprintf(stderr, "%s: %s\n", fileName, std::strerror(errno));
    return written;
}
