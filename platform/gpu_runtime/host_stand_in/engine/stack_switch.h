// The switch from one fiber's stack to another's, for the stand-in's blocks. On x86-64 our own
// (stack_switch_x86_64.cpp says why); elsewhere, or when the build asks for it
// (OSTREL_STACK_SWITCH=boost), Boost.Context's.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/stack_switch.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <cstdint>

#if defined(OSTREL_BOOST_STACK_SWITCH)
#include <boost/context/detail/fcontext.hpp>
#elif !defined(__x86_64__)
#error "our own stack switch is x86-64's: build with OSTREL_STACK_SWITCH=boost"
#endif

namespace host_stand_in {

// Where a stack that has been left resumes.
using StackPointer = void*;

#if !defined(OSTREL_BOOST_STACK_SWITCH)
extern "C" void ostrel_switch_stacks(StackPointer* save, StackPointer resume);
extern "C" void ostrel_switch_to_new_stack(StackPointer* save, char* top, void (*entry)());
extern "C" [[noreturn]] void ostrel_resume_stack(StackPointer resume);

// Leaves the running stack, keeping where it resumes in *save, and resumes another.
inline void SwitchStacks(StackPointer* save, StackPointer resume) { ostrel_switch_stacks(save, resume); }

// The same, into a new stack, top down from top (16-byte aligned, size bytes below it), that
// runs Entry. Entry never returns: the last thing it does is to leave for good (LeaveFor).
template <void (*Entry)()>
void SwitchToNewStack(StackPointer* save, char* top, std::size_t /*size*/) {
    ostrel_switch_to_new_stack(save, top, Entry);
}

// Leaves the running stack for good, keeping nothing of it, and resumes another.
[[noreturn]] inline void LeaveFor(StackPointer resume) { ostrel_resume_stack(resume); }
#else
inline void SwitchStacks(StackPointer* save, StackPointer resume) {
    namespace fibers = boost::context::detail;
    const fibers::transfer_t back = fibers::jump_fcontext(static_cast<fibers::fcontext_t>(resume), save);
    *static_cast<StackPointer*>(back.data) = back.fctx;
}

template <void (*Entry)()>
void SwitchToNewStack(StackPointer* save, char* top, std::size_t size) {
    namespace fibers = boost::context::detail;
    SwitchStacks(save, fibers::make_fcontext(top, size, [](fibers::transfer_t from) {
                     *static_cast<StackPointer*>(from.data) = from.fctx;
                     Entry();
                 }));
}

[[noreturn]] inline void LeaveFor(StackPointer resume) {
    StackPointer never = nullptr;  // where this stack would resume: it is not resumed
    SwitchStacks(&never, resume);
    __builtin_unreachable();
}
#endif

}  // namespace host_stand_in
