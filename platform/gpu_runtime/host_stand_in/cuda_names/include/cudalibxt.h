// <cudalibxt.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as an error inside the toolkit's own header.
#pragma once

#error \
    "<cudalibxt.h>: the host stand-in, which runs device code on the CPU, does not offer the libraries' multi-GPU interface"
