// <cuda_surface_types.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as a parse error inside the toolkit's own header.
#pragma once

#error \
    "<cuda_surface_types.h>: the host stand-in, which runs device code on the CPU, does not offer surface references (which CUDA 12 removed: surface objects take their place)"
