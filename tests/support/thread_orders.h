// The stand-in's tests of blocks and warps run each case in both orders of a block's threads, so
// that a result cannot rest on the order the threads happen to start in.
#pragma once

#include <gtest/gtest.h>

#include "platform/gpu_runtime/gpu_runtime.h"

// The order of a block's threads is the host stand-in's alone: a GPU gives no such handle.
#if !defined(OSTREL_DEVICE_CUDA)

// Runs a test body once per order of a block's threads, and restores the order.
template <typename Body>
void InEachOrder(Body body) {
    const host_stand_in::ThreadOrder before = host_stand_in::CurrentThreadOrder();
    for (const auto order : {host_stand_in::ThreadOrder::Forward, host_stand_in::ThreadOrder::Reverse}) {
        SCOPED_TRACE(order == host_stand_in::ThreadOrder::Forward ? "forward order" : "reverse order");
        host_stand_in::SetThreadOrder(order);
        body();
    }
    host_stand_in::SetThreadOrder(before);
}

#endif
