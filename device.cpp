// The device call check and the device twins: allocation, the two copies and release.
#include "device.h"

namespace {

std::size_t ByteCount(const Matrix& m) { return ElementCount(m) * sizeof(float); }

}  // namespace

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

Matrix AllocateDeviceMatrix(Matrix M, DeviceStatus& status) {
    Matrix twin = M;
    twin.elements = nullptr;
    void* storage = nullptr;
    if (status.Check(cudaMalloc(&storage, ByteCount(M)), "cudaMalloc")) {
        twin.elements = static_cast<float*>(storage);
    }
    return twin;
}

bool CopyToDeviceMatrix(Matrix Mdevice, Matrix Mhost, DeviceStatus& status) {
    return status.Check(cudaMemcpy(Mdevice.elements, Mhost.elements, ByteCount(Mhost), cudaMemcpyHostToDevice),
                        "cudaMemcpy");
}

bool CopyFromDeviceMatrix(Matrix Mhost, Matrix Mdevice, DeviceStatus& status) {
    return status.Check(cudaMemcpy(Mhost.elements, Mdevice.elements, ByteCount(Mdevice), cudaMemcpyDeviceToHost),
                        "cudaMemcpy");
}

void FreeDeviceMatrix(Matrix* M, DeviceStatus& status) {
    status.Check(cudaFree(M->elements), "cudaFree");
    M->elements = nullptr;
}
