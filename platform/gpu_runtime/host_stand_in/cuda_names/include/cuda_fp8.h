// <cuda_fp8.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as an error inside the toolkit's own header.
#pragma once

#error \
    "<cuda_fp8.h>: the host stand-in, which runs device code on the CPU, does not offer 8-, 6- and 4-bit floating point"
