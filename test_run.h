// The test run: the convolution on the device and on the host, the comparison, the verdict
// line and the output file.
#pragma once

#include "run_matrices.h"

// Prints "Test PASSED" or "Test FAILED" (with a diagnosis on standard error for the latter)
// and writes the device result to outputPath when it is not null. Returns false, with its
// message printed, when the device fails, host storage runs out or the file cannot be written.
bool RunTest(RunMatrices& matrices, const char* outputPath);
