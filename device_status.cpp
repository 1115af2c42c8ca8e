// The device call check and its message.
#include "device_status.h"

bool DeviceStatus::Check(cudaError_t result, const char* call) {
    if (result == cudaSuccess) return true;
    if (Ok()) {
        failedCall_ = call;
        error_ = result;
    }
    return false;
}

std::string DeviceStatus::Message() const {
    if (Ok()) return {};
    return std::string("Device error in ") + failedCall_ + ": " + cudaGetErrorString(error_);
}
