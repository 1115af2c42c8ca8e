// Where the elements of a texture's or surface's resource lie, found from its cudaResourceDesc
// and checked as a GPU checks it. Private to the stand-in's runtime.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/resource_layout.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/device_library/texel_layout.h"

namespace host_stand_in {

// The layout's format from a channel descriptor; false for one the stand-in does not store.
bool DescribeTexels(const cudaChannelFormatDesc& format, TexelLayout& layout);

// A live array; linear memory within one device allocation at the device's textureAlignment,
// of at most its widest linear texture; pitched rows likewise, their pitch a multiple of its
// texturePitchAlignment and no narrower than a row. cudaErrorInvalidValue for any other
// resource, cudaErrorInvalidChannelDescriptor for a format the stand-in does not store.
cudaError_t LayOutResource(const cudaResourceDesc& resource, TexelLayout& layout);

}  // namespace host_stand_in
