// <cuda_bf16.hpp> in the host build: the bfloat16 precision of <cuda_bf16.h>, which holds all of it.
#pragma once

#include <cuda_bf16.h>
