// The barriers of a block's tiles larger than a warp (cooperative groups' tiles of 64 to 1024
// threads, whole warps one after another in the block): for each tile, by its first warp, where
// its threads wait and how many have arrived. The block on fibers (block_run.cpp) holds and
// releases the threads.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/tile_barriers.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <new>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/engine/block_waits.h"

namespace host_stand_in {

class TileBarriers {
public:
    // Made at the block's first tile barrier, a place for each of its warps: whether there was
    // memory for them.
    bool Started() const { return started_; }
    bool Start(unsigned int warps) {
        try {
            tiles_.assign(warps, Tile{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        started_ = true;
        return true;
    }
    void Reset() { started_ = false; }

    // Whether a thread of the tile of `warps` warps from firstWarp may wait at `where`: the
    // first to arrive names the barrier, and every other must wait at the same one.
    bool Admits(unsigned int firstWarp, unsigned int warps, SourcePlace where) {
        Tile& tile = tiles_[firstWarp];
        if (tile.arrived == 0) {
            tile.where = where;
            tile.warps = warps;
            return true;
        }
        return tile.warps == warps && SamePlace(tile.where, where);
    }
    // Counts an admitted thread in; whether it is the last of the tile's, which opens it.
    bool CountIn(unsigned int firstWarp) {
        Tile& tile = tiles_[firstWarp];
        if (++tile.arrived < tile.warps * WARP_SIZE) return false;
        tile.arrived = 0;
        return true;
    }
    // Where threads of a tile that holds warp wait, if any do.
    const SourcePlace* WaitedIn(unsigned int warp) const {
        for (unsigned int first = 0; first < tiles_.size() && first <= warp; ++first) {
            const Tile& tile = tiles_[first];
            if (tile.arrived > 0 && warp < first + tile.warps) return &tile.where;
        }
        return nullptr;
    }
    // A failed block's threads wait for no one.
    void Clear() {
        for (Tile& tile : tiles_) tile.arrived = 0;
    }

private:
    struct Tile {
        SourcePlace where{};
        unsigned int arrived = 0, warps = 0;
    };
    std::vector<Tile> tiles_;
    bool started_ = false;
};

}  // namespace host_stand_in
