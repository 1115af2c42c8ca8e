// The switch between fibers' stacks on its own: a new stack starts at its entry with the
// alignment the ABI promises, values a function keeps in registers across a switch come back
// intact on both sides, and a stack left for good resumes the other side where it stood. The
// stand-in's switches are announced to AddressSanitizer by the stand-in; these are too, so that
// the sanitizer suite can run them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/engine/stack_switch.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define STACK_SWITCH_TEST_SANITIZER 1
#endif

namespace {

using host_stand_in::StackPointer;

constexpr int ROUNDS = 1000;
alignas(16) char otherStack[64 << 10];
StackPointer mainResumes = nullptr, otherResumes = nullptr;
std::uintptr_t entryAlignment = 1;
std::uint64_t otherSum = 0;

#if defined(STACK_SWITCH_TEST_SANITIZER)
const void* mainBottom = nullptr;  // the main stack's bounds, as the sanitizer reports them
std::size_t mainSize = 0;
#endif

void Switch(StackPointer* save, StackPointer resume, [[maybe_unused]] bool toOther) {
#if defined(STACK_SWITCH_TEST_SANITIZER)
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, toOther ? otherStack : mainBottom,
                                   toOther ? sizeof otherStack : mainSize);
    host_stand_in::SwitchStacks(save, resume);
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#else
    host_stand_in::SwitchStacks(save, resume);
#endif
}

// Six values live across every switch, more than the caller-saved registers left free.
__attribute__((noinline)) std::uint64_t SumAcrossSwitches(std::uint64_t seed, bool onOther) {
    std::uint64_t a = seed, b = seed * 3, c = seed * 5, d = seed * 7, e = seed * 11, f = seed * 13;
    for (int round = 0; round < ROUNDS; ++round) {
        if (onOther) {
            Switch(&otherResumes, mainResumes, false);
        } else {
            Switch(&mainResumes, otherResumes, true);
        }
        a += b ^ round;
        b += c;
        c += d;
        d += e;
        e += f;
        f += a;
    }
    return a + b + c + d + e + f;
}

std::uint64_t SumWithoutSwitches(std::uint64_t seed) {
    std::uint64_t a = seed, b = seed * 3, c = seed * 5, d = seed * 7, e = seed * 11, f = seed * 13;
    for (int round = 0; round < ROUNDS; ++round) {
        a += b ^ round;
        b += c;
        c += d;
        d += e;
        e += f;
        f += a;
    }
    return a + b + c + d + e + f;
}

void OtherEntry() {
#if defined(STACK_SWITCH_TEST_SANITIZER)
    __sanitizer_finish_switch_fiber(nullptr, &mainBottom, &mainSize);
#endif
    alignas(16) char probe[16];
    entryAlignment = reinterpret_cast<std::uintptr_t>(probe) % 16;
    Switch(&otherResumes, mainResumes, false);  // back, for the rounds to begin on the main side
    otherSum = SumAcrossSwitches(2, true);
    // Left for good: the main side never resumes it again.
#if defined(STACK_SWITCH_TEST_SANITIZER)
    __sanitizer_start_switch_fiber(nullptr, mainBottom, mainSize);
#endif
    host_stand_in::LeaveFor(mainResumes);
}

TEST(StackSwitch, ANewStackStartsAlignedAndBothSidesKeepTheirRegisters) {
#if defined(STACK_SWITCH_TEST_SANITIZER)
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, otherStack, sizeof otherStack);
#endif
    host_stand_in::SwitchToNewStack<&OtherEntry>(&mainResumes, otherStack + sizeof otherStack, sizeof otherStack);
#if defined(STACK_SWITCH_TEST_SANITIZER)
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif

    const std::uint64_t mainSum = SumAcrossSwitches(1, false);
    Switch(&mainResumes, otherResumes, true);  // the other side's last round

    EXPECT_EQ(entryAlignment, 0u) << "the entry's frame is misaligned by " << entryAlignment << " bytes";
    EXPECT_EQ(mainSum, SumWithoutSwitches(1));
    EXPECT_EQ(otherSum, SumWithoutSwitches(2));
}

}  // namespace
