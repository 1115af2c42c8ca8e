// <cooperative_groups/memcpy_async.h> in the host build: cg::memcpy_async, a copy that every
// thread of a block, a tile or a coalesced group makes together, completed by cg::wait and
// cg::wait_prior; and its shape cuda::aligned_size_t<N>, a count whose addresses and bytes are
// multiples of N.
//
// The stand-in's device is of compute capability 7.5, where CUDA's copy is not asynchronous: each
// thread copies its share at the call, so that a read of the destination before the wait sees
// the shares of threads that have not run yet as they were (a race, which the thread order
// shows). A thread of the group that does not come to the call, or a shape's address or size
// that is not a multiple of its alignment, fails the launch by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "cooperative_groups.h"

namespace cuda {

// A count of bytes (or, in memcpy_async's layouts, of elements) whose addresses and bytes are
// multiples of Alignment.
template <std::size_t Alignment>
struct aligned_size_t {
    static_assert(Alignment != 0 && (Alignment & (Alignment - 1)) == 0,
                  "cuda::aligned_size_t: the alignment is a power of two");
    static constexpr std::size_t align = Alignment;
    std::size_t value;
    constexpr explicit aligned_size_t(std::size_t size) : value(size) {}
    constexpr operator std::size_t() const { return value; }
};

}  // namespace cuda

namespace cooperative_groups {

namespace details {

// What a shape or layout says: its count, and the alignment it promises (1 for a plain count).
template <typename Shape>
struct CopyShape {
    static_assert(std::is_integral_v<Shape>, "memcpy_async: a shape is a count or a cuda::aligned_size_t<N>");
    static constexpr std::size_t ALIGN = 1;
    static std::size_t Count(Shape shape) { return std::size_t(shape); }
};
template <std::size_t N>
struct CopyShape<cuda::aligned_size_t<N>> {
    static constexpr std::size_t ALIGN = N;
    static std::size_t Count(cuda::aligned_size_t<N> shape) { return shape.value; }
};

// Every thread of the group at this call, or the launch fails: a block's barrier there, a
// warp function named `name` over the lanes of a tile or a coalesced group.
inline void AllAt(const thread_block&, const char*, host_stand_in::CallSite site) {
    host_stand_in::SyncThreads(site.place);
}
inline void AllAt(const TileOfWarp& tile, const char* name, host_stand_in::CallSite site) {
    host_stand_in::Vote(host_stand_in::WarpOp::Sync, name, LanesOf(tile), 0, site);
}
inline void AllAt(const coalesced_group& group, const char* name, host_stand_in::CallSite site) {
    host_stand_in::Vote(host_stand_in::WarpOp::Sync, name, LanesOf(group), 0, site);
}
template <unsigned int Size>
requires(Size > 32) void AllAt(const thread_block_tile<Size>& tile, const char*, host_stand_in::CallSite site) {
    tile.sync(site);
}

// The groups that copy and wait together.
template <typename Group>
inline constexpr bool LARGE_TILE = false;
template <unsigned int Size>
inline constexpr bool LARGE_TILE<thread_block_tile<Size>> = Size > 32;
template <typename Group>
inline constexpr bool COPIES_TOGETHER = std::is_same_v<Group, thread_block> || std::is_base_of_v<TileOfWarp, Group> ||
                                        std::is_same_v<Group, coalesced_group> || LARGE_TILE<Group>;

// Fails the launch when an address or the size is not a multiple of the alignment promised.
inline bool Aligned(const void* dst, const void* src, std::size_t bytes, std::size_t align,
                    host_stand_in::CallSite site) {
    char text[192];
    const auto off = [align](const void* address) { return reinterpret_cast<std::uintptr_t>(address) % align != 0; };
    if (off(dst) || off(src)) {
        std::snprintf(text, sizeof text,
                      "called memcpy_async with its %s at %p, not a multiple of the %zu bytes its "
                      "cuda::aligned_size_t promises",
                      off(dst) ? "destination" : "source", off(dst) ? dst : src, align);
    } else if (bytes % align != 0) {
        std::snprintf(text, sizeof text,
                      "called memcpy_async with %zu bytes, not a multiple of the %zu its cuda::aligned_size_t "
                      "promises",
                      bytes, align);
    } else {
        return true;
    }
    host_stand_in::TrapThread(cudaErrorMisalignedAddress, text, site.place);
    return false;
}

// The group's copy: the calling thread's share, in pieces of the widest of 16, 8, 4, 2 or 1
// bytes that the addresses and the size allow, as a GPU's threads copy through their registers.
template <typename Group>
void CopyTogether(const Group& group, void* dst, const void* src, std::size_t bytes, std::size_t align,
                  host_stand_in::CallSite site) {
    static_assert(COPIES_TOGETHER<Group>, "memcpy_async takes a block, a tile or a coalesced group");
    AllAt(group, "cooperative_groups::memcpy_async", site);
    if (!Aligned(dst, src, bytes, align, site)) return;
    std::size_t piece = 16;
    const auto spread = reinterpret_cast<std::uintptr_t>(dst) | reinterpret_cast<std::uintptr_t>(src) | bytes;
    while (piece > 1 && spread % piece != 0) piece /= 2;
    const std::size_t pieces = bytes / piece, step = std::size_t(group.size());
    for (std::size_t k = std::size_t(group.thread_rank()); k < pieces; k += step)
        std::memcpy(static_cast<char*>(dst) + k * piece, static_cast<const char*>(src) + k * piece, piece);
}

}  // namespace details

// Copies shape bytes from src to dst, every thread of group taking part.
template <typename Group, typename T, typename Shape>
void memcpy_async(const Group& group, T* __restrict__ dst, const T* __restrict__ src, const Shape& shape,
                  host_stand_in::CallSite site = {}) {
    static_assert(std::is_trivially_copyable_v<T>, "memcpy_async copies trivially copyable elements");
    using Of = details::CopyShape<Shape>;
    details::CopyTogether(group, dst, src, Of::Count(shape), Of::ALIGN, site);
}

// Copies the lesser of the two layouts' counts of elements (a layout counts elements, not bytes).
template <typename Group, typename T, typename DstLayout, typename SrcLayout>
void memcpy_async(const Group& group, T* __restrict__ dst, const DstLayout& dstLayout, const T* __restrict__ src,
                  const SrcLayout& srcLayout, host_stand_in::CallSite site = {}) {
    static_assert(std::is_trivially_copyable_v<T>, "memcpy_async copies trivially copyable elements");
    using ToDst = details::CopyShape<DstLayout>;
    using FromSrc = details::CopyShape<SrcLayout>;
    static_assert(ToDst::ALIGN == 1 || FromSrc::ALIGN == 1 || ToDst::ALIGN == FromSrc::ALIGN,
                  "memcpy_async: two cuda::aligned_size_t layouts give the same alignment");
    const std::size_t toDst = ToDst::Count(dstLayout), fromSrc = FromSrc::Count(srcLayout);
    const std::size_t count = toDst < fromSrc ? toDst : fromSrc;
    details::CopyTogether(group, dst, src, count * sizeof(T),
                          ToDst::ALIGN > FromSrc::ALIGN ? ToDst::ALIGN : FromSrc::ALIGN, site);
}

// Waits until the group's copies are complete: every thread of the group.
template <typename Group>
void wait(const Group& group, host_stand_in::CallSite site = {}) {
    static_assert(details::COPIES_TOGETHER<Group>, "wait takes a block, a tile or a coalesced group");
    details::AllAt(group, "cooperative_groups::wait", site);
}

// Waits until all but the group's last NumStages copies are complete; here, as each thread copies
// at the call, all of them.
template <unsigned int NumStages, typename Group>
void wait_prior(const Group& group, host_stand_in::CallSite site = {}) {
    static_assert(details::COPIES_TOGETHER<Group>, "wait_prior takes a block, a tile or a coalesced group");
    details::AllAt(group, "cooperative_groups::wait_prior", site);
}

}  // namespace cooperative_groups
