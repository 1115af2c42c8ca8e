// Device storage on the host stand-in: the device's allocations, apart from host storage and
// counted, each between two guard zones that catch a kernel's stray reads and writes.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/device_memory.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {

// A device allocation (managed or not), or a __device__ variable whose address was asked for.
struct DeviceRegion {
    const void* start;
    std::size_t size;
    bool managed;
};

// The device's bytes of graph allocations (cudaDeviceGetGraphMemAttribute): used, those allocated
// now; reserved, those and the freed ones kept for the graphs' next launches, until a trim; and
// the highest each has been since it was last reset.
struct GraphMemoryCounts {
    std::size_t used = 0, usedHigh = 0, reserved = 0, reservedHigh = 0;
};

// Where a kernel wrote outside an allocation: the first such byte, as an offset from the
// allocation's start (negative before it).
struct StrayWrite {
    std::size_t allocationBytes;
    std::ptrdiff_t offset;
};

// Device storage: each allocation apart from host storage, by start address, 512-byte aligned
// (the device's textureAlignment, so that any allocation may back a texture, as the runtime
// promises of cudaMalloc's memory), between two guard zones of NaN bytes. A kernel that reads
// past either end of an allocation, by up to the allocation's own size (at least 4 KiB, at most 256 KiB: one
// row past any image up to 65536 wide), reads NaN, which no comparison passes; a write there
// is found when the launch ends. Beyond the guard zones, each allocation's mapping has 8 MiB
// of inaccessible fence on either side, so that an access further out faults at once and
// fails the launch (engine/device_fault.h), rather than reaching host storage.
class DeviceMemory {
public:
    cudaError_t Allocate(void** pointer, std::size_t size, bool managed = false) {
        const std::lock_guard lock(mutex_);
        if (size > limit_ - inUse_ || size > std::numeric_limits<std::size_t>::max() - 4 * FENCE_BYTES) {
            return cudaErrorMemoryAllocation;
        }
        // Where the address space is too short for the fences (ulimit -v), a page will do.
        bool narrow = false;
        unsigned char* mapping = Map(size, FENCE_BYTES);
        if (mapping == nullptr) mapping = Map(size, PageBytes()), narrow = true;
        if (mapping == nullptr) return cudaErrorMemoryAllocation;
        unsigned char* start = mapping + (narrow ? PageBytes() : FENCE_BYTES) + GuardBytes(size);
        try {
            allocations_.emplace(start, size);
            if (managed) managed_.insert(start);
            if (narrow) narrowFences_.insert(start);
        } catch (const std::bad_alloc&) {
            allocations_.erase(start);
            managed_.erase(start);
            narrowFences_.erase(start);
            ::munmap(mapping, MappingBytes(size, narrow ? PageBytes() : FENCE_BYTES));
            return cudaErrorMemoryAllocation;
        }
        // The guards, and on to the page's end, so that every accessible byte outside it reads as
        // NaN; the allocation itself is left untouched until it is used.
        std::memset(start - GuardBytes(size), GUARD_BYTE, GuardBytes(size));
        std::memset(start + size, GUARD_BYTE, start - GuardBytes(size) + AccessibleBytes(size) - (start + size));
        inUse_ += size;
        *pointer = start;
        return cudaSuccess;
    }

    cudaError_t Free(void* pointer) {
        const std::lock_guard lock(mutex_);
        const auto found = allocations_.find(static_cast<unsigned char*>(pointer));
        if (found == allocations_.end()) return cudaErrorInvalidValue;
        const auto [start, size] = *found;
        inUse_ -= size;
        allocations_.erase(found);
        managed_.erase(start);
        if (const auto reserved = reservations_.find(start); reserved != reservations_.end()) {
            graphCounts_.used -= size;
            Withdraw(start, reserved->second);
        } else {
            Unmap(start, size);
        }
        return cudaSuccess;
    }

    // A graph allocation's address, kept from its node's making (graphs.h), its bytes
    // inaccessible, so that every access faults, until Commit makes them an allocation like
    // Allocate's; a free gives them up again and leaves the address kept. The id names this
    // reservation to Release, as a later one may get the same address.
    cudaError_t Reserve(void** pointer, std::size_t size, unsigned long long& id) {
        const std::lock_guard lock(mutex_);
        if (size > std::numeric_limits<std::size_t>::max() - 4 * FENCE_BYTES) return cudaErrorMemoryAllocation;
        unsigned char* mapping = Map(size, FENCE_BYTES);
        if (mapping == nullptr) return cudaErrorMemoryAllocation;
        unsigned char* start = mapping + FENCE_BYTES + GuardBytes(size);
        ::mprotect(start - GuardBytes(size), AccessibleBytes(size), PROT_NONE);
        id = ++lastReservation_;
        reservations_.emplace(start, Reservation{size, id});
        *pointer = start;
        return cudaSuccess;
    }
    // The reservation's bytes made an allocation; cudaErrorInvalidValue if they are one already.
    cudaError_t Commit(void* pointer) {
        const std::lock_guard lock(mutex_);
        auto* start = static_cast<unsigned char*>(pointer);
        const auto found = reservations_.find(start);
        if (found == reservations_.end() || allocations_.count(start) == 1) return cudaErrorInvalidValue;
        Reservation& reservation = found->second;
        const std::size_t size = reservation.size;
        if (size > limit_ - inUse_) return cudaErrorMemoryAllocation;
        if (::mprotect(start - GuardBytes(size), AccessibleBytes(size), PROT_READ | PROT_WRITE) != 0) {
            return cudaErrorMemoryAllocation;
        }
        allocations_.emplace(start, size);
        std::memset(start - GuardBytes(size), GUARD_BYTE, GuardBytes(size));
        std::memset(start + size, GUARD_BYTE, start - GuardBytes(size) + AccessibleBytes(size) - (start + size));
        inUse_ += size;
        graphCounts_.used += size;
        graphCounts_.usedHigh = std::max(graphCounts_.usedHigh, graphCounts_.used);
        if (!reservation.counted) {
            reservation.counted = true;
            graphCounts_.reserved += size;
            graphCounts_.reservedHigh = std::max(graphCounts_.reservedHigh, graphCounts_.reserved);
        }
        return cudaSuccess;
    }
    // No node names the reservation any more: its address goes, now or, while it is allocated, at its free.
    void Release(void* pointer, unsigned long long id) {
        const std::lock_guard lock(mutex_);
        auto* start = static_cast<unsigned char*>(pointer);
        const auto found = reservations_.find(start);
        if (found == reservations_.end() || found->second.id != id) return;
        found->second.released = true;
        if (allocations_.count(start) == 0) Withdraw(start, found->second);
    }
    bool IsGraphAllocation(const void* pointer) const {
        const std::lock_guard lock(mutex_);
        return reservations_.count(static_cast<unsigned char*>(const_cast<void*>(pointer))) == 1;
    }
    bool IsAllocated(const void* pointer) const {
        const std::lock_guard lock(mutex_);
        return allocations_.count(static_cast<unsigned char*>(const_cast<void*>(pointer))) == 1;
    }
    GraphMemoryCounts GraphMemory() const {
        const std::lock_guard lock(mutex_);
        return graphCounts_;
    }
    // cudaDeviceGraphMemTrim: the freed bytes kept for graphs are given back.
    void TrimGraphMemory() {
        const std::lock_guard lock(mutex_);
        for (auto& [start, reservation] : reservations_) {
            if (reservation.counted && allocations_.count(start) == 0) {
                reservation.counted = false;
                graphCounts_.reserved -= reservation.size;
            }
        }
    }
    void ResetGraphMemoryHigh(bool used) {
        const std::lock_guard lock(mutex_);
        if (used) {
            graphCounts_.usedHigh = graphCounts_.used;
        } else {
            graphCounts_.reservedHigh = graphCounts_.reserved;
        }
    }

    // Where address lies from the nearest allocation, for a fault's line.
    void Describe(const void* address, char* text, std::size_t room) const {
        const std::lock_guard lock(mutex_);
        const auto* at = static_cast<const unsigned char*>(address);
        if (reinterpret_cast<std::uintptr_t>(at) < PageBytes() * 16) {
            std::snprintf(text, room, "through a null pointer (address %p)", address);
            return;
        }
        const auto after = allocations_.upper_bound(at);
        std::size_t before = std::numeric_limits<std::size_t>::max(), past = before;
        std::size_t beforeSize = 0, pastSize = 0;
        if (after != allocations_.end()) {
            before = static_cast<std::size_t>(after->first - at);
            beforeSize = after->second;
        }
        if (after != allocations_.begin()) {
            const auto& [start, size] = *std::prev(after);
            past = static_cast<std::size_t>(at - (start + size));
            pastSize = size;
        }
        if (past <= before && pastSize != 0) {
            std::snprintf(text, room, "%zu bytes past the end of the nearest device allocation, of %zu bytes", past,
                          pastSize);
        } else if (beforeSize != 0) {
            std::snprintf(text, room, "%zu bytes before the start of the nearest device allocation, of %zu bytes",
                          before, beforeSize);
        } else {
            std::snprintf(text, room, "at %p, with no device allocation anywhere", address);
        }
    }

    // Whether [pointer, pointer + size) lies within one allocation, or one __device__ variable
    // whose address the program has asked for.
    bool Holds(const void* pointer, std::size_t size) const {
        const std::lock_guard lock(mutex_);
        const auto* start = static_cast<const unsigned char*>(pointer);
        return Within(allocations_, start, size) || Within(symbols_, start, size);
    }

    // The same, or within a graph allocation's kept address, allocated or not: what a node made
    // or captured before its graph runs may name.
    bool HoldsOrKeeps(const void* pointer, std::size_t size) const {
        if (Holds(pointer, size)) return true;
        const std::lock_guard lock(mutex_);
        const auto* start = static_cast<const unsigned char*>(pointer);
        auto after = reservations_.upper_bound(start);
        if (after == reservations_.begin()) return false;
        const auto& [base, reservation] = *std::prev(after);
        const auto offset = static_cast<std::size_t>(start - base);
        return offset <= reservation.size && size <= reservation.size - offset;
    }

    // The allocation or variable that holds pointer.
    std::optional<DeviceRegion> Find(const void* pointer) const {
        const std::lock_guard lock(mutex_);
        const auto* start = static_cast<const unsigned char*>(pointer);
        std::optional<DeviceRegion> found = Containing(allocations_, start);
        if (found) found->managed = managed_.count(found->start) == 1;
        return found ? found : Containing(symbols_, start);
    }

    // A __device__ variable is the program's own storage; once its address is asked for, the
    // copies and sets take it as device storage (it has no guard zones).
    void AddSymbol(const void* symbol, std::size_t size) {
        const std::lock_guard lock(mutex_);
        symbols_.emplace(static_cast<const unsigned char*>(symbol), size);
    }

    // The first write found in a guard zone, which is then filled again; none when every
    // guard holds its bytes.
    std::optional<StrayWrite> FindStrayWrite() {
        const std::lock_guard lock(mutex_);
        for (const auto& [start, size] : allocations_) {
            const std::size_t guard = GuardBytes(size);
            const unsigned char* changed = FirstChanged(start - guard, guard);
            if (changed == nullptr) changed = FirstChanged(start + size, GuardBytesAfter(size));
            if (changed != nullptr) {
                FillGuards(start, size);
                return StrayWrite{size, changed - start};
            }
        }
        return std::nullopt;
    }

    void FreeAll() {
        const std::lock_guard lock(mutex_);
        for (const auto& [start, size] : allocations_) Unmap(start, size);
        for (const auto& [start, reservation] : reservations_)
            if (allocations_.count(start) == 0) Unmap(start, reservation.size);
        reservations_.clear();
        graphCounts_ = GraphMemoryCounts{};
        allocations_.clear();
        managed_.clear();
        narrowFences_.clear();
        inUse_ = 0;
    }

    std::size_t InUse() const {
        const std::lock_guard lock(mutex_);
        return inUse_;
    }

    void SetLimit(std::size_t bytes) {
        const std::lock_guard lock(mutex_);
        limit_ = bytes;
    }

    std::size_t Limit() const {
        const std::lock_guard lock(mutex_);
        return limit_;
    }

private:
    static constexpr std::size_t ALIGNMENT = 512;
    static constexpr std::size_t MIN_GUARD_BYTES = std::size_t{4} << 10;
    static constexpr std::size_t MAX_GUARD_BYTES = std::size_t{256} << 10;
    static constexpr unsigned char GUARD_BYTE = 0xFF;  // every float and double of these bytes is NaN

    static constexpr std::size_t RoundedUp(std::size_t bytes) {
        return (bytes + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    }
    static constexpr std::size_t GuardBytes(std::size_t size) {
        return std::clamp(RoundedUp(size), MIN_GUARD_BYTES, MAX_GUARD_BYTES);
    }
    // The guard after an allocation also covers the bytes that round it up to the alignment.
    static constexpr std::size_t GuardBytesAfter(std::size_t size) { return GuardBytes(size) + RoundedUp(size) - size; }

    static constexpr std::size_t FENCE_BYTES = std::size_t{8} << 20;

    static std::size_t PageBytes() {
        static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return page;
    }
    // The bytes of an allocation's mapping that may be read and written: its guard zones and
    // itself, in whole pages; and the whole mapping, with a fence on either side.
    static std::size_t AccessibleBytes(std::size_t size) {
        const std::size_t bytes = GuardBytes(size) + size + GuardBytesAfter(size);
        return (bytes + PageBytes() - 1) / PageBytes() * PageBytes();
    }
    static std::size_t MappingBytes(std::size_t size, std::size_t fence) { return 2 * fence + AccessibleBytes(size); }

    // A mapping of fences and accessible bytes for an allocation of size; null without one.
    static unsigned char* Map(std::size_t size, std::size_t fence) {
        void* mapping =
            ::mmap(nullptr, MappingBytes(size, fence), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED) return nullptr;
        auto* bytes = static_cast<unsigned char*>(mapping);
        if (::mprotect(bytes + fence, AccessibleBytes(size), PROT_READ | PROT_WRITE) != 0) {
            ::munmap(mapping, MappingBytes(size, fence));
            return nullptr;
        }
        return bytes;
    }
    void Unmap(unsigned char* start, std::size_t size) {
        const std::size_t fence = narrowFences_.erase(start) == 1 ? PageBytes() : FENCE_BYTES;
        ::munmap(start - GuardBytes(size) - fence, MappingBytes(size, fence));
    }

    struct Reservation {
        std::size_t size;
        unsigned long long id;
        bool counted = false;   // among the reserved bytes
        bool released = false;  // by the last node that named it
    };
    // A graph allocation freed: its bytes inaccessible again and their pages given back, or, once
    // no node names it, its address too.
    void Withdraw(unsigned char* start, Reservation& reservation) {
        const std::size_t size = reservation.size;
        if (reservation.released) {
            if (reservation.counted) graphCounts_.reserved -= size;
            reservations_.erase(start);
            Unmap(start, size);
            return;
        }
        ::madvise(start - GuardBytes(size), AccessibleBytes(size), MADV_DONTNEED);
        ::mprotect(start - GuardBytes(size), AccessibleBytes(size), PROT_NONE);
    }

    static void FillGuards(unsigned char* start, std::size_t size) {
        const std::size_t guard = GuardBytes(size);
        std::memset(start - guard, GUARD_BYTE, guard);
        std::memset(start + size, GUARD_BYTE, GuardBytesAfter(size));
    }

    // Compared a page at a time with memcmp, which is many times faster than a loop over bytes.
    static const unsigned char* FirstChanged(const unsigned char* bytes, std::size_t count) {
        static const auto intact = [] {
            std::array<unsigned char, MIN_GUARD_BYTES> page{};
            page.fill(GUARD_BYTE);
            return page;
        }();
        for (std::size_t done = 0; done < count; done += intact.size()) {
            const std::size_t length = std::min(intact.size(), count - done);
            if (std::memcmp(bytes + done, intact.data(), length) == 0) continue;
            for (std::size_t i = done;; ++i) {
                if (bytes[i] != GUARD_BYTE) return bytes + i;
            }
        }
        return nullptr;
    }

    template <typename Regions>
    static std::optional<DeviceRegion> Containing(const Regions& regions, const unsigned char* start) {
        auto after = regions.upper_bound(start);
        if (after == regions.begin()) return std::nullopt;
        const auto& [base, length] = *std::prev(after);
        if (static_cast<std::size_t>(start - base) >= length) return std::nullopt;
        return DeviceRegion{base, length, false};
    }

    template <typename Regions>
    static bool Within(const Regions& regions, const unsigned char* start, std::size_t size) {
        auto after = regions.upper_bound(start);
        if (after == regions.begin()) return false;
        const auto& [base, length] = *std::prev(after);
        const auto offset = static_cast<std::size_t>(start - base);
        return offset <= length && size <= length - offset;
    }

    mutable std::mutex mutex_;
    std::map<unsigned char*, std::size_t, std::less<>> allocations_;
    std::set<const void*> managed_;
    std::set<const void*> narrowFences_;  // allocations with a page of fence, not FENCE_BYTES
    std::map<const unsigned char*, std::size_t, std::less<>> symbols_;
    std::map<unsigned char*, Reservation, std::less<>> reservations_;  // of graph allocations, by address
    unsigned long long lastReservation_ = 0;
    GraphMemoryCounts graphCounts_;
    std::size_t inUse_ = 0;
    std::size_t limit_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace host_stand_in
