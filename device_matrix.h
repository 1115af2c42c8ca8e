// Device twins of host matrices: each operation is one runtime call, checked through the
// caller's DeviceStatus.
#pragma once

#include "device_status.h"
#include "ostrel.h"

// A twin with M's shape and device storage for its values; elements stays null on failure.
Matrix AllocateDeviceMatrix(Matrix M, DeviceStatus& status);

// Copy all of the source's values (the byte count comes from the source record alone).
bool CopyToDeviceMatrix(Matrix Mdevice, Matrix Mhost, DeviceStatus& status);
bool CopyFromDeviceMatrix(Matrix Mhost, Matrix Mdevice, DeviceStatus& status);

// Releases the device storage and clears elements; the shape fields keep their values.
void FreeDeviceMatrix(Matrix* M, DeviceStatus& status);
