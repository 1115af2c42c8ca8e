// The matrices of one run, from their construction to their release.
#pragma once

#include "ostrel.h"

struct RunMatrices {
    Matrix mask{};
    Matrix image{};
    Matrix output{};
    Matrix reference{};  // made by the test run
};

// Releases the mask, the image, the output and the reference, in this order.
void ReleaseMatrices(RunMatrices& matrices);

// Prints one line of the run's own on standard output.
void Report(const char* line);

inline constexpr const char* OUT_OF_HOST_MEMORY = "Out of host memory";
