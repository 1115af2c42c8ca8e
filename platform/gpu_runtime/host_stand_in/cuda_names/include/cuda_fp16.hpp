// <cuda_fp16.hpp> in the host build: the half precision of <cuda_fp16.h>, which holds all of it.
#pragma once

#include <cuda_fp16.h>
