// <cuda_fp16.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as a parse error inside the toolkit's own header.
#pragma once

#error "<cuda_fp16.h>: the host stand-in, which runs device code on the CPU, does not offer half precision (__half)"
