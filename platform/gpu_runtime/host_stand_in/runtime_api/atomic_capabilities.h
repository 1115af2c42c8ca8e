// Which atomic operations the link between the one device and the host, or between two devices,
// performs natively, under the runtime's names. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/atomic_capabilities.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

enum cudaAtomicOperation : int {
    cudaAtomicOperationIntegerAdd = 0,
    cudaAtomicOperationIntegerMin = 1,
    cudaAtomicOperationIntegerMax = 2,
    cudaAtomicOperationIntegerIncrement = 3,
    cudaAtomicOperationIntegerDecrement = 4,
    cudaAtomicOperationAnd = 5,
    cudaAtomicOperationOr = 6,
    cudaAtomicOperationXOR = 7,
    cudaAtomicOperationExchange = 8,
    cudaAtomicOperationCAS = 9,
    cudaAtomicOperationFloatAdd = 10,
    cudaAtomicOperationFloatMin = 11,
    cudaAtomicOperationFloatMax = 12,
};

// The bits of an answer: the kinds of operand an operation takes natively.
enum cudaAtomicOperationCapability : unsigned int {
    cudaAtomicCapabilitySigned = 1U << 0,
    cudaAtomicCapabilityUnsigned = 1U << 1,
    cudaAtomicCapabilityReduction = 1U << 2,
    cudaAtomicCapabilityScalar32 = 1U << 3,
    cudaAtomicCapabilityScalar64 = 1U << 4,
    cudaAtomicCapabilityScalar128 = 1U << 5,
    cudaAtomicCapabilityVector32x4 = 1U << 6,
};

// The host's memory is the device's and the device's atomics are the host's own, so each
// operation is native on the operands the device's atomic functions take it for (atomicAdd on
// int, unsigned int, unsigned long long, float and double; atomicInc on unsigned int; no
// floating-point minimum). capabilities[i] answers operations[i]; none may be null, count not 0,
// an operation not one of the runtime's (cudaErrorInvalidValue), the device not 0
// (cudaErrorInvalidDevice).
extern "C" cudaError_t cudaDeviceGetHostAtomicCapabilities(unsigned int* capabilities,
                                                           const cudaAtomicOperation* operations, unsigned int count,
                                                           int device);
// Between two devices: on a machine of one there is no pair, and a device is no peer of its own,
// so every pair is cudaErrorInvalidDevice, as the other peer calls answer.
extern "C" cudaError_t cudaDeviceGetP2PAtomicCapabilities(unsigned int* capabilities,
                                                          const cudaAtomicOperation* operations, unsigned int count,
                                                          int sourceDevice, int destinationDevice);
