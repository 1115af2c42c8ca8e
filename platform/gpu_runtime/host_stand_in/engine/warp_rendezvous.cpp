// Which lanes wait at which warp function, the checks that they all wait at the same call, and
// its completion.
#include "platform/gpu_runtime/host_stand_in/engine/warp_rendezvous.h"

#include <new>

namespace host_stand_in {

bool WarpRendezvous::Start() {
    if (warps_.empty()) {
        try {
            warps_.resize(ring_.Warps());
            for (Warp& warp : warps_) warp.groups.reserve(WARP_SIZE);  // disjoint masks: at most one group a lane
        } catch (const std::bad_alloc&) {
            warps_.clear();
            return false;
        }
    }
    started_ = true;
    return true;
}

std::optional<WarpFault> WarpRendezvous::Arrive(const WarpArrival& arrival) {
    const unsigned int warpIndex = ring_.RunningWarp(), lane = ring_.RunningLane(), bit = 1u << lane;
    Warp& warp = warps_[warpIndex];
    const unsigned int mask = arrival.mask & ring_.LanesOf(warpIndex);  // lanes past the block's end take no part
    const bool shuffle = arrival.op >= WarpOp::Shuffle && arrival.op <= WarpOp::ShuffleXor;
    if (shuffle &&
        (arrival.width < 1 || arrival.width > int(WARP_SIZE) || (arrival.width & (arrival.width - 1)) != 0)) {
        return WarpFault{"calls with a width that is not a power of two up to 32:", mask, arrival.name, arrival.where};
    }
    if ((mask & bit) == 0) return WarpFault{"is not in the mask it gives to", mask, arrival.name, arrival.where};
    std::size_t g = 0;
    while (g < warp.groups.size() && (warp.groups[g].active || (warp.groups[g].mask & bit) == 0)) ++g;
    if (g < warp.groups.size()) {
        const Group& group = warp.groups[g];
        if (group.op != arrival.op || group.mask != mask || group.width != arrival.width ||
            !SamePlace(group.where, arrival.where)) {
            return WarpFault{"waits at another warp function than its lanes, which wait at", group.mask, group.name,
                             group.where};
        }
    } else {
        const unsigned int live = ring_.LiveLanes(warpIndex);
        if ((mask & ~live) != 0) {
            return WarpFault{"names lanes that have returned, in", mask & ~live, arrival.name, arrival.where};
        }
        if (ring_.AnyAtBarrier()) {
            if (const unsigned int atBarrier = mask & ring_.LanesIn(warpIndex, ThreadRing::AT_BARRIER); atBarrier != 0)
                return WarpFault{"names lanes that wait at a barrier, in", atBarrier, arrival.name, arrival.where};
        }
        for (const Group& other : warp.groups)
            if (!other.active && (other.mask & mask) != 0) {
                return WarpFault{"names lanes that wait at another warp function,", other.mask & mask, other.name,
                                 other.where};
            }
        warp.groups.push_back({arrival.where, arrival.name, arrival.op, false, arrival.width, mask, 0});
    }
    Join(warp, warpIndex, g, arrival);
    return std::nullopt;
}

void WarpRendezvous::ArriveActive(SourcePlace where) {
    const unsigned int warpIndex = ring_.RunningWarp(), bit = 1u << ring_.RunningLane();
    Warp& warp = warps_[warpIndex];
    std::size_t g = 0;
    while (g < warp.groups.size() && !(warp.groups[g].active && SamePlace(warp.groups[g].where, where))) ++g;
    if (g == warp.groups.size()) {
        warp.groups.push_back({where, "__activemask", WarpOp::Sync, true, int(WARP_SIZE), 0, 0});
        ++activeGroups_;
    }
    warp.groups[g].arrived |= bit;
    warp.waiting |= bit;
    ring_.Hold(ThreadRing::AT_WARP);
}

void WarpRendezvous::Complete(Warp& warp, unsigned int warpIndex, std::size_t g) {
    const Group group = warp.groups[g];
    warp.groups[g] = warp.groups.back();
    warp.groups.pop_back();
    if (group.active) {
        --activeGroups_;
        for (unsigned int lane = 0; lane < WARP_SIZE; ++lane)
            if ((group.arrived >> lane) & 1u) warp.results[lane] = group.arrived;
    } else {
        ExchangeInWarp(group.op, group.mask, group.width, warp.values, warp.operands, warp.results);
    }
    warp.waiting &= ~group.arrived;
    ring_.ReleaseLanes(warpIndex, group.arrived);
}

void WarpRendezvous::SettleActiveGroups(unsigned int warpIndex) {
    Warp& warp = warps_[warpIndex];
    bool any = false;
    for (const Group& group : warp.groups) any = any || group.active;
    if (!any) return;
    const unsigned int moving =
        ring_.LiveLanes(warpIndex) & ~warp.waiting & ~ring_.LanesIn(warpIndex, ThreadRing::AT_BARRIER);
    if (moving != 0) return;
    for (std::size_t g = warp.groups.size(); g-- > 0;)
        if (warp.groups[g].active) Complete(warp, warpIndex, g);
}

std::optional<WarpFault> WarpRendezvous::WaitingFor(unsigned int warp, unsigned int lane, const char* how) const {
    for (const Group& group : warps_[warp].groups)
        if (!group.active && (group.mask & (1u << lane)) != 0)
            return WarpFault{how, group.mask, group.name, group.where};
    return std::nullopt;
}

void WarpRendezvous::Clear() {
    for (Warp& warp : warps_) {
        warp.groups.clear();
        warp.waiting = 0;
    }
    activeGroups_ = 0;
}

}  // namespace host_stand_in
