// The device calls of a run: the status every call goes through, and the device twins of host
// matrices, each made, filled, read back and released by one checked runtime call.
#pragma once

#include <string>

#include "ostrel.h"
#include "platform/gpu_runtime/gpu_runtime.h"

// Keeps the first failed device call: later failures are its consequences.
class DeviceStatus {
public:
    // Records result as the outcome of the named call; returns whether it succeeded.
    bool Check(cudaError_t result, const char* call);

    bool Ok() const { return failedCall_ == nullptr; }

    // "Device error in <call>: <the runtime's message>"; empty while Ok().
    std::string Message() const;

private:
    const char* failedCall_ = nullptr;
    cudaError_t error_ = cudaSuccess;
};

// A twin with M's shape and device storage for its values; elements stays null on failure.
Matrix AllocateDeviceMatrix(Matrix M, DeviceStatus& status);

// Copy all of the source's values (the byte count comes from the source record alone).
bool CopyToDeviceMatrix(Matrix Mdevice, Matrix Mhost, DeviceStatus& status);
bool CopyFromDeviceMatrix(Matrix Mhost, Matrix Mdevice, DeviceStatus& status);

// Releases the device storage and clears elements; the shape fields keep their values.
void FreeDeviceMatrix(Matrix* M, DeviceStatus& status);
