// The test run between building the inputs and releasing them.
#include "test_run.h"

#include <cstdio>

#include "convolution.h"
#include "matrix.h"
#include "mismatch_report.h"
#include "ostrel_gold.h"
#include "platform/utility.h"

namespace {

// A float sum of 25 products of values in [-1, 1] strays from the exact sum by far less than
// this, while a wrong tap or a wrong border is caught by it.
constexpr float COMPARE_TOLERANCE = 0.001f;

void DiagnoseFailure(const RunMatrices& m) {
    const uint64_t count = ElementCount(m.output);
    const MismatchSummary summary =
        SummariseMismatches(m.reference.elements, m.output.elements, count, COMPARE_TOLERANCE);
    const std::string line = DescribeMismatches(summary, m.reference.elements, m.output.elements, count,
                                                m.output.width, COMPARE_TOLERANCE);
    std::fflush(stdout);  // the verdict line first, where both streams go to one place
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

bool RunTest(RunMatrices& matrices, const char* outputPath) {
    const DeviceStatus device = ConvolutionOnDevice(matrices.mask, matrices.image, matrices.output);
    if (!device.Ok()) {
        Report(device.Message().c_str());
        return false;
    }

    const Matrix& output = matrices.output;
    matrices.reference = AllocateMatrix(int(output.height), int(output.width), INIT_ZERO);
    if (!HasStorage(matrices.reference)) {
        Report(OUT_OF_HOST_MEMORY);
        return false;
    }
    computeGold(matrices.reference.elements, matrices.mask.elements, matrices.image.elements,
                matrices.image.height, matrices.image.width);

    const auto count = static_cast<unsigned int>(ElementCount(output));
    const bool passed = cutComparefe(matrices.reference.elements, output.elements, count, COMPARE_TOLERANCE) == 1;
    std::printf("Test %s\n", passed ? "PASSED" : "FAILED");
    if (!passed) DiagnoseFailure(matrices);

    if (outputPath != nullptr && !WriteFile(output, outputPath)) {
        Report("Error writing output file");
        return false;
    }
    return true;
}
