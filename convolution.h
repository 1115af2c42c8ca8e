// The convolution on the device: stage the matrices, launch the kernel, bring the result back.
#pragma once

#include "device.h"
#include "ostrel.h"

// Puts the convolution of image by mask into output's host storage (output has the image's
// shape; its old values do not matter). The mask's and the image's values are not changed,
// and no device storage outlives the call. The status names the first device call that
// failed; after a failure output's values are unspecified.
DeviceStatus ConvolutionOnDevice(Matrix mask, Matrix image, Matrix output);
