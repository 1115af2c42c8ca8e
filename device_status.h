// The one check every device call on the run's path goes through: it keeps the first failure.
#pragma once

#include <string>

#include "platform/device_runtime.h"

class DeviceStatus {
public:
    // Records result as the outcome of the named call; returns whether it succeeded.
    // Only the first failure is kept: later ones are its consequences.
    bool Check(cudaError_t result, const char* call);

    bool Ok() const { return failedCall_ == nullptr; }
    const char* FailedCall() const { return failedCall_; }
    cudaError_t Error() const { return error_; }

    // "Device error in <call>: <the runtime's message>"
    std::string Message() const;

private:
    const char* failedCall_ = nullptr;
    cudaError_t error_ = cudaSuccess;
};
