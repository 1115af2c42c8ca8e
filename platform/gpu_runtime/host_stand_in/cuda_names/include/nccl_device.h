// <nccl_device.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as an error inside the toolkit's own header.
#pragma once

#error \
    "<nccl_device.h>: the host stand-in, which runs device code on the CPU, does not offer NCCL, a library beside the runtime"
