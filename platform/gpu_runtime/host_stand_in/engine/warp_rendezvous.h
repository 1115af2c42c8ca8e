// The warp functions' rendezvous in a block on fibers: which lanes of each warp wait at which
// call, the values they bring, and when a call is complete, so that its lanes get their results
// (warp_exchange.h computes them) and run on. What is wrong at a call comes back as a WarpFault
// for the block to fail with.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/warp_rendezvous.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/engine/block_failure.h"
#include "platform/gpu_runtime/host_stand_in/engine/block_waits.h"
#include "platform/gpu_runtime/host_stand_in/engine/thread_ring.h"
#include "platform/gpu_runtime/host_stand_in/engine/warp_exchange.h"

namespace host_stand_in {

class WarpRendezvous {
public:
    explicit WarpRendezvous(ThreadRing& ring) : ring_(ring) {}

    // Made at the block's first warp function: whether it has been, and whether there was
    // memory to make it.
    bool Started() const { return started_; }
    bool Start();
    // Ready for another block of the ring's shape: no warp function called yet, the storage
    // made for the last block kept.
    void Reset() {
        Clear();
        started_ = false;
    }

    // The running lane arrives at a warp function and waits (ThreadRing::AT_WARP); the call is
    // complete once every lane its mask names is here. A fault leaves the lane running.
    std::optional<WarpFault> Arrive(const WarpArrival& arrival);
    // The usual call, which needs none of Arrive's checks: the running lane's whole warp live,
    // no lane of the block at a barrier, no __activemask call waiting, the full mask and width,
    // and no other call open in the warp than one at the same place with the same operation.
    // Whether the lane arrived so; if not, Arrive takes it.
    bool ArriveUsual(const WarpArrival& arrival) {
        const unsigned int warpIndex = ring_.RunningWarp();
        if (arrival.mask != ~0u || arrival.width != int(WARP_SIZE) || activeGroups_ != 0 ||
            ring_.LiveLanes(warpIndex) != ~0u || ring_.AnyAtBarrier())
            return false;
        Warp& warp = warps_[warpIndex];
        if (warp.groups.empty()) {
            warp.groups.push_back({arrival.where, arrival.name, arrival.op, false, arrival.width, ~0u, 0});
        } else {
            const Group& open = warp.groups.front();
            if (warp.groups.size() != 1 || open.mask != ~0u || open.op != arrival.op || open.width != arrival.width ||
                !SamePlace(open.where, arrival.where))
                return false;
        }
        Join(warp, warpIndex, 0, arrival);
        return true;
    }
    // The running lane arrives at __activemask, which takes whoever comes.
    void ArriveActive(SourcePlace where);
    // Completes the __activemask calls of a warp none of whose lanes can run on; at once when
    // no such call waits, as is usual.
    void SettleActive(unsigned int warp) {
        if (activeGroups_ != 0) SettleActiveGroups(warp);
    }
    // The lane's result of the call it waited at.
    std::uint64_t Result(unsigned int warp, unsigned int lane) const { return warps_[warp].results[lane]; }

    // The call, if any, at which lanes of the warp wait for this lane: the fault, told `how`,
    // of the lane that leaves them waiting.
    std::optional<WarpFault> WaitingFor(unsigned int warp, unsigned int lane, const char* how) const;
    // A failed block's lanes wait for no one.
    void Clear();

private:
    static_assert(WARP_SIZE <= sizeof(unsigned int) * 8, "a lane mask has a bit for each lane");

    // A warp function that lanes wait at: mask names them, arrived says which are here. An
    // __activemask group (active) names no one: it takes whoever comes.
    struct Group {
        SourcePlace where;
        const char* name;
        WarpOp op;
        bool active;
        int width;
        unsigned int mask, arrived;
    };
    // What the warp functions of one warp keep.
    struct Warp {
        std::vector<Group> groups;  // waiting
        unsigned int waiting = 0;   // lanes at a warp function
        LaneValues values{}, results{};
        LaneOperands operands{};
    };

    // The running lane waits at group g of its warp (ThreadRing::AT_WARP) with what it brings; the
    // last of the lanes the group names to come completes the call.
    void Join(Warp& warp, unsigned int warpIndex, std::size_t g, const WarpArrival& arrival) {
        const unsigned int lane = ring_.RunningLane(), bit = 1u << lane;
        warp.values[lane] = arrival.value;
        warp.operands[lane] = arrival.operand;
        warp.waiting |= bit;
        ring_.Hold(ThreadRing::AT_WARP);
        if ((warp.groups[g].arrived |= bit) == warp.groups[g].mask) Complete(warp, warpIndex, g);
    }
    void Complete(Warp& warp, unsigned int warpIndex, std::size_t group);
    void SettleActiveGroups(unsigned int warp);

    ThreadRing& ring_;
    std::vector<Warp> warps_;
    unsigned int activeGroups_ = 0;  // __activemask calls waiting
    bool started_ = false;
};

}  // namespace host_stand_in
