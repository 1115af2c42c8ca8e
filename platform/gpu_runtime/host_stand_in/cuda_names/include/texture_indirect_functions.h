// <texture_indirect_functions.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as a parse error inside the toolkit's own header.
#pragma once

#error \
    "<texture_indirect_functions.h>: the host stand-in, which runs device code on the CPU, does not offer texture objects (tex1D, tex2D, ...)"
