// <cuda_bf16.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as a parse error inside the toolkit's own header.
#pragma once

#error \
    "<cuda_bf16.h>: the host stand-in, which runs device code on the CPU, does not offer bfloat16 precision (__nv_bfloat16)"
