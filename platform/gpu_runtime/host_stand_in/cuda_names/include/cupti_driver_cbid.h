// <cupti_driver_cbid.h> in the host build, which the host stand-in does not offer: said plainly, rather
// than as an error inside the toolkit's own header.
#pragma once

#error \
    "<cupti_driver_cbid.h>: the host stand-in, which runs device code on the CPU, does not offer CUPTI, the profiling tools' interface"
