// The barrier of a block on fibers: where its threads wait, how many have arrived, and the
// count of predicates that __syncthreads_count and its kin read once it opens.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/block_barrier.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/engine/block_waits.h"

namespace host_stand_in {

class BlockBarrier {
public:
    // Whether a thread may wait at `where`: the first to arrive names the barrier, and every
    // other must wait at the same one.
    bool Admits(SourcePlace where) {
        if (arrived_ == 0) {
            where_ = where;
            return true;
        }
        return SamePlace(where, where_);
    }
    // The same, on the way that takes two copies of a file's name for two files (Admits
    // compares them by their text).
    bool AdmitsByAddress(SourcePlace where) {
        if (arrived_ == 0) {
            where_ = where;
            return true;
        }
        return where.line == where_.line && where.column == where_.column && where.file == where_.file;
    }
    // Counts an admitted thread in; whether it is the last of the live threads, which opens it.
    bool CountIn(unsigned int live) { return ++arrived_ == live; }
    bool CountIn(unsigned int live, int predicate) {
        counted_ += predicate;
        return CountIn(live);
    }
    // Whether threads wait here, and whether every live one does (once one that could not come has returned).
    bool Waited() const { return arrived_ > 0; }
    unsigned int Arrived() const { return arrived_; }
    bool Full(unsigned int live) const { return arrived_ == live; }
    // Opens it for the threads that wait; the count of their predicates stays for them to read.
    void Open() {
        arrived_ = 0;
        opened_ = counted_;
        counted_ = 0;
    }
    // A failed block's threads pass their barriers.
    void Drop() { arrived_ = 0; }

    SourcePlace Where() const { return where_; }
    // The threads whose predicate was not zero, at the barrier that opened last.
    int Counted() const { return opened_; }

private:
    SourcePlace where_{};
    unsigned int arrived_ = 0;      // threads at the barrier that has not opened yet
    int counted_ = 0, opened_ = 0;  // predicates counted at that barrier, and at the last one opened
};

}  // namespace host_stand_in
