// The stream-ordered allocator on the host stand-in: the default pool's allocations are device
// storage as cudaMalloc's, counted by the pool so that its attributes tell its use.

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::DefaultPool;
using host_stand_in::RecordError;

DefaultPool& Pool() { return host_stand_in::RuntimeState::Shared().Pool(); }

bool IsDefaultPool(cudaMemPool_t pool) { return pool != nullptr && pool == Pool().Handle(); }

}  // namespace

cudaError_t cudaMallocAsync(void** devicePointer, std::size_t size, cudaStream_t stream) {
    return cudaMallocFromPoolAsync(devicePointer, size, Pool().Handle(), stream);
}

cudaError_t cudaMallocFromPoolAsync(void** devicePointer, std::size_t size, cudaMemPool_t pool, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (!IsDefaultPool(pool)) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t failed = cudaMalloc(devicePointer, size); failed != cudaSuccess) return failed;
    if (*devicePointer != nullptr) Pool().Allocated(*devicePointer, size);
    return cudaSuccess;
}

cudaError_t cudaFreeAsync(void* devicePointer, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (const cudaError_t failed = cudaFree(devicePointer); failed != cudaSuccess) return failed;
    Pool().Freed(devicePointer);
    return cudaSuccess;
}

cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* pool, int device) {
    if (pool == nullptr) return RecordError(cudaErrorInvalidValue);
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    *pool = Pool().Handle();
    return cudaSuccess;
}

cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* pool, int device) { return cudaDeviceGetDefaultMemPool(pool, device); }

cudaError_t cudaDeviceSetMemPool(int device, cudaMemPool_t pool) {
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    return IsDefaultPool(pool) ? cudaSuccess : RecordError(cudaErrorInvalidValue);
}

cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t pool, cudaMemPoolAttr attribute, void* value) {
    if (!IsDefaultPool(pool) || value == nullptr) return RecordError(cudaErrorInvalidValue);
    return RecordError(Pool().Set(attribute, value));
}

cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t pool, cudaMemPoolAttr attribute, void* value) {
    if (!IsDefaultPool(pool) || value == nullptr) return RecordError(cudaErrorInvalidValue);
    return RecordError(Pool().Get(attribute, value));
}

cudaError_t cudaMemPoolTrimTo(cudaMemPool_t pool, std::size_t /*minimumBytesToKeep*/) {
    return IsDefaultPool(pool) ? cudaSuccess : RecordError(cudaErrorInvalidValue);
}
