// The run, top to bottom: seed, inputs by mode, the device and host convolutions, the
// comparison and its verdict, the diagnosis of a failure, the output file, the release.
//
// Every draw of the C library's generator is made here, in an order that makes a run
// repeatable: the mask, the width, the height, the image, the output, then the reference.
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "convolution.h"
#include "matrix.h"
#include "ostrel_gold.h"
#include "platform/number_files/comparison.h"
#include "platform/number_files/mismatch_layout.h"
#include "platform/number_files/number_files.h"
#include "platform/support/draws.h"
#include "platform/support/environment_setting.h"

namespace {

// The run's own messages, one line each on standard output.
constexpr const char* VERDICT_FORMAT = "Test %s\n";
constexpr const char* PARAMETER_FILE_ERROR = "Error reading parameter file";
constexpr const char* IMAGE_SIZE_ERROR = "Invalid image size in parameter file";
constexpr const char* MASK_FILE_ERROR = "Error reading mask file";
constexpr const char* IMAGE_FILE_ERROR = "Error reading image file";
constexpr const char* OUT_OF_HOST_MEMORY = "Out of host memory";
constexpr const char* OUTPUT_FILE_ERROR = "Error writing output file";
// ... and a failed device call: "Device error in <call>: <the runtime's message>".

constexpr unsigned int SEED = 2012;
constexpr int MAX_GENERATED_SIDE = 1024;

// A float sum of 25 products of values in [-1, 1] strays from the exact sum by far less than
// this, while a wrong tap or a wrong border is caught by it.
constexpr float COMPARE_TOLERANCE = 0.001f;

// The matrices of one run, from their construction to their release.
struct RunMatrices {
    Matrix mask{};
    Matrix image{};
    Matrix output{};
    Matrix reference{};
};

// The reason the first failed write of standard output gave. By the time the run ends, errno
// holds whatever failed after it (a new output file's "No such file or directory").
int standardOutputError = 0;

void NoteStandardOutput() {
    if (standardOutputError == 0 && std::ferror(stdout)) standardOutputError = errno;
}

void Report(const char* line) {
    std::puts(line);
    NoteStandardOutput();
}

void FlushStandardOutput() {
    std::fflush(stdout);
    NoteStandardOutput();
}

bool Allocated(Matrix& into, int height, int width, int init) {
    into = AllocateMatrix(height, width, init);
    if (HasStorage(into)) return true;
    Report(OUT_OF_HOST_MEMORY);
    return false;
}

bool AllocatedForReading(Matrix& into, int height, int width) {
    into = AllocateForReading(height, width);
    if (HasStorage(into)) return true;
    Report(OUT_OF_HOST_MEMORY);
    return false;
}

// File mode takes argument counts 4 and 5; every other count is random mode.
bool IsFileMode(int argc) { return argc == 4 || argc == 5; }

// The output file: argument 4 in file mode with five words, argument 1 with two, else none.
const char* OutputPath(int argc, char** argv) {
    if (argc == 5) return argv[4];
    if (argc == 2) return argv[1];
    return nullptr;
}

int DrawSide() { return Draw() % MAX_GENERATED_SIDE + 1; }

// Random mode: a random mask, the width and then the height (1 to 1024 each), a random
// image and a zero-filled output.
bool GenerateInputs(RunMatrices& m) {
    if (!Allocated(m.mask, MASK_DIM, MASK_DIM, INIT_RANDOM)) return false;
    // Two statements, so that the width is drawn before the height.
    const int width = DrawSide();
    const int height = DrawSide();
    return Allocated(m.image, height, width, INIT_RANDOM) && Allocated(m.output, height, width, INIT_ZERO);
}

// A shape the matrix record can hold: no negative side, and a byte count within 32 bits.
bool ValidShape(int height, int width) {
    return height >= 0 && width >= 0 && uint64_t(height) * uint64_t(width) < MAX_ELEMENT_COUNT;
}

bool ReadValues(Matrix& matrix, const char* fileName, const char* failure) {
    bool ok = false;
    ReadFile(&matrix, fileName, &ok);
    if (!ok) Report(failure);
    return ok;
}

// File mode: the image's height and width from the parameter file, then the mask's and the
// image's values, each read into storage that only the values touch, so that a file holding
// fewer values than its shape says is refused at the cost of what it holds. Once both are
// good, the draws of the two zero fills the files' values stand for, and the output's zero
// fill: a run draws what it would have drawn filling all three first (no draw feeds a value
// that the files or the run do not overwrite). No draw is made before the files are read.
bool ReadInputs(char** argv, RunMatrices& m) {
    // Two values and no more: the reader stops at a third, so an endless file ends the run too.
    int parameters[2] = {};
    int* storage = parameters;
    unsigned int count = 2;
    if (!cutReadFilei(argv[1], &storage, &count, true)) {
        Report(PARAMETER_FILE_ERROR);
        return false;
    }
    const int height = parameters[0];
    const int width = parameters[1];
    if (!ValidShape(height, width)) {
        Report(IMAGE_SIZE_ERROR);
        return false;
    }
    if (!AllocatedForReading(m.mask, MASK_DIM, MASK_DIM) || !ReadValues(m.mask, argv[2], MASK_FILE_ERROR) ||
        !AllocatedForReading(m.image, height, width) || !ReadValues(m.image, argv[3], IMAGE_FILE_ERROR))
        return false;
    MakeZeroFillDraws(m.mask);
    MakeZeroFillDraws(m.image);
    return Allocated(m.output, height, width, INIT_ZERO);
}

// inf x 0 is NaN: a kernel that multiplies a zero border by an infinite weight computes NaN
// where the reference, which leaves the taps off the image out, has a number.
constexpr const char* ZERO_BORDER_TIMES_NON_FINITE_MASK =
    "with an infinity or a NaN in the mask: a tap that falls off the image must be left out of the sum, not "
    "multiplied by a zero border (inf x 0 is NaN)";

bool HoldsNonFinite(const Matrix& m) {
    for (uint64_t i = 0; i < ElementCount(m); ++i)
        if (!std::isfinite(m.elements[i])) return true;
    return false;
}

// Whether a failed result is checked against the same launch with a block's threads in the
// other order: on by default, OSTREL_ORDER_CHECK=off for a kernel too slow to run twice.
bool OrderCheckWanted() { return ChooseFromEnvironment("OSTREL_ORDER_CHECK", {"on", "off"}, 0) == 0; }

// The same launch run again on the same inputs, with a block's threads in the other order: a
// line when its result differs from the first beyond the tolerance, or it fails, else nothing.
// Our own storage, so the first run's output, and its file, stay as they were.
std::string DescribeOrderDependence(const RunMatrices& m) {
    bool stored = false;
    DeviceStatus status;
    uint64_t differ = 0;
    const char* other = RunInTheOtherThreadOrder([&] {
        Matrix again = AllocateForReading(int(m.output.height), int(m.output.width));
        if (!(stored = HasStorage(again))) return;
        // The output the first launch was given: a zero fill.
        std::fill(again.elements, again.elements + ElementCount(again), 0.0f);
        status = ConvolutionOnDevice(m.mask, m.image, again);
        if (status.Ok())
            for (uint64_t i = 0; i < ElementCount(again); ++i)
                differ += uint64_t(!ValuesAgree(m.output.elements[i], again.elements[i], COMPARE_TOLERANCE));
        FreeMatrix(&again);
    });
    if (other == nullptr || !stored || (status.Ok() && differ == 0)) return "";
    const std::string how =
        status.Ok() ? std::to_string(differ) + " elements differ between the two orders of a block's threads"
                    : std::string("in the ") + other + " order of a block's threads the launch fails (" +
                          status.Message() + ")";
    return "the result depends on the order in which threads run: " + how +
           "; a race between threads, most often a missing barrier (__syncthreads())\n";
}

// On standard error after a failed verdict: how many elements differ and the worst, then where
// they lie, as ranges and as a map, then the first few with their values; last, whether the
// result depends on the order of a block's threads.
void DiagnoseFailure(const RunMatrices& m, bool orderCheck) {
    const uint64_t count = ElementCount(m.output);
    MismatchLayout layout(m.output.height, m.output.width);
    const MismatchSummary summary =
        SummariseMismatches(m.reference.elements, m.output.elements, COMPARE_TOLERANCE, layout);
    const std::string line =
        DescribeMismatches(summary, m.reference.elements, m.output.elements, count, m.output.width, COMPARE_TOLERANCE);
    const std::string values = DescribeMismatchValues(summary, m.reference.elements, m.output.elements, m.output.width);
    FlushStandardOutput();  // the verdict line first, where both streams go to one place
    const bool zeroBorderTimesMask = summary.nanWhereFinite > 0 && HoldsNonFinite(m.mask);
    const std::string where =
        zeroBorderTimesMask ? layout.Describe(ZERO_BORDER_TIMES_NON_FINITE_MASK) : layout.Describe();
    std::fprintf(stderr, "%s\n%s%s", line.c_str(), where.c_str(), values.c_str());
    if (orderCheck) std::fputs(DescribeOrderDependence(m).c_str(), stderr);
}

// The device convolution, the reference, the comparison, the verdict line and the output
// file. False, with its message printed, when the device fails, host storage runs out or the
// file cannot be written.
bool RunTest(RunMatrices& m, const char* outputPath, bool orderCheck) {
    const DeviceStatus device = ConvolutionOnDevice(m.mask, m.image, m.output);
    if (!device.Ok()) {
        Report(device.Message().c_str());
        return false;
    }

    // The reference's zero fill makes the run's last draws.
    if (!Allocated(m.reference, int(m.output.height), int(m.output.width), INIT_ZERO)) return false;
    computeGold(m.reference.elements, m.mask.elements, m.image.elements, m.image.height, m.image.width);

    const auto count = static_cast<unsigned int>(ElementCount(m.output));
    const bool passed = cutComparefe(m.reference.elements, m.output.elements, count, COMPARE_TOLERANCE) == 1;
    std::printf(VERDICT_FORMAT, passed ? "PASSED" : "FAILED");
    NoteStandardOutput();
    if (!passed) DiagnoseFailure(m, orderCheck);

    FlushStandardOutput();  // the verdict is out before the file is written, wherever both go
    if (outputPath != nullptr && !WriteFile(m.output, outputPath)) {
        Report(OUTPUT_FILE_ERROR);
        return false;
    }
    return true;
}

void ReleaseMatrices(RunMatrices& m) {
    FreeMatrix(&m.mask);
    FreeMatrix(&m.image);
    FreeMatrix(&m.output);
    FreeMatrix(&m.reference);
}

}  // namespace

int RunHarness(int argc, char** argv) {
    SeedDraws(SEED);
    const bool orderCheck = OrderCheckWanted();  // read first, so that a bad value is named in any run
    RunMatrices matrices;
    bool completed = false;
    try {
        const bool built = IsFileMode(argc) ? ReadInputs(argv, matrices) : GenerateInputs(matrices);
        completed = built && RunTest(matrices, OutputPath(argc, argv), orderCheck);
    } catch (const std::bad_alloc&) {
        // Storage of the readers' or the writer's own that could not be had.
        Report(OUT_OF_HOST_MEMORY);
    }
    ReleaseMatrices(matrices);
    return completed ? 0 : 1;
}

int FinishStandardOutput() {
    FlushStandardOutput();
    return std::ferror(stdout) ? (standardOutputError != 0 ? standardOutputError : EIO) : 0;
}
