// ConvolutionOnDevice: stages the three matrices on the device, launches the kernel file's
// kernel between the uploads and the download, and releases the twins. Every runtime call is
// checked; after the first failure the rest are skipped but the twins are still released.
#include "convolution.h"

#include "ostrel_kernel.h"

namespace {

// A twin of host holding host's values, unless an earlier device call failed.
Matrix StageOnDevice(const Matrix& host, DeviceStatus& status) {
    if (!status.Ok()) return Matrix{host.width, host.height, host.pitch, nullptr};
    const Matrix twin = AllocateDeviceMatrix(host, status);
    if (status.Ok()) CopyToDeviceMatrix(twin, host, status);
    return twin;
}

}  // namespace

DeviceStatus ConvolutionOnDevice(Matrix mask, Matrix image, Matrix output) {
    DeviceStatus status;
    Matrix maskTwin = StageOnDevice(mask, status);
    Matrix imageTwin = StageOnDevice(image, status);
    Matrix outputTwin = StageOnDevice(output, status);

    // An empty image has nothing to compute, and a GPU refuses an empty grid.
    if (status.Ok() && ElementCount(output) > 0) {
        status.Check(LaunchConvolutionKernel(maskTwin, imageTwin, outputTwin), "ConvolutionKernel");
    }
    if (status.Ok()) CopyFromDeviceMatrix(output, outputTwin, status);

    FreeDeviceMatrix(&maskTwin, status);
    FreeDeviceMatrix(&imageTwin, status);
    FreeDeviceMatrix(&outputTwin, status);
    return status;
}
