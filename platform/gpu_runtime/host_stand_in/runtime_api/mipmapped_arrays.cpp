// Mipmapped arrays on the host stand-in: each level an array of the runtime's store, marked as
// its chain's, the chain owned by the runtime's state until freed.
#include <algorithm>
#include <bit>
#include <memory>
#include <new>

#include "platform/gpu_runtime/host_stand_in/runtime_api/array_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;

host_stand_in::HandleStore<cudaMipmappedArray>& Chains() {
    return host_stand_in::RuntimeState::Shared().MipmappedArrays();
}

void FreeLevels(const cudaMipmappedArray& chain) {
    for (unsigned int l = 0; l < chain.levelCount; ++l) host_stand_in::FreeArray(chain.levels[l], true);
}

cudaError_t MakeChain(cudaMipmappedArray_t* made, const cudaChannelFormatDesc* desc, cudaExtent extent,
                      unsigned int levels, unsigned int flags) {
    if (made == nullptr) return cudaErrorInvalidValue;
    const bool layered = (flags & cudaArrayLayered) != 0;
    const std::size_t largest = std::max({extent.width, extent.height, layered ? std::size_t{0} : extent.depth});
    if (largest == 0) return cudaErrorInvalidValue;
    // A 1D or 2D chain is narrower than an array of its shape may be; the others keep to the arrays' sides.
    const host_stand_in::TextureLimits& limits = host_stand_in::TEXTURE_LIMITS;
    const bool plain = !layered && (flags & cudaArrayCubemap) == 0 && extent.depth == 0;
    if (plain && extent.height == 0 && extent.width > limits.mipmapWidth1D) return cudaErrorInvalidValue;
    if (plain && (extent.width > limits.mipmapSides2D[0] || extent.height > limits.mipmapSides2D[1])) {
        return cudaErrorInvalidValue;
    }
    const auto most = static_cast<unsigned int>(std::bit_width(largest));
    auto chain = std::unique_ptr<cudaMipmappedArray>(new (std::nothrow) cudaMipmappedArray{});
    if (chain == nullptr) return cudaErrorMemoryAllocation;
    chain->levelCount = std::clamp(levels, 1u, most);
    for (unsigned int l = 0; l < chain->levelCount; ++l) {
        const auto halve = [l](std::size_t side) { return side == 0 ? 0 : std::max<std::size_t>(side >> l, 1); };
        const cudaExtent sides{halve(extent.width), halve(extent.height), layered ? extent.depth : halve(extent.depth)};
        if (const cudaError_t failed = host_stand_in::MakeArray(&chain->levels[l], desc, sides, flags);
            failed != cudaSuccess) {
            chain->levelCount = l;
            FreeLevels(*chain);
            return failed;
        }
        chain->levels[l]->mipmapLevel = true;
    }
    const cudaMipmappedArray* handle = Chains().Add(std::move(chain));
    if (handle == nullptr) return cudaErrorMemoryAllocation;
    *made = const_cast<cudaMipmappedArray_t>(handle);
    return cudaSuccess;
}

}  // namespace

namespace host_stand_in {

cudaMipmappedArray* FindMipmappedArray(cudaMipmappedArray_const_t chain) {
    return chain == nullptr ? nullptr : Chains().Find(chain);
}

}  // namespace host_stand_in

cudaError_t cudaMallocMipmappedArray(cudaMipmappedArray_t* mipmappedArray, const cudaChannelFormatDesc* desc,
                                     cudaExtent extent, unsigned int numLevels, unsigned int flags) {
    return RecordError(MakeChain(mipmappedArray, desc, extent, numLevels, flags));
}

cudaError_t cudaGetMipmappedArrayLevel(cudaArray_t* levelArray, cudaMipmappedArray_const_t mipmappedArray,
                                       unsigned int level) {
    const cudaMipmappedArray* chain = host_stand_in::FindMipmappedArray(mipmappedArray);
    if (levelArray == nullptr || chain == nullptr || level >= chain->levelCount) {
        return RecordError(cudaErrorInvalidValue);
    }
    *levelArray = chain->levels[level];
    return cudaSuccess;
}

cudaError_t cudaFreeMipmappedArray(cudaMipmappedArray_t mipmappedArray) {
    if (mipmappedArray == nullptr) return cudaSuccess;
    const std::unique_ptr<cudaMipmappedArray> chain = Chains().Remove(mipmappedArray);
    if (chain == nullptr) return RecordError(cudaErrorInvalidValue);
    FreeLevels(*chain);
    return cudaSuccess;
}
