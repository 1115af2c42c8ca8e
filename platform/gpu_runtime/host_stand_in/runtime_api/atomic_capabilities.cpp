// The atomic operations the one device performs natively on the host's memory, and between peers.
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;

constexpr unsigned int SIGNED = cudaAtomicCapabilitySigned, UNSIGNED = cudaAtomicCapabilityUnsigned,
                       REDUCTION = cudaAtomicCapabilityReduction, SCALAR32 = cudaAtomicCapabilityScalar32,
                       SCALAR64 = cudaAtomicCapabilityScalar64;
constexpr unsigned int INTEGERS = SIGNED | UNSIGNED | SCALAR32 | SCALAR64;

// By operation, in the runtime's order: what device code's atomic functions take.
constexpr unsigned int NATIVE[] = {
    INTEGERS | REDUCTION,             // atomicAdd on int, unsigned int, unsigned long long
    INTEGERS | REDUCTION,             // atomicMin on int, unsigned int, long long, unsigned long long
    INTEGERS | REDUCTION,             // atomicMax, likewise
    UNSIGNED | SCALAR32 | REDUCTION,  // atomicInc on unsigned int
    UNSIGNED | SCALAR32 | REDUCTION,  // atomicDec on unsigned int
    INTEGERS | REDUCTION,             // atomicAnd on int, unsigned int, unsigned long long
    INTEGERS | REDUCTION,             // atomicOr, likewise
    INTEGERS | REDUCTION,             // atomicXor, likewise
    INTEGERS,                         // atomicExch on int, unsigned int, unsigned long long (and float)
    INTEGERS,                         // atomicCAS on int, unsigned int, unsigned long long
    SCALAR32 | SCALAR64 | REDUCTION,  // atomicAdd on float and double
    0,                                // no atomicMin on floating point
    0,                                // nor atomicMax
};
constexpr int OPERATIONS = sizeof NATIVE / sizeof NATIVE[0];

bool Known(cudaAtomicOperation operation) { return operation >= 0 && operation < OPERATIONS; }

// The runtime's checks of the arrays, before the devices'.
bool ValidQuery(const unsigned int* capabilities, const cudaAtomicOperation* operations, unsigned int count) {
    if (capabilities == nullptr || operations == nullptr || count == 0) return false;
    for (unsigned int i = 0; i < count; ++i) {
        if (!Known(operations[i])) return false;
    }
    return true;
}

}  // namespace

cudaError_t cudaDeviceGetHostAtomicCapabilities(unsigned int* capabilities, const cudaAtomicOperation* operations,
                                                unsigned int count, int device) {
    if (!ValidQuery(capabilities, operations, count)) return RecordError(cudaErrorInvalidValue);
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    for (unsigned int i = 0; i < count; ++i) capabilities[i] = NATIVE[operations[i]];
    return cudaSuccess;
}

cudaError_t cudaDeviceGetP2PAtomicCapabilities(unsigned int* capabilities, const cudaAtomicOperation* operations,
                                               unsigned int count, int /*sourceDevice*/, int /*destinationDevice*/) {
    if (!ValidQuery(capabilities, operations, count)) return RecordError(cudaErrorInvalidValue);
    return RecordError(cudaErrorInvalidDevice);
}
