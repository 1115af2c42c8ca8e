// <cudnn_graph_v9.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as an error inside the toolkit's own header.
#pragma once

#error \
    "<cudnn_graph_v9.h>: the host stand-in, which runs device code on the CPU, does not offer cuDNN, a library beside the runtime"
