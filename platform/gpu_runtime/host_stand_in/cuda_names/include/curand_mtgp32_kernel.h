// <curand_mtgp32_kernel.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as an error inside the toolkit's own header.
#pragma once

#error \
    "<curand_mtgp32_kernel.h>: the host stand-in, which runs device code on the CPU, does not offer cuRAND, a library beside the runtime"
