// The fault handler of the stand-in's blocks. While a worker thread runs a block, a SIGSEGV or
// SIGBUS there jumps back to where the block began, on the worker's own stack, from an
// alternate signal stack (a fiber's overflowed stack could not run a handler). Faults of any
// other thread, or of the worker between blocks, go to the handler there was before, or end
// the program as they would have.
#include "platform/gpu_runtime/host_stand_in/engine/device_fault.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <csetjmp>
#include <csignal>
#include <cstddef>

namespace host_stand_in {
namespace {

struct Recovery {
    sigjmp_buf back;
    DeviceFault fault;
};

thread_local Recovery* armed = nullptr;  // the running block's way back, while it runs
struct sigaction before[2];              // SIGSEGV's and SIGBUS's handlers before ours

constexpr std::size_t ALTERNATE_STACK_BYTES = std::size_t{64} << 10;

void PassOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = before[signal == SIGSEGV ? 0 : 1];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    } else {
        // Back to the default: a refused access is made again on return and ends the program;
        // a signal sent (kill, raise) is sent again.
        ::sigaction(signal, &previous, nullptr);
        if (info->si_code <= 0) ::raise(signal);
    }
}

void OnFault(int signal, siginfo_t* info, void* context) {
    Recovery* recovery = armed;
    if (recovery == nullptr) return PassOn(signal, info, context);
    armed = nullptr;
    recovery->fault.address = info->si_addr;
#if defined(__x86_64__)
    const auto* machine = &static_cast<ucontext_t*>(context)->uc_mcontext;
    // The saved instruction pointer is an address held as an integer.
    recovery->fault.instruction =
        reinterpret_cast<const void*>(machine->gregs[REG_RIP]);  // NOLINT(performance-no-int-to-ptr)
    recovery->fault.write = (machine->gregs[REG_ERR] & 2) != 0;  // the page fault's write bit
    recovery->fault.writeKnown = signal == SIGSEGV;
#elif defined(__aarch64__)
    recovery->fault.instruction = reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#endif
    siglongjmp(recovery->back, 1);
}

void InstallHandler() {
    struct sigaction handling {};
    handling.sa_sigaction = OnFault;
    // No mask to restore on the jump back: the signal is not held while it is handled.
    handling.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&handling.sa_mask);
    ::sigaction(SIGSEGV, &handling, &before[0]);
    ::sigaction(SIGBUS, &handling, &before[1]);
}

// This worker thread's alternate signal stack, released when the thread ends. False without
// one: a fault is then not caught, as a stack overflow could not be handled.
bool HaveAlternateStack() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, [](void* stack) {
            stack_t none{};
            none.ss_flags = SS_DISABLE;
            ::sigaltstack(&none, nullptr);
            ::munmap(stack, ALTERNATE_STACK_BYTES);
        });
        return made;
    }();
    thread_local bool made = false;
    if (made) return true;
    void* stack = ::mmap(nullptr, ALTERNATE_STACK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return false;
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = ALTERNATE_STACK_BYTES;
    if (::sigaltstack(&alternate, nullptr) != 0) {
        ::munmap(stack, ALTERNATE_STACK_BYTES);
        return false;
    }
    pthread_setspecific(key, stack);
    made = true;
    return true;
}

}  // namespace

bool RunUntilFault(void (*body)(const void* context), const void* context, DeviceFault& fault) {
    static const bool installed = (InstallHandler(), true);
    static_cast<void>(installed);
    if (!HaveAlternateStack()) {
        body(context);
        return true;
    }
    Recovery recovery;
    if (sigsetjmp(recovery.back, 0) != 0) {
        fault = recovery.fault;
        return false;
    }
    armed = &recovery;
    body(context);
    armed = nullptr;
    return true;
}

}  // namespace host_stand_in
