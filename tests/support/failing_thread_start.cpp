// Loaded into a program with LD_PRELOAD, makes every pthread_create fail with EAGAIN, as it
// does where a process or memory limit leaves no thread to be had; for any user, in any folder.
// The first refusal is said on standard error, so a test can tell that the program asked.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

extern "C" int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        constexpr char NOTE[] = "failing_thread_start: pthread_create refused\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, NOTE, sizeof NOTE - 1);
    }
    return EAGAIN;
}
