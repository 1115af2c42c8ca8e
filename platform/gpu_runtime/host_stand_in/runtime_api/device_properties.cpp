// The device as the host stand-in describes it: cudaGetDeviceProperties, cudaDeviceGetAttribute,
// the current device, and a kernel's attributes and occupancy.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"
#include "platform/support/worker_pool.h"

namespace {

using host_stand_in::DEVICE_LIMITS;
using host_stand_in::RecordError;

bool IsDevice(int device) { return device == 0; }

// The processor's clock, which is the device's here, in kHz; 0 where the system does not say.
int ClockKilohertz() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        double megahertz = 0;
        if (line.rfind("cpu MHz", 0) == 0 && std::sscanf(line.c_str() + line.find(':') + 1, "%lf", &megahertz) == 1) {
            return static_cast<int>(megahertz * 1000);
        }
    }
    return 0;
}

// The device's storage is the host's: its physical memory, or less where the stand-in is limited.
std::size_t GlobalBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageBytes = ::sysconf(_SC_PAGESIZE);
    const std::size_t physical = pages > 0 && pageBytes > 0 ? std::size_t(pages) * std::size_t(pageBytes) : 0;
    return std::min(physical, host_stand_in::MemoryLimit());
}

cudaDeviceProp Describe() {
    cudaDeviceProp p{};
    const int workers = static_cast<int>(WorkerPool::Shared().ThreadCount());
    std::snprintf(p.name, sizeof p.name, "ostrel host stand-in (%d worker threads)", workers);
    p.totalGlobalMem = GlobalBytes();
    p.sharedMemPerBlock = DEVICE_LIMITS.sharedBytesPerBlock;
    p.regsPerBlock = DEVICE_LIMITS.registersPerBlock;
    p.warpSize = static_cast<int>(DEVICE_LIMITS.warpSize);
    p.memPitch = INT_MAX;
    p.maxThreadsPerBlock = static_cast<int>(DEVICE_LIMITS.threadsPerBlock);
    for (int k = 0; k < 3; ++k) {
        p.maxThreadsDim[k] = static_cast<int>(DEVICE_LIMITS.blockSides[k]);
        p.maxGridSize[k] = static_cast<int>(DEVICE_LIMITS.gridSides[k]);
    }
    p.clockRate = ClockKilohertz();
    p.totalConstMem = DEVICE_LIMITS.constantBytes;
    p.major = DEVICE_LIMITS.computeMajor, p.minor = DEVICE_LIMITS.computeMinor;
    p.textureAlignment = 512, p.texturePitchAlignment = 32;
    p.multiProcessorCount = workers;
    p.integrated = 1;                                      // the host's own memory
    p.unifiedAddressing = 1;                               // cudaMemcpyDefault tells device storage from host storage
    p.maxThreadsPerMultiProcessor = p.maxThreadsPerBlock;  // a worker runs one block at a time
    p.sharedMemPerMultiprocessor = DEVICE_LIMITS.sharedBytesPerBlock;
    p.regsPerMultiprocessor = DEVICE_LIMITS.registersPerBlock;
    p.managedMemory = 1;
    p.sharedMemPerBlockOptin = DEVICE_LIMITS.sharedBytesPerBlock;
    p.maxBlocksPerMultiProcessor = 1;  // a worker runs one block at a time
    p.cooperativeLaunch = 1;
    return p;
}

// The attribute's value in a description, or false for one the stand-in does not answer.
bool AttributeOf(const cudaDeviceProp& p, cudaDeviceAttr attribute, int& value) {
    const auto narrow = [](std::size_t bytes) { return static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)); };
    switch (attribute) {
        case cudaDevAttrMaxThreadsPerBlock: value = p.maxThreadsPerBlock; return true;
        case cudaDevAttrMaxBlockDimX: value = p.maxThreadsDim[0]; return true;
        case cudaDevAttrMaxBlockDimY: value = p.maxThreadsDim[1]; return true;
        case cudaDevAttrMaxBlockDimZ: value = p.maxThreadsDim[2]; return true;
        case cudaDevAttrMaxGridDimX: value = p.maxGridSize[0]; return true;
        case cudaDevAttrMaxGridDimY: value = p.maxGridSize[1]; return true;
        case cudaDevAttrMaxGridDimZ: value = p.maxGridSize[2]; return true;
        case cudaDevAttrMaxSharedMemoryPerBlock: value = narrow(p.sharedMemPerBlock); return true;
        case cudaDevAttrTotalConstantMemory: value = narrow(p.totalConstMem); return true;
        case cudaDevAttrWarpSize: value = p.warpSize; return true;
        case cudaDevAttrMaxPitch: value = narrow(p.memPitch); return true;
        case cudaDevAttrMaxRegistersPerBlock: value = p.regsPerBlock; return true;
        case cudaDevAttrClockRate: value = p.clockRate; return true;
        case cudaDevAttrTextureAlignment: value = narrow(p.textureAlignment); return true;
        case cudaDevAttrGpuOverlap: value = p.deviceOverlap; return true;
        case cudaDevAttrMultiProcessorCount: value = p.multiProcessorCount; return true;
        case cudaDevAttrKernelExecTimeout: value = p.kernelExecTimeoutEnabled; return true;
        case cudaDevAttrIntegrated: value = p.integrated; return true;
        case cudaDevAttrCanMapHostMemory: value = p.canMapHostMemory; return true;
        case cudaDevAttrComputeMode: value = p.computeMode; return true;
        case cudaDevAttrConcurrentKernels: value = p.concurrentKernels; return true;
        case cudaDevAttrEccEnabled: value = p.ECCEnabled; return true;
        case cudaDevAttrPciBusId: value = p.pciBusID; return true;
        case cudaDevAttrPciDeviceId: value = p.pciDeviceID; return true;
        case cudaDevAttrMemoryClockRate: value = p.memoryClockRate; return true;
        case cudaDevAttrGlobalMemoryBusWidth: value = p.memoryBusWidth; return true;
        case cudaDevAttrL2CacheSize: value = p.l2CacheSize; return true;
        case cudaDevAttrMaxThreadsPerMultiProcessor: value = p.maxThreadsPerMultiProcessor; return true;
        case cudaDevAttrAsyncEngineCount: value = p.asyncEngineCount; return true;
        case cudaDevAttrUnifiedAddressing: value = p.unifiedAddressing; return true;
        case cudaDevAttrPciDomainId: value = p.pciDomainID; return true;
        case cudaDevAttrComputeCapabilityMajor: value = p.major; return true;
        case cudaDevAttrComputeCapabilityMinor: value = p.minor; return true;
        case cudaDevAttrMaxSharedMemoryPerMultiprocessor: value = narrow(p.sharedMemPerMultiprocessor); return true;
        case cudaDevAttrMaxRegistersPerMultiprocessor: value = p.regsPerMultiprocessor; return true;
        case cudaDevAttrManagedMemory: value = p.managedMemory; return true;
        case cudaDevAttrIsMultiGpuBoard: value = p.isMultiGpuBoard; return true;
        case cudaDevAttrMaxSharedMemoryPerBlockOptin: value = narrow(p.sharedMemPerBlockOptin); return true;
        case cudaDevAttrCooperativeLaunch: value = p.cooperativeLaunch; return true;
        case cudaDevAttrMaxBlocksPerMultiprocessor: value = p.maxBlocksPerMultiProcessor; return true;
    }
    return false;
}

// Whether a block of this many threads and bytes of dynamic shared memory can run.
bool Fits(long long threads, std::size_t dynamicSharedBytes) {
    const std::size_t staticBytes = host_stand_in::StaticSharedBytes();
    const std::size_t sharedBytes = DEVICE_LIMITS.sharedBytesPerBlock;
    return threads > 0 && threads <= DEVICE_LIMITS.threadsPerBlock && staticBytes <= sharedBytes &&
           dynamicSharedBytes <= sharedBytes - staticBytes;
}

}  // namespace

cudaError_t cudaGetDevice(int* device) {
    if (device == nullptr) return RecordError(cudaErrorInvalidValue);
    *device = host_stand_in::RuntimeState::ThisThread().device;
    return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
    if (!IsDevice(device)) return RecordError(cudaErrorInvalidDevice);
    host_stand_in::RuntimeState::ThisThread().device = device;
    return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* properties, int device) {
    if (properties == nullptr) return RecordError(cudaErrorInvalidValue);
    if (!IsDevice(device)) return RecordError(cudaErrorInvalidDevice);
    *properties = Describe();
    return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attribute, int device) {
    if (value == nullptr) return RecordError(cudaErrorInvalidValue);
    if (!IsDevice(device)) return RecordError(cudaErrorInvalidDevice);
    return AttributeOf(Describe(), attribute, *value) ? cudaSuccess : RecordError(cudaErrorInvalidValue);
}

long long int clock64() {
    // The processor's rate, read once: the file is slow to read, and the rate a launch uses must not change.
    static const double cyclesPerNanosecond = ClockKilohertz() > 0 ? ClockKilohertz() / 1e6 : 1.0;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<long long int>(double(std::chrono::nanoseconds(now).count()) * cyclesPerNanosecond);
}

cudaError_t cudaMemGetInfo(std::size_t* freeBytes, std::size_t* totalBytes) {
    if (freeBytes == nullptr || totalBytes == nullptr) return RecordError(cudaErrorInvalidValue);
    const std::size_t total = GlobalBytes(), inUse = host_stand_in::BytesInUse();
    *totalBytes = total;
    *freeBytes = total > inUse ? total - inUse : 0;
    return cudaSuccess;
}

cudaError_t cudaFuncSetAttribute(const void* kernel, cudaFuncAttribute attribute, int value) {
    if (kernel == nullptr) return RecordError(cudaErrorInvalidDeviceFunction);
    switch (attribute) {
        case cudaFuncAttributeMaxDynamicSharedMemorySize:
            return value >= 0 && Fits(1, std::size_t(value)) ? cudaSuccess : RecordError(cudaErrorInvalidValue);
        case cudaFuncAttributePreferredSharedMemoryCarveout:
            return value >= -1 && value <= 100 ? cudaSuccess : RecordError(cudaErrorInvalidValue);
    }
    return RecordError(cudaErrorInvalidValue);
}

cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* blocks, const void* kernel, int blockSize,
                                                          std::size_t dynamicSharedBytes) {
    if (blocks == nullptr) return RecordError(cudaErrorInvalidValue);
    if (kernel == nullptr) return RecordError(cudaErrorInvalidDeviceFunction);
    *blocks = Fits(blockSize, dynamicSharedBytes) ? 1 : 0;
    return cudaSuccess;
}

std::uint64_t host_stand_in::ResidentBlocks(std::uint64_t threads, std::size_t dynamicSharedBytes) {
    int perMultiprocessor = 0, multiprocessors = 0;
    const int anyKernel = 0;
    cudaOccupancyMaxActiveBlocksPerMultiprocessor(&perMultiprocessor, &anyKernel,
                                                  static_cast<int>(std::min<std::uint64_t>(threads, INT_MAX)),
                                                  dynamicSharedBytes);
    cudaDeviceGetAttribute(&multiprocessors, cudaDevAttrMultiProcessorCount, 0);
    return std::uint64_t(perMultiprocessor) * std::uint64_t(multiprocessors);
}

// The largest block (a whole number of warps, within the limit asked), and one block a worker.
cudaError_t cudaOccupancyMaxPotentialBlockSize(int* minGridSize, int* blockSize, const void* kernel,
                                               std::size_t dynamicSharedBytes, int blockSizeLimit) {
    const auto fixed = [](int, const void* bytes) { return *static_cast<const std::size_t*>(bytes); };
    return cudaOccupancyMaxPotentialBlockSizeOf(minGridSize, blockSize, kernel, fixed, &dynamicSharedBytes,
                                                blockSizeLimit, cudaOccupancyDefault);
}

cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* blocks, const void* kernel, int blockSize,
                                                                   std::size_t dynamicSharedBytes, unsigned int flags) {
    if ((flags & ~cudaOccupancyDisableCachingOverride) != 0) return RecordError(cudaErrorInvalidValue);
    return cudaOccupancyMaxActiveBlocksPerMultiprocessor(blocks, kernel, blockSize, dynamicSharedBytes);
}

cudaError_t cudaOccupancyAvailableDynamicSMemPerBlock(std::size_t* dynamicSharedBytes, const void* kernel, int blocks,
                                                      int blockSize) {
    if (dynamicSharedBytes == nullptr || blocks < 1) return RecordError(cudaErrorInvalidValue);
    if (kernel == nullptr) return RecordError(cudaErrorInvalidDeviceFunction);
    const std::size_t staticBytes = host_stand_in::StaticSharedBytes();
    const bool one = blocks == 1 && Fits(blockSize, 0);
    *dynamicSharedBytes = one ? DEVICE_LIMITS.sharedBytesPerBlock - staticBytes : 0;
    return cudaSuccess;
}

cudaError_t cudaOccupancyMaxPotentialBlockSizeOf(int* minGridSize, int* blockSize, const void* kernel,
                                                 std::size_t (*sharedBytesOf)(int blockSize, const void* context),
                                                 const void* context, int blockSizeLimit, unsigned int flags) {
    if (minGridSize == nullptr || blockSize == nullptr || blockSizeLimit < 0 ||
        (flags & ~cudaOccupancyDisableCachingOverride) != 0) {
        return RecordError(cudaErrorInvalidValue);
    }
    if (kernel == nullptr) return RecordError(cudaErrorInvalidDeviceFunction);
    const int largest = static_cast<int>(DEVICE_LIMITS.threadsPerBlock),
              warp = static_cast<int>(DEVICE_LIMITS.warpSize);
    int size = blockSizeLimit > 0 ? std::min(blockSizeLimit, largest) : largest;
    if (size > warp) size -= size % warp;
    while (size > 0 && !Fits(size, sharedBytesOf(size, context))) size -= size > warp ? warp : 1;
    *blockSize = size;
    *minGridSize = size > 0 ? static_cast<int>(WorkerPool::Shared().ThreadCount()) : 0;
    return cudaSuccess;
}
