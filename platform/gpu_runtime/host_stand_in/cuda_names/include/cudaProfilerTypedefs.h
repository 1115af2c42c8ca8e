// <cudaProfilerTypedefs.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as an error inside the toolkit's own header.
#pragma once

#error \
    "<cudaProfilerTypedefs.h>: the host stand-in, which runs device code on the CPU, does not offer the driver API's profiler calls"
