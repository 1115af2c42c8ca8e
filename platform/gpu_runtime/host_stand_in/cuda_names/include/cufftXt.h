// <cufftXt.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as an error inside the toolkit's own header.
#pragma once

#error \
    "<cufftXt.h>: the host stand-in, which runs device code on the CPU, does not offer cuFFT, a library beside the runtime"
