// The block engine as the runtime's own sources see it: the device's limits, a launch's
// configuration and one block's run with its failure, a cooperative grid's barrier, and shared
// memory's fill at each block start. Private: the runtime's sources include it through
// runtime_api/runtime_internal.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/engine.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/engine/block_failure.h"
#include "platform/gpu_runtime/host_stand_in/engine/block_run.h"
#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/engine/grid_barrier.h"
#include "platform/gpu_runtime/host_stand_in/engine/launch.h"
#include "platform/gpu_runtime/host_stand_in/engine/shared_memory.h"
