// <cuda_fp6.hpp> in the host build, which the host stand-in does not offer: said plainly, rather
// than as an error inside the toolkit's own header.
#pragma once

#error \
    "<cuda_fp6.hpp>: the host stand-in, which runs device code on the CPU, does not offer the toolkit's internal headers (include <cuda_runtime.h>)"
