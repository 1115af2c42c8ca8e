// Shared memory on the host stand-in: how much the __shared__ variables take, and the one NaN
// fill at each block start of all of it: the section of the __shared__ variables, the dynamic
// shared memory, and the variables that GCC keeps out of their section.
#include "platform/gpu_runtime/host_stand_in/engine/shared_memory.h"

#include <link.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/gpu_runtime/host_stand_in/engine/block_failure.h"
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
thread_local std::size_t keptBytes = 0;  // of this thread's kept variables
// The most any thread has met, which later launches count as static shared memory, as they
// count the section; and the dynamic shared memory of the block running on this thread.
std::atomic<std::size_t> mostKeptBytes{0};
thread_local std::size_t blockDynamicBytes = 0;

// This thread's copy of the __shared__ variables: the section's place in the thread-local
// storage template, carried over to the copy that the C library made for this thread.
host_stand_in::SharedSection FindSharedSection() {
    const auto start = reinterpret_cast<std::uintptr_t>(__start_ostrel_shared);
    const auto stop = reinterpret_cast<std::uintptr_t>(__stop_ostrel_shared);
    if (start == 0 || stop == start) return {};
    struct Search {
        std::uintptr_t start, stop;
        host_stand_in::SharedSection found;
    } search{start, stop, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* data) {
            auto& search = *static_cast<Search*>(data);
            for (int k = 0; k < module->dlpi_phnum && module->dlpi_tls_data != nullptr; ++k) {
                const ElfW(Phdr)& header = module->dlpi_phdr[k];
                if (header.p_type != PT_TLS) continue;
                const std::uintptr_t image = module->dlpi_addr + header.p_vaddr;
                if (search.start < image || search.stop > image + header.p_memsz) continue;
                search.found.begin = static_cast<unsigned char*>(module->dlpi_tls_data) + (search.start - image);
                search.found.size = search.stop - search.start;
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

bool Within(const void* address, const void* begin, std::size_t bytes) {
    const auto at = reinterpret_cast<std::uintptr_t>(address), start = reinterpret_cast<std::uintptr_t>(begin);
    return at >= start && at - start < bytes;
}

}  // namespace

namespace host_stand_in {

namespace {

std::size_t SectionBytes() {
    const auto start = reinterpret_cast<std::uintptr_t>(__start_ostrel_shared);
    return start == 0 ? 0 : reinterpret_cast<std::uintptr_t>(__stop_ostrel_shared) - start;
}

}  // namespace

SharedSection ThisThreadsSharedSection() {
    thread_local const SharedSection section = FindSharedSection();
    return section;
}

std::size_t StaticSharedBytes() { return SectionBytes() + mostKeptBytes.load(std::memory_order_relaxed); }

bool KeepSharedFilled(void* place, std::size_t bytes) {
    std::memset(place, NAN_BYTE, bytes);
    const auto* start = static_cast<const char*>(place);
    const bool inSection = start >= __start_ostrel_shared && start < __stop_ostrel_shared;
    if (inSection) return true;
    if (keptCount < KEPT_VARIABLES) kept[keptCount++] = KeptVariable{place, bytes};
    keptBytes += bytes;
    std::size_t most = mostKeptBytes.load(std::memory_order_relaxed);
    while (most < keptBytes && !mostKeptBytes.compare_exchange_weak(most, keptBytes)) {}
    // Known only now that a thread has met them, too late to refuse the launch as a GPU would:
    // the launch fails, and later ones are refused before they run.
    const std::size_t staticBytes = SectionBytes() + keptBytes;
    if (staticBytes + blockDynamicBytes > DEVICE_LIMITS.sharedBytesPerBlock) {
        FailForSharedMemory(staticBytes, blockDynamicBytes, DEVICE_LIMITS.sharedBytesPerBlock);
    }
    return true;
}

bool HoldsShared(const void* address) {
    const SharedSection section = ThisThreadsSharedSection();
    if (Within(address, section.begin, section.size) || Within(address, dynamicShared, sizeof dynamicShared)) {
        return true;
    }
    for (std::size_t k = 0; k < keptCount; ++k) {
        if (Within(address, kept[k].place, kept[k].bytes)) return true;
    }
    return false;
}

void FillSharedAtBlockStart(std::size_t dynamicBytes) {
    blockDynamicBytes = dynamicBytes;
    const SharedSection section = ThisThreadsSharedSection();
    if (section.size > 0) std::memset(section.begin, NAN_BYTE, section.size);
    std::memset(dynamicShared, NAN_BYTE, dynamicBytes);
    for (std::size_t k = 0; k < keptCount; ++k) std::memset(kept[k].place, NAN_BYTE, kept[k].bytes);
}

}  // namespace host_stand_in
