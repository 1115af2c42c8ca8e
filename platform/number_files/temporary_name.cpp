// The temporary file's name and the signal handlers that remove it.
//
// A signal that comes to the process may be taken by any thread that does not hold it off (the
// worker pool's, a device runtime's), so holding the signals off the writing thread is not
// enough: the handlers are in place before a name is made, the making thread holds them off
// itself, and a handler that runs on another thread meanwhile waits until the name is made and
// known, then removes it.
#include "platform/number_files/temporary_name.h"

#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace {

constexpr std::array<int, 3> ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP};
constexpr int RANDOM_LETTERS = 6;

std::atomic<const char*> pending{nullptr};  // the name a signal removes, if any
std::atomic<bool> making{false};            // a thread is making the name, signals held off it
std::atomic<bool> ending{false};            // a handler has begun: no name may be made now
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may touch only lock-free atomics");

// Only async-signal-safe work: atomics, unlink, signal, raise. Set ending first, then read
// making: of a handler and a thread that sets making, then reads ending, one sees the other,
// so a name is either made before the handler reads pending, or not made at all.
void RemoveAndEnd(int signal) {
    ending.store(true);
    while (making.load()) {}
    if (const char* path = pending.load()) ::unlink(path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);  // held until the handler returns, then ends the program
}

sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : ENDING_SIGNALS) sigaddset(&signals, signal);
    return signals;
}

// A seed that differs between calls and processes. The names need not be secret (a name that
// exists is refused, never reused), only unlikely to meet.
unsigned long long NameSeed() {
    unsigned long long seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == sizeof seed) return seed;
    return static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<unsigned long long>(::getpid()) << 40);
}

}  // namespace

TemporaryName::TemporaryName(const std::string& folder, const std::string& name)
    : path_(folder + "." + name + "." + std::string(RANDOM_LETTERS, 'X')),
      lettersAt_(path_.size() - RANDOM_LETTERS),
      random_(NameSeed()) {
    struct sigaction removing {};
    removing.sa_handler = RemoveAndEnd;
    removing.sa_mask = EndingSignals();  // one handler at a time on a thread
    for (std::size_t k = 0; k < ENDING_SIGNALS.size(); ++k) {
        if (::sigaction(ENDING_SIGNALS[k], nullptr, &before_[k]) == 0 && before_[k].sa_handler != SIG_IGN) {
            ::sigaction(ENDING_SIGNALS[k], &removing, nullptr);
        }
    }
}

TemporaryName::~TemporaryName() {
    const int reason = errno;
    for (std::size_t k = 0; k < ENDING_SIGNALS.size(); ++k) ::sigaction(ENDING_SIGNALS[k], &before_[k], nullptr);
    pending.store(nullptr);
    errno = reason;
}

void TemporaryName::Forget() { pending.store(nullptr); }

void TemporaryName::Remove() {
    const int reason = errno;
    ::unlink(path_.c_str());
    pending.store(nullptr);
    errno = reason;
}

void TemporaryName::HoldSignals() {
    const sigset_t signals = EndingSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, &heldBefore_);
    making.store(true);
    if (ending.load()) {
        // A handler on another thread is ending the program and must not wait for us.
        making.store(false);
        for (;;) ::pause();
    }
}

void TemporaryName::ReleaseSignals() {
    const int reason = errno;
    making.store(false);
    // A signal that came meanwhile is taken here, by a handler that now knows the name.
    ::pthread_sigmask(SIG_SETMASK, &heldBefore_, nullptr);
    errno = reason;
}

void TemporaryName::NextPath() {
    constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int k = 0; k < RANDOM_LETTERS; ++k) {
        // A 64-bit linear congruential step; its high bits are the letters.
        random_ = random_ * 6364136223846793005ull + 1442695040888963407ull;
        path_[lettersAt_ + k] = LETTERS[(random_ >> 33) % (sizeof LETTERS - 1)];
    }
}

bool TemporaryName::Published(bool made) {
    if (made) pending.store(path_.c_str());
    return made;
}
