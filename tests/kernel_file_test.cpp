// Kernel files that go wrong on a GPU, run through the whole program on the stand-in, in either
// order of a block's threads: a tiled kernel that reads its tile before the barrier, one that
// loads its halo short, and one that reads one row past the image, fail the comparison, with a
// diagnosis that shows the fault's shape; one whose threads part ways at a
// barrier, and one that writes one row past the output, fail their launch.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/file_mode_fixture.h"

namespace {

struct BadKernel {
    const char* name;
    const char* program;  // ostrel built with the kernel file
    std::string standardOutput;
    int exitStatus;
    const char* onStandardError;  // what the diagnosis must hold
};

const BadKernel BAD_KERNELS[] = {
    {"TileReadBeforeItsBarrier", OSTREL_RACY, FAILED, 0, "the result depends on the order in which threads run: "},
    {"HaloLoadedShort", OSTREL_SHORT_HALO, FAILED, 0, "half or more of a column differ in 15 (1 of 20)"},
    {"ReadOneRowPastTheImage", OSTREL_READS_PAST, FAILED, 0, "all within 4 elements of the bottom edge"},
    // The barrier's place in the user's file, not in the build's rewritten copy.
    {"ThreadsPartWaysAtABarrier", OSTREL_DIVERGENT, "Device error in ConvolutionKernel: unspecified launch failure\n",
     1, TEST_KERNELS "/divergent_kernel.cu:8)"},
    {"WriteOneRowPastTheOutput", OSTREL_WRITES_PAST,
     "Device error in ConvolutionKernel: an illegal memory access was encountered\n", 1, "a write at byte"},
    // Found at the access, in the kernel's own line; the process goes on to say so.
    {"WriteFarPastTheOutput", OSTREL_WRITES_FAR,
     "Device error in ConvolutionKernel: an illegal memory access was encountered\n", 1,
     "made a write 4194300 bytes past the end of the nearest device allocation, of 1600 bytes (" TEST_KERNELS
     "/device_fault_kernel.cu:48)"},
    {"RecurseBeyondTheStack", OSTREL_RECURSES_DEEP, "Device error in ConvolutionKernel: unspecified launch failure\n",
     1, "overflowed its stack of"},
    {"HoldSixtyFourKibOfLocalMemory", OSTREL_LARGE_LOCAL, PASSED, 0, ""},
    // Refused as in a plain kernel, though only once its threads meet the variables.
    {"DeclareSixtyFourKibOfSharedMemoryInATemplate", OSTREL_LARGE_SHARED_TEMPLATE,
     "Device error in ConvolutionKernel: invalid argument\n", 1,
     "its __shared__ variables take 65536 bytes and its dynamic shared memory 0, more than a block's 49152"},
};

void PrintTo(const BadKernel& kernel, std::ostream* out) { *out << kernel.name; }

// 20 x 20 values in a file-mode folder: a 16 x 16 tile and a part one beside and below it.
void WriteTwentyByTwenty(const TempFolder& folder) {
    folder.Write("params.txt", "20 20");
    std::string image;
    for (int k = 0; k < 400; ++k) image += std::to_string(k % 7) + " ";
    folder.Write("image.txt", image);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// File mode, in the order of a block's threads that the parameter names.
class KernelFiles : public FileMode, public testing::WithParamInterface<std::tuple<const char*, BadKernel>> {
protected:
    void SetUp() override {
        FileMode::SetUp();
        setenv("OSTREL_THREAD_ORDER", std::get<0>(GetParam()), 1);
    }
    void TearDown() override { unsetenv("OSTREL_THREAD_ORDER"); }
};

TEST_P(KernelFiles, FailAsAGpuWouldShowIt) {
    const BadKernel& kernel = std::get<1>(GetParam());
    // 20 x 20: a 16 x 16 tile's last halo rows are loaded by the block's first threads, which
    // run last in the reverse order.
    WriteTwentyByTwenty(folder_);

    const ProgramResult run = RunProgram(kernel.program, {"params.txt", "mask.txt", "image.txt"}, folder_.Path());

    EXPECT_EQ(run.standardOutput, kernel.standardOutput);
    EXPECT_EQ(run.exitStatus, kernel.exitStatus);
    EXPECT_NE(run.standardError.find(kernel.onStandardError), std::string::npos) << run.standardError;
}

INSTANTIATE_TEST_SUITE_P(BothOrders, KernelFiles,
                         testing::Combine(testing::Values("forward", "reverse"), testing::ValuesIn(BAD_KERNELS)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param);
                         });

using KernelFileDiagnosis = FileMode;

// The taps of the last two rows read the guard zone past the image: the diagnosis names the
// bottom edge, maps those rows as NaN and lists the first of them with their values, line by
// line.
TEST_F(KernelFileDiagnosis, ABorderFaultShowsAsNaNAlongTheBottomEdge) {
    WriteTwentyByTwenty(folder_);

    const ProgramResult run = RunProgram(OSTREL_READS_PAST, {"params.txt", "mask.txt", "image.txt"}, folder_.Path());

    ASSERT_EQ(run.standardOutput, FAILED);
    const std::string blank = " |                    |";
    const std::string nan = " |!!!!!!!!!!!!!!!!!!!!|";
    const std::vector<std::string> expected = {
        "rows 18-19 (2 of 20)",
        "columns 0-19 (all 20)",
        "all within 4 elements of the bottom edge",
        "non-finite where a finite value was expected: 40 ('!' on the map), often a read outside the data or of "
        "memory never written",
        "map of 20 x 20 elements, a character for each: ' ' none differ, '.' under half, ':' half or more, '#' all, "
        "'!' NaN or infinity",
        "    0                 19",
        "   +--------------------+",
        " 0" + blank,
        " 1" + blank,
        " 2" + blank,
        " 3" + blank,
        " 4" + blank,
        " 5" + blank,
        " 6" + blank,
        " 7" + blank,
        " 8" + blank,
        " 9" + blank,
        "10" + blank,
        "11" + blank,
        "12" + blank,
        "13" + blank,
        "14" + blank,
        "15" + blank,
        "16" + blank,
        "17" + blank,
        "18" + nan,
        "19" + nan,
        "   +--------------------+",
        // The reference's sums are integers: the image holds k % 7, the mask k % 5 - 2.
        "the first mismatches:",
        "  row 18, column 0: device -nan, reference 48, difference -nan",
        "  row 18, column 1: device -nan, reference 25, difference -nan",
        "  row 18, column 2: device -nan, reference -16, difference -nan",
        "  row 18, column 3: device -nan, reference -30, difference -nan",
        "  row 18, column 4: device -nan, reference -16, difference -nan",
        "  row 18, column 5: device -nan, reference 5, difference -nan",
        "  row 18, column 6: device -nan, reference 26, difference -nan",
        "  row 18, column 7: device -nan, reference 26, difference -nan",
        "  ...",
        "  last: row 19, column 19: device -nan, reference -29, difference -nan",
    };
    const std::vector<std::string> lines = Lines(run.standardError);
    ASSERT_EQ(lines.size(), 1 + expected.size()) << run.standardError;
    EXPECT_EQ(lines[0].rfind("40 of 400 elements differ by more than 0.001; worst at row 18", 0), 0u) << lines[0];
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(lines[k + 1], expected[k]) << "line " << k + 1;
}

// Two runs' output files, compared as the run compares: the elements that differ by more than
// the tolerance, NaNs agreeing.
uint64_t ElementsThatDiffer(const std::vector<float>& a, const std::vector<float>& b) {
    uint64_t differ = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        differ += uint64_t(!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])) ||
                             std::fabs(double(a[i]) - double(b[i])) <= 0.001));
    return differ;
}

// A missing barrier: the failed run is run again with a block's threads in the other order and
// named a race, with the count of elements the orders disagree on; its output file is that of
// the first run alone.
TEST_F(KernelFileDiagnosis, AMissingBarrierIsNamedARaceWithItsCount) {
    WriteTwentyByTwenty(folder_);
    const std::vector<std::string> inputs = {"params.txt", "mask.txt", "image.txt"};
    const auto run = [&](const char* out, std::vector<std::string> settings) {
        std::vector<std::string> arguments = inputs;
        arguments.push_back(out);
        ProgramLimits limits;
        limits.environment = std::move(settings);
        return RunProgram(OSTREL_RACY, arguments, folder_.Path(), limits);
    };

    const ProgramResult checked = run("checked.txt", {"OSTREL_THREAD_ORDER=forward"});
    const ProgramResult forward = run("forward.txt", {"OSTREL_THREAD_ORDER=forward", "OSTREL_ORDER_CHECK=off"});
    const ProgramResult reverse = run("reverse.txt", {"OSTREL_THREAD_ORDER=reverse", "OSTREL_ORDER_CHECK=off"});

    ASSERT_EQ(checked.standardOutput, FAILED);
    const uint64_t differ =
        ElementsThatDiffer(ReadOutputValues(folder_ / "forward.txt"), ReadOutputValues(folder_ / "reverse.txt"));
    ASSERT_GT(differ, 0u) << "the two orders no longer give different results";
    const std::vector<std::string> lines = Lines(checked.standardError);
    EXPECT_EQ(lines.back(), "the result depends on the order in which threads run: " + std::to_string(differ) +
                                " elements differ between the two orders of a block's threads; a race between "
                                "threads, most often a missing barrier (__syncthreads())");
    EXPECT_EQ(ReadText(folder_ / "checked.txt"), ReadText(folder_ / "forward.txt"));
    // Turned off, the check leaves out that line and nothing else.
    EXPECT_EQ(forward.standardError + lines.back() + "\n", checked.standardError);
}

// A tile whose zero border is multiplied by the mask: right for a finite mask, NaN along the
// edges where a weight is infinite: with mask (0, 0) at -inf, the two rows and two columns whose
// taps reach past the top and left edges (76 of 400). The hint names the mask, not a read
// outside the data.
TEST_F(KernelFileDiagnosis, AZeroBorderTimesAnInfiniteWeightIsNamed) {
    WriteTwentyByTwenty(folder_);
    const std::string finiteMask = MaskText();
    folder_.Write("mask.txt", "-inf" + finiteMask.substr(finiteMask.find(' ')));

    const ProgramResult infinite = RunProgram(OSTREL_ALL_TAPS, {"params.txt", "mask.txt", "image.txt"}, folder_.Path());
    folder_.Write("mask.txt", finiteMask);
    const ProgramResult finite = RunProgram(OSTREL_ALL_TAPS, {"params.txt", "mask.txt", "image.txt"}, folder_.Path());

    EXPECT_EQ(infinite.standardOutput, FAILED);
    EXPECT_NE(infinite.standardError.find("non-finite where a finite value was expected: 76 ('!' on the map), with "
                                          "an infinity or a NaN in the mask: a tap that falls off the image must be "
                                          "left out of the sum, not multiplied by a zero border (inf x 0 is NaN)\n"),
              std::string::npos)
        << infinite.standardError;
    EXPECT_EQ(infinite.standardError.find("a read outside the data"), std::string::npos);
    EXPECT_EQ(finite.standardOutput, PASSED) << finite.standardError;
}

}  // namespace
