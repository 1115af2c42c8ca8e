// <surface_indirect_functions.h> in the host build: the host stand-in's surface reads and writes, never
// the toolkit's header.
#pragma once

#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"
