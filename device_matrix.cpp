// Device twins: allocation, the two copies and release, one runtime call each.
#include "device_matrix.h"

namespace {

std::size_t ByteCount(const Matrix& m) { return ElementCount(m) * sizeof(float); }

}  // namespace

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
