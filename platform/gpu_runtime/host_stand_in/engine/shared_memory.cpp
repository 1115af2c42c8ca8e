// Shared memory on the host stand-in: how much the __shared__ variables take, and their NaN fill
// at each block start (the section's own fill is BlockRun's) for the dynamic shared memory and
// for the variables that GCC keeps out of their section.
#include "platform/gpu_runtime/host_stand_in/engine/shared_memory.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

// The section that holds the __shared__ variables; weak, for a program without any.
extern "C" char __start_ostrel_shared[] __attribute__((weak));  // NOLINT(bugprone-reserved-identifier)
extern "C" char __stop_ostrel_shared[] __attribute__((weak));   // NOLINT(bugprone-reserved-identifier)

namespace {

// A shared byte holds whatever it held on a GPU: all-ones bytes are NaN as floats and doubles.
constexpr unsigned char NAN_BYTE = 0xFF;

// This worker thread's __shared__ variables of function templates, which GCC 12 leaves out of
// the section (its bug 88061): fixed storage, as the first block to meet one may have failed
// for want of memory. One beyond the last place is still filled when first met.
struct KeptVariable {
    void* place;
    std::size_t bytes;
};
constexpr std::size_t KEPT_VARIABLES = 256;
thread_local std::array<KeptVariable, KEPT_VARIABLES> kept;
thread_local std::size_t keptCount = 0;

}  // namespace

namespace host_stand_in {

std::size_t StaticSharedBytes() {
    const auto start = reinterpret_cast<std::uintptr_t>(__start_ostrel_shared);
    return start == 0 ? 0 : reinterpret_cast<std::uintptr_t>(__stop_ostrel_shared) - start;
}

bool KeepSharedFilled(void* place, std::size_t bytes) {
    std::memset(place, NAN_BYTE, bytes);
    const auto* start = static_cast<const char*>(place);
    const bool inSection = start >= __start_ostrel_shared && start < __stop_ostrel_shared;
    if (!inSection && keptCount < KEPT_VARIABLES) kept[keptCount++] = KeptVariable{place, bytes};
    return true;
}

void FillSharedAtBlockStart(std::size_t dynamicBytes) {
    std::memset(dynamicShared, NAN_BYTE, dynamicBytes);
    for (std::size_t k = 0; k < keptCount; ++k) std::memset(kept[k].place, NAN_BYTE, kept[k].bytes);
}

}  // namespace host_stand_in
