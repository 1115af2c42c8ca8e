// Every code of the runtime's cudaError_t, with its value, its name and the runtime's message,
// in one list from which the enumeration, cudaGetErrorName and cudaGetErrorString are all made.
// Private: reached through platform/gpu_runtime/host_stand_in/host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/error_codes.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

// OSTREL_ERROR_CODE(name, value, message) for each code, in the order of their values.
#define OSTREL_ERROR_CODES(OSTREL_ERROR_CODE)                                                                          \
    OSTREL_ERROR_CODE(cudaSuccess, 0, "no error")                                                                      \
    OSTREL_ERROR_CODE(cudaErrorInvalidValue, 1, "invalid argument")                                                    \
    OSTREL_ERROR_CODE(cudaErrorMemoryAllocation, 2, "out of memory")                                                   \
    OSTREL_ERROR_CODE(cudaErrorInitializationError, 3, "initialization error")                                         \
    OSTREL_ERROR_CODE(cudaErrorCudartUnloading, 4, "driver shutting down")                                             \
    OSTREL_ERROR_CODE(cudaErrorProfilerDisabled, 5, "profiler disabled while using external profiling tool")           \
    OSTREL_ERROR_CODE(cudaErrorProfilerNotInitialized, 6, "profiler not initialized: call cudaProfilerInitialize()")   \
    OSTREL_ERROR_CODE(cudaErrorProfilerAlreadyStarted, 7, "profiler already started")                                  \
    OSTREL_ERROR_CODE(cudaErrorProfilerAlreadyStopped, 8, "profiler already stopped")                                  \
    OSTREL_ERROR_CODE(cudaErrorInvalidConfiguration, 9, "invalid configuration argument")                              \
    OSTREL_ERROR_CODE(cudaErrorInvalidPitchValue, 12, "invalid pitch argument")                                        \
    OSTREL_ERROR_CODE(cudaErrorInvalidSymbol, 13, "invalid device symbol")                                             \
    OSTREL_ERROR_CODE(cudaErrorInvalidHostPointer, 16, "invalid host pointer")                                         \
    OSTREL_ERROR_CODE(cudaErrorInvalidDevicePointer, 17, "invalid device pointer")                                     \
    OSTREL_ERROR_CODE(cudaErrorInvalidTexture, 18, "invalid texture reference")                                        \
    OSTREL_ERROR_CODE(cudaErrorInvalidTextureBinding, 19, "texture is not bound to a pointer")                         \
    OSTREL_ERROR_CODE(cudaErrorInvalidChannelDescriptor, 20, "invalid channel descriptor")                             \
    OSTREL_ERROR_CODE(cudaErrorInvalidMemcpyDirection, 21, "invalid copy direction for memcpy")                        \
    OSTREL_ERROR_CODE(cudaErrorAddressOfConstant, 22, "invalid address of constant")                                   \
    OSTREL_ERROR_CODE(cudaErrorTextureFetchFailed, 23, "fetch from texture failed")                                    \
    OSTREL_ERROR_CODE(cudaErrorTextureNotBound, 24, "cannot fetch from a texture that is not bound")                   \
    OSTREL_ERROR_CODE(cudaErrorSynchronizationError, 25, "incorrect use of __syncthreads()")                           \
    OSTREL_ERROR_CODE(cudaErrorInvalidFilterSetting, 26, "linear filtering not supported for non-float type")          \
    OSTREL_ERROR_CODE(cudaErrorInvalidNormSetting, 27,                                                                 \
                      "read as normalized float not supported for 32-bit non float type")                              \
    OSTREL_ERROR_CODE(cudaErrorMixedDeviceExecution, 28,                                                               \
                      "device emulation mode and device execution mode cannot be mixed")                               \
    OSTREL_ERROR_CODE(cudaErrorNotYetImplemented, 31, "function not yet implemented")                                  \
    OSTREL_ERROR_CODE(cudaErrorMemoryValueTooLarge, 32, "memory size or pointer value too large to fit in 32 bit")     \
    OSTREL_ERROR_CODE(cudaErrorStubLibrary, 34, "CUDA driver is a stub library")                                       \
    OSTREL_ERROR_CODE(cudaErrorInsufficientDriver, 35, "CUDA driver version is insufficient for CUDA runtime version") \
    OSTREL_ERROR_CODE(cudaErrorCallRequiresNewerDriver, 36, "API call is not supported in the installed CUDA driver")  \
    OSTREL_ERROR_CODE(cudaErrorInvalidSurface, 37, "invalid surface reference")                                        \
    OSTREL_ERROR_CODE(cudaErrorDuplicateVariableName, 43, "duplicate global variable looked up by string name")        \
    OSTREL_ERROR_CODE(cudaErrorDuplicateTextureName, 44, "duplicate texture looked up by string name")                 \
    OSTREL_ERROR_CODE(cudaErrorDuplicateSurfaceName, 45, "duplicate surface looked up by string name")                 \
    OSTREL_ERROR_CODE(cudaErrorDevicesUnavailable, 46, "CUDA-capable device(s) is/are busy or unavailable")            \
    OSTREL_ERROR_CODE(cudaErrorIncompatibleDriverContext, 49, "incompatible driver context")                           \
    OSTREL_ERROR_CODE(cudaErrorMissingConfiguration, 52, "__global__ function call is not configured")                 \
    OSTREL_ERROR_CODE(cudaErrorPriorLaunchFailure, 53, "unspecified launch failure in prior launch")                   \
    OSTREL_ERROR_CODE(cudaErrorLaunchMaxDepthExceeded, 65, "launch would exceed maximum depth of nested launches")     \
    OSTREL_ERROR_CODE(                                                                                                 \
        cudaErrorLaunchFileScopedTex, 66,                                                                              \
        "launch failed because kernel uses unsupported, file-scoped textures (texture objects are supported)")         \
    OSTREL_ERROR_CODE(                                                                                                 \
        cudaErrorLaunchFileScopedSurf, 67,                                                                             \
        "launch failed because kernel uses unsupported, file-scoped surfaces (surface objects are supported)")         \
    OSTREL_ERROR_CODE(cudaErrorSyncDepthExceeded, 68,                                                                  \
                      "cudaDeviceSynchronize failed because caller's grid depth exceeds cudaLimitDevRuntimeSyncDepth") \
    OSTREL_ERROR_CODE(cudaErrorLaunchPendingCountExceeded, 69,                                                         \
                      "launch failed because launch would exceed cudaLimitDevRuntimePendingLaunchCount")               \
    OSTREL_ERROR_CODE(cudaErrorInvalidDeviceFunction, 98, "invalid device function")                                   \
    OSTREL_ERROR_CODE(cudaErrorNoDevice, 100, "no CUDA-capable device is detected")                                    \
    OSTREL_ERROR_CODE(cudaErrorInvalidDevice, 101, "invalid device ordinal")                                           \
    OSTREL_ERROR_CODE(cudaErrorDeviceNotLicensed, 102, "device doesn't have valid Grid license")                       \
    OSTREL_ERROR_CODE(cudaErrorSoftwareValidityNotEstablished, 103, "integrity checks failed")                         \
    OSTREL_ERROR_CODE(cudaErrorStartupFailure, 127, "startup failure in cuda runtime")                                 \
    OSTREL_ERROR_CODE(cudaErrorInvalidKernelImage, 200, "device kernel image is invalid")                              \
    OSTREL_ERROR_CODE(cudaErrorDeviceUninitialized, 201, "invalid device context")                                     \
    OSTREL_ERROR_CODE(cudaErrorMapBufferObjectFailed, 205, "mapping of buffer object failed")                          \
    OSTREL_ERROR_CODE(cudaErrorUnmapBufferObjectFailed, 206, "unmapping of buffer object failed")                      \
    OSTREL_ERROR_CODE(cudaErrorArrayIsMapped, 207, "array is mapped")                                                  \
    OSTREL_ERROR_CODE(cudaErrorAlreadyMapped, 208, "resource already mapped")                                          \
    OSTREL_ERROR_CODE(cudaErrorNoKernelImageForDevice, 209,                                                            \
                      "no kernel image is available for execution on the device")                                      \
    OSTREL_ERROR_CODE(cudaErrorAlreadyAcquired, 210, "resource already acquired")                                      \
    OSTREL_ERROR_CODE(cudaErrorNotMapped, 211, "resource not mapped")                                                  \
    OSTREL_ERROR_CODE(cudaErrorNotMappedAsArray, 212, "resource not mapped as array")                                  \
    OSTREL_ERROR_CODE(cudaErrorNotMappedAsPointer, 213, "resource not mapped as pointer")                              \
    OSTREL_ERROR_CODE(cudaErrorECCUncorrectable, 214, "uncorrectable ECC error encountered")                           \
    OSTREL_ERROR_CODE(cudaErrorUnsupportedLimit, 215, "limit is not supported on this architecture")                   \
    OSTREL_ERROR_CODE(cudaErrorDeviceAlreadyInUse, 216,                                                                \
                      "exclusive-thread device already in use by a different thread")                                  \
    OSTREL_ERROR_CODE(cudaErrorPeerAccessUnsupported, 217, "peer access is not supported between these two devices")   \
    OSTREL_ERROR_CODE(cudaErrorInvalidPtx, 218, "a PTX JIT compilation failed")                                        \
    OSTREL_ERROR_CODE(cudaErrorInvalidGraphicsContext, 219, "invalid OpenGL or DirectX context")                       \
    OSTREL_ERROR_CODE(cudaErrorNvlinkUncorrectable, 220, "uncorrectable NVLink error detected during the execution")   \
    OSTREL_ERROR_CODE(cudaErrorJitCompilerNotFound, 221, "PTX JIT compiler library not found")                         \
    OSTREL_ERROR_CODE(cudaErrorUnsupportedPtxVersion, 222,                                                             \
                      "the provided PTX was compiled with an unsupported toolchain.")                                  \
    OSTREL_ERROR_CODE(cudaErrorJitCompilationDisabled, 223, "PTX JIT compilation was disabled")                        \
    OSTREL_ERROR_CODE(cudaErrorUnsupportedExecAffinity, 224,                                                           \
                      "the provided execution affinity is not supported by the device")                                \
    OSTREL_ERROR_CODE(cudaErrorUnsupportedDevSideSync, 225,                                                            \
                      "the provided PTX contains unsupported call to cudaDeviceSynchronize")                           \
    OSTREL_ERROR_CODE(                                                                                                 \
        cudaErrorContained, 226,                                                                                       \
        "an exception occurred on the device that is now contained by the GPU's error containment capability")         \
    OSTREL_ERROR_CODE(cudaErrorInvalidSource, 300, "device kernel image is invalid")                                   \
    OSTREL_ERROR_CODE(cudaErrorFileNotFound, 301, "file not found")                                                    \
    OSTREL_ERROR_CODE(cudaErrorSharedObjectSymbolNotFound, 302, "shared object symbol not found")                      \
    OSTREL_ERROR_CODE(cudaErrorSharedObjectInitFailed, 303, "shared object initialization failed")                     \
    OSTREL_ERROR_CODE(cudaErrorOperatingSystem, 304, "OS call failed or operation not supported on this OS")           \
    OSTREL_ERROR_CODE(cudaErrorInvalidResourceHandle, 400, "invalid resource handle")                                  \
    OSTREL_ERROR_CODE(cudaErrorIllegalState, 401, "the operation cannot be performed in the present state")            \
    OSTREL_ERROR_CODE(cudaErrorLossyQuery, 402, "attempted introspection would be semantically lossy")                 \
    OSTREL_ERROR_CODE(cudaErrorSymbolNotFound, 500, "named symbol not found")                                          \
    OSTREL_ERROR_CODE(cudaErrorNotReady, 600, "device not ready")                                                      \
    OSTREL_ERROR_CODE(cudaErrorIllegalAddress, 700, "an illegal memory access was encountered")                        \
    OSTREL_ERROR_CODE(cudaErrorLaunchOutOfResources, 701, "too many resources requested for launch")                   \
    OSTREL_ERROR_CODE(cudaErrorLaunchTimeout, 702, "the launch timed out and was terminated")                          \
    OSTREL_ERROR_CODE(cudaErrorLaunchIncompatibleTexturing, 703, "launch uses incompatible texturing mode")            \
    OSTREL_ERROR_CODE(cudaErrorPeerAccessAlreadyEnabled, 704, "peer access is already enabled")                        \
    OSTREL_ERROR_CODE(cudaErrorPeerAccessNotEnabled, 705, "peer access has not been enabled")                          \
    OSTREL_ERROR_CODE(cudaErrorSetOnActiveProcess, 708, "cannot set while device is active in this process")           \
    OSTREL_ERROR_CODE(cudaErrorContextIsDestroyed, 709, "context is destroyed")                                        \
    OSTREL_ERROR_CODE(cudaErrorAssert, 710, "device-side assert triggered")                                            \
    OSTREL_ERROR_CODE(cudaErrorTooManyPeers, 711, "peer mapping resources exhausted")                                  \
    OSTREL_ERROR_CODE(cudaErrorHostMemoryAlreadyRegistered, 712,                                                       \
                      "part or all of the requested memory range is already mapped")                                   \
    OSTREL_ERROR_CODE(cudaErrorHostMemoryNotRegistered, 713,                                                           \
                      "pointer does not correspond to a registered memory region")                                     \
    OSTREL_ERROR_CODE(cudaErrorHardwareStackError, 714, "hardware stack error")                                        \
    OSTREL_ERROR_CODE(cudaErrorIllegalInstruction, 715, "an illegal instruction was encountered")                      \
    OSTREL_ERROR_CODE(cudaErrorMisalignedAddress, 716, "misaligned address")                                           \
    OSTREL_ERROR_CODE(cudaErrorInvalidAddressSpace, 717, "operation not supported on global/shared address space")     \
    OSTREL_ERROR_CODE(cudaErrorInvalidPc, 718, "invalid program counter")                                              \
    OSTREL_ERROR_CODE(cudaErrorLaunchFailure, 719, "unspecified launch failure")                                       \
    OSTREL_ERROR_CODE(cudaErrorCooperativeLaunchTooLarge, 720, "too many blocks in cooperative launch")                \
    OSTREL_ERROR_CODE(cudaErrorTensorMemoryLeak, 721, "tensor memory not completely freed")                            \
    OSTREL_ERROR_CODE(cudaErrorNotPermitted, 800, "operation not permitted")                                           \
    OSTREL_ERROR_CODE(cudaErrorNotSupported, 801, "operation not supported")                                           \
    OSTREL_ERROR_CODE(cudaErrorSystemNotReady, 802, "system not yet initialized")                                      \
    OSTREL_ERROR_CODE(cudaErrorSystemDriverMismatch, 803,                                                              \
                      "system has unsupported display driver / cuda driver combination")                               \
    OSTREL_ERROR_CODE(cudaErrorCompatNotSupportedOnDevice, 804,                                                        \
                      "forward compatibility was attempted on non supported HW")                                       \
    OSTREL_ERROR_CODE(cudaErrorMpsConnectionFailed, 805,                                                               \
                      "MPS client failed to connect to the MPS control daemon or the MPS server")                      \
    OSTREL_ERROR_CODE(cudaErrorMpsRpcFailure, 806,                                                                     \
                      "the remote procedural call between the MPS server and the MPS client failed")                   \
    OSTREL_ERROR_CODE(cudaErrorMpsServerNotReady, 807, "MPS server is not ready to accept new MPS client requests")    \
    OSTREL_ERROR_CODE(cudaErrorMpsMaxClientsReached, 808,                                                              \
                      "the hardware resources required to create MPS client have been exhausted")                      \
    OSTREL_ERROR_CODE(cudaErrorMpsMaxConnectionsReached, 809,                                                          \
                      "the hardware resources required to support device connections have been exhausted")             \
    OSTREL_ERROR_CODE(cudaErrorMpsClientTerminated, 810, "the MPS client has been terminated by the server")           \
    OSTREL_ERROR_CODE(                                                                                                 \
        cudaErrorCdpNotSupported, 811,                                                                                 \
        "is using CUDA Dynamic Parallelism, but the current configuration, like MPS, does not support it")             \
    OSTREL_ERROR_CODE(cudaErrorCdpVersionMismatch, 812,                                                                \
                      "unsupported interaction between different versions of CUDA Dynamic Parallelism")                \
    OSTREL_ERROR_CODE(cudaErrorStreamCaptureUnsupported, 900, "operation not permitted when stream is capturing")      \
    OSTREL_ERROR_CODE(cudaErrorStreamCaptureInvalidated, 901,                                                          \
                      "operation failed due to a previous error during capture")                                       \
    OSTREL_ERROR_CODE(cudaErrorStreamCaptureMerge, 902,                                                                \
                      "operation would result in a merge of separate capture sequences")                               \
    OSTREL_ERROR_CODE(cudaErrorStreamCaptureUnmatched, 903, "capture was not ended in the same stream as it began")    \
    OSTREL_ERROR_CODE(cudaErrorStreamCaptureUnjoined, 904, "capturing stream has unjoined work")                       \
    OSTREL_ERROR_CODE(cudaErrorStreamCaptureIsolation, 905, "dependency created on uncaptured work in another stream") \
    OSTREL_ERROR_CODE(cudaErrorStreamCaptureImplicit, 906,                                                             \
                      "operation would make the legacy stream depend on a capturing blocking stream")                  \
    OSTREL_ERROR_CODE(cudaErrorCapturedEvent, 907,                                                                     \
                      "operation not permitted on an event last recorded in a capturing stream")                       \
    OSTREL_ERROR_CODE(cudaErrorStreamCaptureWrongThread, 908,                                                          \
                      "attempt to terminate a thread-local capture sequence from another thread")                      \
    OSTREL_ERROR_CODE(cudaErrorTimeout, 909, "wait operation timed out")                                               \
    OSTREL_ERROR_CODE(cudaErrorGraphExecUpdateFailure, 910,                                                            \
                      "the graph update was not performed because it included changes which violated constraints "     \
                      "specific to instantiated graph update")                                                         \
    OSTREL_ERROR_CODE(cudaErrorExternalDevice, 911, "an async error has occured in external entity outside of CUDA")   \
    OSTREL_ERROR_CODE(cudaErrorInvalidClusterSize, 912,                                                                \
                      "a kernel launch error has occurred due to cluster misconfiguration")                            \
    OSTREL_ERROR_CODE(cudaErrorFunctionNotLoaded, 913,                                                                 \
                      "the function handle is not loaded when calling an API that requires a loaded function")         \
    OSTREL_ERROR_CODE(cudaErrorInvalidResourceType, 914,                                                               \
                      "one or more resources passed in are not valid resource types for the operation")                \
    OSTREL_ERROR_CODE(cudaErrorInvalidResourceConfiguration, 915,                                                      \
                      "one or more resources are insufficient or non-applicable for the operation")                    \
    OSTREL_ERROR_CODE(cudaErrorUnknown, 999, "unknown error")

// An enumerator's name cannot stand in parentheses.
#define OSTREL_ERROR_ENUMERATOR(name, value, message) name = value,  // NOLINT(bugprone-macro-parentheses)
enum cudaError : int { OSTREL_ERROR_CODES(OSTREL_ERROR_ENUMERATOR) };
#undef OSTREL_ERROR_ENUMERATOR
using cudaError_t = cudaError;

// The runtime's message for a code ("invalid argument"); "unrecognized error code" for a value
// that is none.
extern "C" const char* cudaGetErrorString(cudaError_t error);
// The code's own name ("cudaErrorInvalidValue"), which CHECK macros print beside the message;
// "unrecognized error code" for a value that is none.
extern "C" const char* cudaGetErrorName(cudaError_t error);
