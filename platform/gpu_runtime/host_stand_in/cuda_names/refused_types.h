// The types and constants that code of a refused feature declares before its first refused call
// (interprocess sharing, external memory and semaphores, libraries and kernel handles, graphics
// interoperability), declared with the runtime's names and fields so that the call's refusal is
// the first error the build gives, not an unknown type. Nothing here is used by the stand-in.
// Private: reached through platform/gpu_runtime/host_stand_in/host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/cuda_names/refused_types.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

// NOLINTBEGIN(cppcoreguidelines-macro-usage)
// Interprocess sharing: the handles a process passes to another.
#define CUDA_IPC_HANDLE_SIZE 64
#define cudaIpcMemLazyEnablePeerAccess 0x01
// NOLINTEND(cppcoreguidelines-macro-usage)
struct cudaIpcEventHandle_st {
    char reserved[CUDA_IPC_HANDLE_SIZE];
};
using cudaIpcEventHandle_t = cudaIpcEventHandle_st;
struct cudaIpcMemHandle_st {
    char reserved[CUDA_IPC_HANDLE_SIZE];
};
using cudaIpcMemHandle_t = cudaIpcMemHandle_st;

// External memory and semaphores, from other APIs (Vulkan, Direct3D, NvSci).
struct CUexternalMemory_st;
using cudaExternalMemory_t = CUexternalMemory_st*;
struct CUexternalSemaphore_st;
using cudaExternalSemaphore_t = CUexternalSemaphore_st*;
enum cudaExternalMemoryHandleType : int {
    cudaExternalMemoryHandleTypeOpaqueFd = 1,
    cudaExternalMemoryHandleTypeOpaqueWin32 = 2,
    cudaExternalMemoryHandleTypeOpaqueWin32Kmt = 3,
    cudaExternalMemoryHandleTypeD3D12Heap = 4,
    cudaExternalMemoryHandleTypeD3D12Resource = 5,
    cudaExternalMemoryHandleTypeD3D11Resource = 6,
    cudaExternalMemoryHandleTypeD3D11ResourceKmt = 7,
    cudaExternalMemoryHandleTypeNvSciBuf = 8,
};
enum cudaExternalSemaphoreHandleType : int {
    cudaExternalSemaphoreHandleTypeOpaqueFd = 1,
    cudaExternalSemaphoreHandleTypeOpaqueWin32 = 2,
    cudaExternalSemaphoreHandleTypeOpaqueWin32Kmt = 3,
    cudaExternalSemaphoreHandleTypeD3D12Fence = 4,
    cudaExternalSemaphoreHandleTypeD3D11Fence = 5,
    cudaExternalSemaphoreHandleTypeNvSciSync = 6,
    cudaExternalSemaphoreHandleTypeKeyedMutex = 7,
    cudaExternalSemaphoreHandleTypeKeyedMutexKmt = 8,
    cudaExternalSemaphoreHandleTypeTimelineSemaphoreFd = 9,
    cudaExternalSemaphoreHandleTypeTimelineSemaphoreWin32 = 10,
};
inline constexpr unsigned int cudaExternalMemoryDedicated = 0x1, cudaExternalSemaphoreSignalSkipNvSciBufMemSync = 0x01,
                              cudaExternalSemaphoreWaitSkipNvSciBufMemSync = 0x02;
struct cudaExternalMemoryHandleDesc {
    cudaExternalMemoryHandleType type;
    union {
        int fd;
        struct {
            void* handle;
            const void* name;
        } win32;
        const void* nvSciBufObject;
    } handle;
    unsigned long long size;
    unsigned int flags;
    unsigned int reserved[16];
};
struct cudaExternalMemoryBufferDesc {
    unsigned long long offset;
    unsigned long long size;
    unsigned int flags;
    unsigned int reserved[16];
};
struct cudaExternalSemaphoreHandleDesc {
    cudaExternalSemaphoreHandleType type;
    union {
        int fd;
        struct {
            void* handle;
            const void* name;
        } win32;
        const void* nvSciSyncObj;
    } handle;
    unsigned int flags;
    unsigned int reserved[16];
};
// What a signal and a wait both name: a fence's value, an NvSci fence.
namespace host_stand_in {
struct SemaphoreFence {
    unsigned long long value;
};
union SemaphoreNvSciSync {
    void* fence;
    unsigned long long reserved;
};
}  // namespace host_stand_in
struct cudaExternalSemaphoreSignalParams {
    struct {
        host_stand_in::SemaphoreFence fence;
        host_stand_in::SemaphoreNvSciSync nvSciSync;
        struct {
            unsigned long long key;
        } keyedMutex;
        unsigned int reserved[12];
    } params;
    unsigned int flags;
    unsigned int reserved[16];
};
struct cudaExternalSemaphoreWaitParams {
    struct {
        host_stand_in::SemaphoreFence fence;
        host_stand_in::SemaphoreNvSciSync nvSciSync;
        struct {
            unsigned long long key;
            unsigned int timeoutMs;
        } keyedMutex;
        unsigned int reserved[10];
    } params;
    unsigned int flags;
    unsigned int reserved[16];
};

// Libraries of device code loaded at run time, and their kernels.
struct CUlib_st;
using cudaLibrary_t = CUlib_st*;
struct CUkern_st;
using cudaKernel_t = CUkern_st*;

// A graphics API's resource, registered with the runtime.
struct cudaGraphicsResource;
using cudaGraphicsResource_t = cudaGraphicsResource*;
