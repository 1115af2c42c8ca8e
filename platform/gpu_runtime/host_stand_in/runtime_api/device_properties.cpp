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
int ReadClockKilohertz() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        double megahertz = 0;
        if (line.rfind("cpu MHz", 0) == 0 && std::sscanf(line.c_str() + line.find(':') + 1, "%lf", &megahertz) == 1) {
            return static_cast<int>(megahertz * 1000);
        }
    }
    return 0;
}

// Read once: the file is slow to read, every property and attribute query describes the device,
// and clockRate must stay the rate clock64() counts at, as a GPU's does.
int ClockKilohertz() {
    static const int kilohertz = ReadClockKilohertz();
    return kilohertz;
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
    p.textureAlignment = host_stand_in::TEXTURE_ALIGNMENT;
    p.texturePitchAlignment = host_stand_in::TEXTURE_PITCH_ALIGNMENT;
    p.multiProcessorCount = workers;
    // A copy runs on the host thread that issues it, beside the worker pool that runs kernels, so
    // copies on one stream wait for that stream's work only: a copy each way can proceed while a
    // kernel on another stream runs, as on a GPU with two copy engines. Kernels take turns on the
    // pool, so they never run at once (concurrentKernels stays 0).
    p.deviceOverlap = 1;
    p.asyncEngineCount = 2;
    p.integrated = 1;                                      // the host's own memory
    p.unifiedAddressing = 1;                               // cudaMemcpyDefault tells device storage from host storage
    p.maxThreadsPerMultiProcessor = p.maxThreadsPerBlock;  // a worker runs one block at a time
    p.sharedMemPerMultiprocessor = DEVICE_LIMITS.sharedBytesPerBlock;
    p.regsPerMultiprocessor = DEVICE_LIMITS.registersPerBlock;
    p.managedMemory = 1;
    p.sharedMemPerBlockOptin = DEVICE_LIMITS.sharedBytesPerBlock;
    p.maxBlocksPerMultiProcessor = 1;  // a worker runs one block at a time
    p.cooperativeLaunch = 1;
    const host_stand_in::TextureLimits& t = host_stand_in::TEXTURE_LIMITS;
    const auto side = [](std::size_t elements) { return static_cast<int>(std::min<std::size_t>(elements, INT_MAX)); };
    p.maxTexture1D = p.maxSurface1D = side(t.width1D);
    for (int k = 0; k < 2; ++k) {
        p.maxTexture2D[k] = p.maxSurface2D[k] = p.maxTexture2DLinear[k] = side(t.sides2D[k]);
        p.maxTexture2DGather[k] = side(t.sides2D[k]);  // tex2Dgather reads any 2D texture
    }
    p.maxTexture2DLinear[2] = side(t.sides2D[0] * 16);  // the widest element, float4
    for (int k = 0; k < 3; ++k) p.maxTexture3D[k] = p.maxSurface3D[k] = side(t.sides3D[k]);
    p.maxTexture1DLayered[0] = p.maxSurface1DLayered[0] = side(t.layeredWidth1D);
    p.maxTexture1DLayered[1] = p.maxSurface1DLayered[1] = side(t.layers);
    for (int k = 0; k < 2; ++k) p.maxTexture2DLayered[k] = p.maxSurface2DLayered[k] = side(t.layeredSides2D[k]);
    p.maxTexture2DLayered[2] = p.maxSurface2DLayered[2] = side(t.layers);
    p.maxTextureCubemap = p.maxSurfaceCubemap = side(t.cubemapWidth);
    p.maxTextureCubemapLayered[0] = p.maxSurfaceCubemapLayered[0] = side(t.cubemapWidth);
    p.maxTextureCubemapLayered[1] = p.maxSurfaceCubemapLayered[1] = side(t.cubemapLayers);
    p.maxTexture1DMipmap = side(t.mipmapWidth1D);
    for (int k = 0; k < 2; ++k) p.maxTexture2DMipmap[k] = side(t.mipmapSides2D[k]);
    p.surfaceAlignment = 512;
    p.globalL1CacheSupported = p.localL1CacheSupported = 1;
    // The host's memory is the device's: managed memory is there for both at any time, registered
    // memory has one address, atomics are the host's own. Pageable memory the runtime neither made
    // nor registered is none of the device's, as on most GPUs.
    p.concurrentManagedAccess = p.directManagedMemAccessFromHost = p.canUseHostPointerForRegisteredMem = 1;
    p.hostNativeAtomicSupported = p.hostRegisterSupported = p.hostRegisterReadOnlySupported = 1;
    p.memoryPoolsSupported = 1;
    p.memoryPoolSupportedHandleTypes = 0;  // cudaMemHandleTypeNone: no export to other processes
    p.deviceNumaId = p.hostNumaId = -1;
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
        // The sides of arrays and textures a GPU of the capability takes; the alternate 3D
        // sides, which the stand-in's arrays do not offer, are none.
        case cudaDevAttrMaxTexture1DWidth: value = p.maxTexture1D; return true;
        case cudaDevAttrMaxTexture2DWidth: value = p.maxTexture2D[0]; return true;
        case cudaDevAttrMaxTexture2DHeight: value = p.maxTexture2D[1]; return true;
        case cudaDevAttrMaxTexture2DLinearWidth: value = p.maxTexture2DLinear[0]; return true;
        case cudaDevAttrMaxTexture2DLinearHeight: value = p.maxTexture2DLinear[1]; return true;
        case cudaDevAttrMaxTexture2DLinearPitch: value = p.maxTexture2DLinear[2]; return true;
        case cudaDevAttrMaxTexture3DWidth: value = p.maxTexture3D[0]; return true;
        case cudaDevAttrMaxTexture3DHeight: value = p.maxTexture3D[1]; return true;
        case cudaDevAttrMaxTexture3DDepth: value = p.maxTexture3D[2]; return true;
        case cudaDevAttrMaxTexture1DLayeredWidth: value = p.maxTexture1DLayered[0]; return true;
        case cudaDevAttrMaxTexture1DLayeredLayers: value = p.maxTexture1DLayered[1]; return true;
        case cudaDevAttrMaxTexture2DLayeredWidth: value = p.maxTexture2DLayered[0]; return true;
        case cudaDevAttrMaxTexture2DLayeredHeight: value = p.maxTexture2DLayered[1]; return true;
        case cudaDevAttrMaxTexture2DLayeredLayers: value = p.maxTexture2DLayered[2]; return true;
        case cudaDevAttrMaxSurface1DWidth: value = p.maxSurface1D; return true;
        case cudaDevAttrMaxSurface2DWidth: value = p.maxSurface2D[0]; return true;
        case cudaDevAttrMaxSurface2DHeight: value = p.maxSurface2D[1]; return true;
        case cudaDevAttrMaxSurface3DWidth: value = p.maxSurface3D[0]; return true;
        case cudaDevAttrMaxSurface3DHeight: value = p.maxSurface3D[1]; return true;
        case cudaDevAttrMaxSurface3DDepth: value = p.maxSurface3D[2]; return true;
        case cudaDevAttrMaxSurface1DLayeredWidth: value = p.maxSurface1DLayered[0]; return true;
        case cudaDevAttrMaxSurface1DLayeredLayers: value = p.maxSurface1DLayered[1]; return true;
        case cudaDevAttrMaxSurface2DLayeredWidth: value = p.maxSurface2DLayered[0]; return true;
        case cudaDevAttrMaxSurface2DLayeredHeight: value = p.maxSurface2DLayered[1]; return true;
        case cudaDevAttrMaxSurface2DLayeredLayers: value = p.maxSurface2DLayered[2]; return true;
        case cudaDevAttrMaxTexture1DMipmappedWidth: value = p.maxTexture1DMipmap; return true;
        case cudaDevAttrMaxTexture2DMipmappedWidth: value = p.maxTexture2DMipmap[0]; return true;
        case cudaDevAttrMaxTexture2DMipmappedHeight: value = p.maxTexture2DMipmap[1]; return true;
        case cudaDevAttrMaxTexture2DGatherWidth: value = p.maxTexture2DGather[0]; return true;
        case cudaDevAttrMaxTexture2DGatherHeight: value = p.maxTexture2DGather[1]; return true;
        case cudaDevAttrMaxTexture3DWidthAlt: value = p.maxTexture3DAlt[0]; return true;
        case cudaDevAttrMaxTexture3DHeightAlt: value = p.maxTexture3DAlt[1]; return true;
        case cudaDevAttrMaxTexture3DDepthAlt: value = p.maxTexture3DAlt[2]; return true;
        case cudaDevAttrMaxTextureCubemapWidth: value = p.maxTextureCubemap; return true;
        case cudaDevAttrMaxTextureCubemapLayeredWidth: value = p.maxTextureCubemapLayered[0]; return true;
        case cudaDevAttrMaxTextureCubemapLayeredLayers: value = p.maxTextureCubemapLayered[1]; return true;
        case cudaDevAttrMaxSurfaceCubemapWidth: value = p.maxSurfaceCubemap; return true;
        case cudaDevAttrMaxSurfaceCubemapLayeredWidth: value = p.maxSurfaceCubemapLayered[0]; return true;
        case cudaDevAttrMaxSurfaceCubemapLayeredLayers: value = p.maxSurfaceCubemapLayered[1]; return true;
        case cudaDevAttrSurfaceAlignment: value = narrow(p.surfaceAlignment); return true;
        case cudaDevAttrTexturePitchAlignment: value = narrow(p.texturePitchAlignment); return true;
        // What the host's memory is to the device: the same storage, its atomics the host's own.
        case cudaDevAttrTccDriver: value = p.tccDriver; return true;
        case cudaDevAttrStreamPrioritiesSupported: value = p.streamPrioritiesSupported; return true;
        case cudaDevAttrGlobalL1CacheSupported: value = p.globalL1CacheSupported; return true;
        case cudaDevAttrLocalL1CacheSupported: value = p.localL1CacheSupported; return true;
        case cudaDevAttrMultiGpuBoardGroupID: value = p.multiGpuBoardGroupID; return true;
        case cudaDevAttrHostNativeAtomicSupported: value = p.hostNativeAtomicSupported; return true;
        case cudaDevAttrPageableMemoryAccess: value = p.pageableMemoryAccess; return true;
        case cudaDevAttrConcurrentManagedAccess: value = p.concurrentManagedAccess; return true;
        case cudaDevAttrComputePreemptionSupported: value = p.computePreemptionSupported; return true;
        case cudaDevAttrCanUseHostPointerForRegisteredMem: value = p.canUseHostPointerForRegisteredMem; return true;
        case cudaDevAttrDirectManagedMemAccessFromHost: value = p.directManagedMemAccessFromHost; return true;
        case cudaDevAttrPageableMemoryAccessUsesHostPageTables:
            value = p.pageableMemoryAccessUsesHostPageTables;
            return true;
        case cudaDevAttrMaxPersistingL2CacheSize: value = p.persistingL2CacheMaxSize; return true;
        case cudaDevAttrMaxAccessPolicyWindowSize: value = p.accessPolicyMaxWindowSize; return true;
        case cudaDevAttrReservedSharedMemoryPerBlock: value = narrow(p.reservedSharedMemPerBlock); return true;
        case cudaDevAttrSparseCudaArraySupported: value = p.sparseCudaArraySupported; return true;
        case cudaDevAttrHostRegisterSupported: value = p.hostRegisterSupported; return true;
        case cudaDevAttrHostRegisterReadOnlySupported: value = p.hostRegisterReadOnlySupported; return true;
        case cudaDevAttrTimelineSemaphoreInteropSupported: value = p.timelineSemaphoreInteropSupported; return true;
        case cudaDevAttrMemoryPoolsSupported: value = p.memoryPoolsSupported; return true;
        case cudaDevAttrGPUDirectRDMASupported: value = p.gpuDirectRDMASupported; return true;
        case cudaDevAttrGPUDirectRDMAFlushWritesOptions: value = int(p.gpuDirectRDMAFlushWritesOptions); return true;
        case cudaDevAttrGPUDirectRDMAWritesOrdering: value = p.gpuDirectRDMAWritesOrdering; return true;
        case cudaDevAttrMemoryPoolSupportedHandleTypes: value = int(p.memoryPoolSupportedHandleTypes); return true;
        case cudaDevAttrDeferredMappingCudaArraySupported: value = p.deferredMappingCudaArraySupported; return true;
        case cudaDevAttrIpcEventSupport: value = p.ipcEventSupported; return true;
        case cudaDevAttrClusterLaunch: value = p.clusterLaunch; return true;
        // Those no field tells, as a GPU without the feature answers them; no NUMA node is -1.
        case cudaDevAttrCanFlushRemoteWrites:
        case cudaDevAttrD3D12CigSupported:
        case cudaDevAttrVulkanCigSupported:
        case cudaDevAttrHostNumaMemoryPoolsSupported:
        case cudaDevAttrHostMemoryPoolsSupported:
        case cudaDevAttrOnlyPartialHostNativeAtomicSupported: value = 0; return true;
        case cudaDevAttrNumaConfig: value = p.deviceNumaConfig; return true;
        case cudaDevAttrNumaId: value = p.deviceNumaId; return true;
        case cudaDevAttrHostNumaId: value = p.hostNumaId; return true;
        case cudaDevAttrMpsEnabled: value = p.mpsEnabled; return true;
        case cudaDevAttrGpuPciDeviceId: value = int(p.gpuPciDeviceID); return true;
        case cudaDevAttrGpuPciSubsystemId: value = int(p.gpuPciSubsystemID); return true;
        case cudaDevAttrHostNumaMultinodeIpcSupported: value = p.hostNumaMultinodeIpcSupported; return true;
        // One memory domain, the default, as on a GPU before them.
        case cudaDevAttrMemSyncDomainCount: value = 1; return true;
        // A processor's vector units do half as many doubles as floats.
        case cudaDevAttrSingleToDoublePrecisionPerfRatio: value = 2; return true;
        // The widest linear 1D texture, which CUDA 13's properties no longer give.
        case cudaDevAttrMaxTexture1DLinearWidth:
            value = narrow(host_stand_in::TEXTURE_LIMITS.linearWidth1D);
            return true;
        // The runtime's reserved numbers and its list's end name no attribute.
        case cudaDevAttrReserved92:
        case cudaDevAttrReserved93:
        case cudaDevAttrReserved94:
        case cudaDevAttrReserved96:
        case cudaDevAttrReserved122:
        case cudaDevAttrReserved123:
        case cudaDevAttrReserved124:
        case cudaDevAttrReserved127:
        case cudaDevAttrReserved128:
        case cudaDevAttrReserved129:
        case cudaDevAttrReserved132:
        case cudaDevAttrReserved141:
        case cudaDevAttrReserved145:
        case cudaDevAttrMax: return false;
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
