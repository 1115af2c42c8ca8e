// The GPU runtime the device code is written against: the real one in the cuda build, our
// host stand-in in the host build.
#pragma once

#if defined(OSTREL_DEVICE_CUDA)
#include <cuda_runtime.h>
#else
#include "platform/host_runtime.h"
#endif
