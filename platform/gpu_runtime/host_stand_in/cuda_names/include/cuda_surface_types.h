// <cuda_surface_types.h> in the host build: the host stand-in's surface references, which CUDA 12
// removed (surface objects take their place), never the toolkit's header.
#pragma once

#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"
