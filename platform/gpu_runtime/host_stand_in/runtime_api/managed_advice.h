// What the program advised and prefetched of managed memory, byte range by byte range, kept so
// that a range's attributes read back as a GPU's do after the same calls (the host's memory is
// the device's, so nothing moves). Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/managed_advice.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_queries.h"

namespace host_stand_in {

// The advice and the last prefetch of some bytes; a location of type cudaMemLocationTypeInvalid
// is none (id cudaInvalidDeviceId).
struct ByteAdvice {
    bool readMostly = false;
    cudaMemLocation preferred{cudaMemLocationTypeInvalid, cudaInvalidDeviceId};
    bool accessedByDevice = false, accessedByHost = false;
    cudaMemLocation lastPrefetch{cudaMemLocationTypeInvalid, cudaInvalidDeviceId};

    friend bool operator==(const ByteAdvice& a, const ByteAdvice& b) {
        const auto same = [](cudaMemLocation x, cudaMemLocation y) { return x.type == y.type && x.id == y.id; };
        return a.readMostly == b.readMostly && same(a.preferred, b.preferred) &&
               a.accessedByDevice == b.accessedByDevice && a.accessedByHost == b.accessedByHost &&
               same(a.lastPrefetch, b.lastPrefetch);
    }
};

// A range's advice as its attributes tell it: a flag is set only if it is set for every byte,
// a location is one only if every byte has that same one, else none.
using RangeAdvice = ByteAdvice;

class ManagedAdvice {
public:
    // change, applied to the advice of every byte of [start, start + count).
    void Apply(const void* start, std::size_t count, const std::function<void(ByteAdvice&)>& change);
    RangeAdvice Of(const void* start, std::size_t count) const;
    // An allocation freed: what a later one at its address is advised starts afresh.
    void Forget(const void* start, std::size_t count);
    void Clear();

private:
    struct Span {
        std::uintptr_t end;
        ByteAdvice advice;
    };
    // Splits the span that holds at, if one does, so that a span starts there.
    void SplitAt(std::uintptr_t at);

    mutable std::mutex mutex_;
    std::map<std::uintptr_t, Span> spans_;  // disjoint, by start; a byte in none has no advice
};

}  // namespace host_stand_in
