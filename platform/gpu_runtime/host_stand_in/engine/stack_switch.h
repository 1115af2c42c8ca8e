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
extern "C" void ostrel_stack_start();

// Leaves the running stack, keeping where it resumes in *save, and resumes another.
inline void SwitchStacks(StackPointer* save, StackPointer resume) { ostrel_switch_stacks(save, resume); }

// A stack, top down from top (16-byte aligned), that runs Entry at its first resume. Entry
// never returns: the last thing it does is to switch away for good.
template <void (*Entry)()>
StackPointer StartStack(char* top, std::size_t /*size*/) {
    // The frame that ostrel_switch_stacks pops: r15, r14, r13 (Entry), r12, rbx, rbp, then the
    // return address, the start, which calls Entry with the stack 16-byte aligned.
    auto* frame = reinterpret_cast<std::uintptr_t*>(top) - 9;
    for (int k = 0; k < 9; ++k) frame[k] = 0;
    frame[2] = reinterpret_cast<std::uintptr_t>(Entry);
    frame[6] = reinterpret_cast<std::uintptr_t>(&ostrel_stack_start);
    return frame;
}
#else
inline void SwitchStacks(StackPointer* save, StackPointer resume) {
    namespace fibers = boost::context::detail;
    const fibers::transfer_t back = fibers::jump_fcontext(static_cast<fibers::fcontext_t>(resume), save);
    *static_cast<StackPointer*>(back.data) = back.fctx;
}

template <void (*Entry)()>
StackPointer StartStack(char* top, std::size_t size) {
    namespace fibers = boost::context::detail;
    return fibers::make_fcontext(top, size, [](fibers::transfer_t from) {
        *static_cast<StackPointer*>(from.data) = from.fctx;
        Entry();
    });
}
#endif

}  // namespace host_stand_in
