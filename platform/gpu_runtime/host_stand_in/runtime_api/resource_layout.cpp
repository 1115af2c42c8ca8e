// The layouts of texture and surface resources on the host stand-in: an array's packed rows,
// linear memory as one row, pitched memory's rows.
#include "platform/gpu_runtime/host_stand_in/runtime_api/resource_layout.h"

#include <cstdint>

#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/array_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

bool Aligned(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer) % host_stand_in::TEXTURE_ALIGNMENT == 0;
}

}  // namespace

namespace host_stand_in {

bool DescribeTexels(const cudaChannelFormatDesc& format, TexelLayout& layout) {
    const std::size_t bytes = ElementBytes(format);
    if (bytes == 0) return false;
    layout.elementBytes = bytes;
    layout.bits = format.x;
    layout.channels = static_cast<int>(bytes * 8 / static_cast<std::size_t>(format.x));
    layout.kind = format.f;
    return true;
}

cudaError_t LayOutResource(const cudaResourceDesc& resource, TexelLayout& layout) {
    if (resource.flags != 0) return cudaErrorInvalidValue;
    switch (resource.resType) {
        case cudaResourceTypeArray: {
            const cudaArray* array = FindArray(resource.res.array.array);
            if (array == nullptr) return cudaErrorInvalidValue;
            if (!DescribeTexels(array->desc, layout)) return cudaErrorInvalidChannelDescriptor;
            const bool layered = array->Layered();
            layout.base = array->elements;
            layout.pitch = array->RowBytes();
            layout.slice = array->SliceBytes();
            layout.sides[0] = array->extent.width;
            layout.sides[1] = array->Height();
            layout.sides[2] = layered ? 1 : array->Depth();
            layout.layers = layered ? array->Depth() : 1;
            return cudaSuccess;
        }
        case cudaResourceTypeLinear: {
            const auto& linear = resource.res.linear;
            if (!DescribeTexels(linear.desc, layout)) return cudaErrorInvalidChannelDescriptor;
            const std::size_t width = linear.sizeInBytes / layout.elementBytes;
            if (linear.devPtr == nullptr || !Aligned(linear.devPtr) || width == 0 ||
                width > TEXTURE_LIMITS.linearWidth1D || !IsDeviceRange(linear.devPtr, linear.sizeInBytes)) {
                return cudaErrorInvalidValue;
            }
            layout.base = static_cast<unsigned char*>(linear.devPtr);
            layout.pitch = layout.slice = linear.sizeInBytes;
            layout.sides[0] = width;
            layout.sides[1] = layout.sides[2] = layout.layers = 1;
            return cudaSuccess;
        }
        case cudaResourceTypePitch2D: {
            const auto& rows = resource.res.pitch2D;
            if (!DescribeTexels(rows.desc, layout)) return cudaErrorInvalidChannelDescriptor;
            const bool sized = rows.width != 0 && rows.height != 0 && rows.width <= TEXTURE_LIMITS.sides2D[0] &&
                               rows.height <= TEXTURE_LIMITS.sides2D[1];
            if (rows.devPtr == nullptr || !Aligned(rows.devPtr) || !sized ||
                rows.pitchInBytes % TEXTURE_PITCH_ALIGNMENT != 0 ||
                rows.pitchInBytes < rows.width * layout.elementBytes || rows.pitchInBytes > SIZE_MAX / rows.height ||
                !IsDeviceRange(rows.devPtr, rows.pitchInBytes * (rows.height - 1) + rows.width * layout.elementBytes)) {
                return cudaErrorInvalidValue;
            }
            layout.base = static_cast<unsigned char*>(rows.devPtr);
            layout.pitch = rows.pitchInBytes;
            layout.slice = rows.pitchInBytes * rows.height;
            layout.sides[0] = rows.width;
            layout.sides[1] = rows.height;
            layout.sides[2] = layout.layers = 1;
            return cudaSuccess;
        }
        default: return cudaErrorInvalidValue;
    }
}

}  // namespace host_stand_in
