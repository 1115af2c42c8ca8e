// The advice and prefetches of managed memory, as spans of bytes that share them.
#include "platform/gpu_runtime/host_stand_in/runtime_api/managed_advice.h"

#include <iterator>

namespace host_stand_in {
namespace {

std::uintptr_t Address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

bool SameLocation(cudaMemLocation a, cudaMemLocation b) { return a.type == b.type && a.id == b.id; }

// The advice of a range that has parts with a and parts with b.
ByteAdvice Common(const ByteAdvice& a, const ByteAdvice& b) {
    const cudaMemLocation none{cudaMemLocationTypeInvalid, cudaInvalidDeviceId};
    ByteAdvice both;
    both.readMostly = a.readMostly && b.readMostly;
    both.preferred = SameLocation(a.preferred, b.preferred) ? a.preferred : none;
    both.accessedByDevice = a.accessedByDevice && b.accessedByDevice;
    both.accessedByHost = a.accessedByHost && b.accessedByHost;
    both.lastPrefetch = SameLocation(a.lastPrefetch, b.lastPrefetch) ? a.lastPrefetch : none;
    return both;
}

}  // namespace

void ManagedAdvice::SplitAt(std::uintptr_t at) {
    auto holder = spans_.upper_bound(at);
    if (holder == spans_.begin()) return;
    --holder;
    if (holder->first == at || holder->second.end <= at) return;
    spans_.emplace(at, Span{holder->second.end, holder->second.advice});
    holder->second.end = at;
}

void ManagedAdvice::Apply(const void* start, std::size_t count, const std::function<void(ByteAdvice&)>& change) {
    if (count == 0) return;
    const std::lock_guard lock(mutex_);
    const std::uintptr_t begin = Address(start), end = begin + count;
    SplitAt(begin);
    SplitAt(end);
    // Bytes without advice between the spans become spans of their own, then each span changes.
    std::uintptr_t covered = begin;
    for (auto span = spans_.lower_bound(begin); span != spans_.end() && span->first < end; ++span) {
        if (span->first > covered) spans_.emplace(covered, Span{span->first, ByteAdvice{}});
        covered = span->second.end;
    }
    if (covered < end) spans_.emplace(covered, Span{end, ByteAdvice{}});
    for (auto span = spans_.lower_bound(begin); span != spans_.end() && span->first < end; ++span) {
        change(span->second.advice);
    }
    // Neighbours alike are joined, and spans without advice dropped, so that the spans stay few.
    auto span = spans_.lower_bound(begin);
    if (span != spans_.begin()) --span;
    while (span != spans_.end() && span->first <= end) {
        const auto next = std::next(span);
        if (span->second.advice == ByteAdvice{}) {
            spans_.erase(span);
        } else if (next != spans_.end() && next->first == span->second.end &&
                   next->second.advice == span->second.advice) {
            span->second.end = next->second.end;
            spans_.erase(next);
            continue;
        }
        span = next;
    }
}

RangeAdvice ManagedAdvice::Of(const void* start, std::size_t count) const {
    const std::lock_guard lock(mutex_);
    const std::uintptr_t begin = Address(start), end = begin + count;
    auto span = spans_.upper_bound(begin);
    if (span != spans_.begin() && std::prev(span)->second.end > begin) --span;
    bool first = true;
    RangeAdvice range;
    const auto join = [&](const ByteAdvice& part) {
        range = first ? part : Common(range, part);
        first = false;
    };
    std::uintptr_t covered = begin;
    for (; span != spans_.end() && span->first < end; ++span) {
        if (span->first > covered) join(ByteAdvice{});
        join(span->second.advice);
        covered = span->second.end;
    }
    if (covered < end) join(ByteAdvice{});
    return range;
}

void ManagedAdvice::Forget(const void* start, std::size_t count) {
    Apply(start, count, [](ByteAdvice& advice) { advice = ByteAdvice{}; });
}

void ManagedAdvice::Clear() {
    const std::lock_guard lock(mutex_);
    spans_.clear();
}

}  // namespace host_stand_in
