// <cuda_texture_types.h> in the host build: the host stand-in's texture references, which CUDA 12
// removed (texture objects take their place), never the toolkit's header.
#pragma once

#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"
