// The built program run as a user runs it: argument counts, file mode, messages, exit
// statuses and the files written (or not).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/draws.h"
#include "support/endless_pipe.h"
#include "support/file_mode_fixture.h"
#include "support/matrix_agreement.h"
#include "support/naive_convolution.h"

namespace {

TEST_F(FileMode, ComputesTheConvolutionOfTheFiles) {
    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "out.txt"});

    EXPECT_EQ(run.standardOutput, PASSED) << run.standardError;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError, "");  // no diagnosis of a run that passes
    std::vector<float> mask(25), image(21);
    for (int k = 0; k < 25; ++k) mask[k] = float(k % 5 - 2);
    for (int k = 0; k < 21; ++k) image[k] = float(k % 4) + 0.5f;
    const std::vector<double> expected = NaiveConvolution(mask.data(), image.data(), 3, 7);
    EXPECT_TRUE(MatrixAgrees(ReadOutputValues(folder_ / "out.txt"), expected, 7, 0.0, {"written", "exact sum"}));
}

// A setting of the environment with a value it does not take is named, with the values it
// takes and what is used instead; the run goes on.
TEST_F(FileMode, ABadSettingNamesTheValuesItTakes) {
    const std::pair<const char*, const char*> settings[] = {
        {"OSTREL_THREADS=0",
         "OSTREL_THREADS=0 is not a value it takes (a count from 1 to 1024); using a thread for each core this "
         "process may run on"},
        {"OSTREL_THREADS=4x",
         "OSTREL_THREADS=4x is not a value it takes (a count from 1 to 1024); using a thread for each core this "
         "process may run on"},
        {"OSTREL_ORDER_CHECK=maybe", "OSTREL_ORDER_CHECK=maybe is not a value it takes (on or off); using on"},
#if !defined(OSTREL_DEVICE_CUDA)
        {"OSTREL_THREAD_ORDER=bogus",
         "OSTREL_THREAD_ORDER=bogus is not a value it takes (forward or reverse); using forward"},
#endif
    };
    for (const auto& [setting, line] : settings) {
        SCOPED_TRACE(setting);
        ProgramLimits limits;
        limits.environment = {setting};

        const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt"}, limits);

        EXPECT_EQ(run.standardOutput, PASSED);
        EXPECT_EQ(run.standardError, std::string(line) + "\n");
    }
}

TEST_F(FileMode, ZeroSizedImagePassesAndWritesAnEmptyFile) {
    folder_.Write("params.txt", "0 7");
    folder_.Write("image.txt", "# nothing\n");

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "out.txt"});

    EXPECT_EQ(run.standardOutput, PASSED);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadText(folder_ / "out.txt"), "");
}

TEST_F(FileMode, AParameterFileOfAnotherCountSaysWhy) {
    for (const auto& [text, why] : {std::pair{"3\n", "params.txt: 1 values, expected 2"},
                                    {"", "params.txt: 0 values, expected 2"},
                                    {"3 7\n1", "params.txt:2: more than 2 values"}}) {
        SCOPED_TRACE(why);
        folder_.Write("params.txt", text);

        const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt"});

        EXPECT_EQ(run.standardOutput, PARAMETER_FILE_ERROR);
        EXPECT_EQ(run.standardError, std::string(why) + "\n");
    }
}

TEST_F(FileMode, AnEndlessParameterFileIsReadOnlyToItsThirdValue) {
    // A pipe fed by `yes 1`.
    EndlessPipe parameters("", "1\n");
    const std::string path = parameters.Path();

    const ProgramResult run = Run({path, "mask.txt", "image.txt"});
    const std::size_t fed = parameters.Close();

    EXPECT_EQ(run.standardOutput, PARAMETER_FILE_ERROR);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, path + ":3: more than 2 values\n");
    EXPECT_LT(fed, std::size_t{16} << 20) << "the program went on reading";
}

TEST_F(FileMode, AShortImageFileCostsWhatItHolds) {
    // Storage for a billion values, or 900 million, and a file of three: refused with memory in
    // proportion to the file, not to the shape.
    for (const char* shape : {"1073741823 1", "30000 30000"}) {
        SCOPED_TRACE(shape);
        folder_.Write("params.txt", shape);
        folder_.Write("image.txt", "1 2 3\n");
        const std::string count = shape[0] == '1' ? "1073741823" : "900000000";

        const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt"});

        EXPECT_EQ(run.standardOutput, IMAGE_FILE_ERROR);
        EXPECT_EQ(run.standardError, "image.txt: 3 values, expected " + count + "\n");
#if !defined(__SANITIZE_ADDRESS__)  // whose shadow of the untouched storage is an eighth of it, resident
        EXPECT_LT(run.peakResidentKiB, 100 << 10) << "KiB resident at the peak";
#endif
    }
}

TEST_F(FileMode, AnInputThatCannotBeOpenedSaysTheSystemsReason) {
    const ProgramResult run = Run({"params.txt", "missing.txt", "image.txt"});

    EXPECT_EQ(run.standardOutput, MASK_FILE_ERROR);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, "missing.txt: cannot open: No such file or directory\n");
}

TEST_F(FileMode, NoHostStorageIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets";
#endif
    folder_.Write("params.txt", "16384 16384");  // 1 GiB a matrix, beyond the limit below

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt"}, ProgramLimits{512ul << 20});

    EXPECT_EQ(run.standardOutput, OUT_OF_HOST_MEMORY);
    EXPECT_EQ(run.exitStatus, 1);
}

// Standard output that cannot be written, and the reason its failed write gives.
enum class StandardOutput { FullDevice, ClosedDescriptor, PipeWithoutReader };

class UnwritableStandardOutput : public FileMode, public testing::WithParamInterface<StandardOutput> {};

TEST_P(UnwritableStandardOutput, FailsTheRunWithItsOwnReason) {
    // The run also writes an output file, whose own calls leave errno as they please.
    const std::vector<std::string> arguments = {"params.txt", "mask.txt", "image.txt", "out.txt"};
    ProgramResult run;
    std::string reason;
    switch (GetParam()) {
        case StandardOutput::FullDevice: {
            ProgramLimits limits;
            limits.standardOutputTo = "/dev/full";
            run = Run(arguments, limits);
            reason = "No space left on device";
            break;
        }
        case StandardOutput::ClosedDescriptor:
            run = RunProgram(
                "/bin/sh",
                {"-c", std::string("exec ") + OSTREL_EXECUTABLE + " params.txt mask.txt image.txt out.txt >&-"},
                folder_.Path());
            reason = "Bad file descriptor";
            break;
        case StandardOutput::PipeWithoutReader: {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]);
            ProgramLimits limits;
            limits.standardOutputDescriptor = ends[1];
            run = Run(arguments, limits);
            close(ends[1]);
            reason = "Broken pipe";
            break;
        }
    }

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, "ostrel: cannot write standard output: " + reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, UnwritableStandardOutput,
                         testing::Values(StandardOutput::FullDevice, StandardOutput::ClosedDescriptor,
                                         StandardOutput::PipeWithoutReader),
                         [](const auto& info) {
                             switch (info.param) {
                                 case StandardOutput::FullDevice: return "FullDevice";
                                 case StandardOutput::ClosedDescriptor: return "ClosedDescriptor";
                                 case StandardOutput::PipeWithoutReader: return "PipeWithoutReader";
                             }
                             return "";
                         });

TEST(RandomMode, NoThreadsToBeHadStillRuns) {
    SKIP_WITHOUT_DEVICE();
    // Every thread the program asks for is refused, as under a process limit: the pool gets
    // no workers and the caller does all the work.
    const TempFolder folder;
    ProgramLimits limits;
    limits.preload = FAILING_THREAD_START_LIBRARY;

    const ProgramResult run = RunOstrel({}, folder.Path(), limits);

    EXPECT_EQ(run.standardOutput, PASSED) << run.standardError;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.standardError.find("pthread_create refused"), std::string::npos)
        << "no thread was asked for, so none was refused: " << run.standardError;
}

TEST(RandomMode, ASmallStackLimitStillRuns) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's stack frames, with their red zones, need more than the limit this test sets";
#endif
    SKIP_WITHOUT_DEVICE();
    // `ulimit -s 32`: the limit of the main thread's stack, and the default size of others'.
    const TempFolder folder;
    ProgramLimits limits;
    limits.stackBytes = 32ul << 10;

    const ProgramResult run = RunOstrel({}, folder.Path(), limits);

    EXPECT_EQ(run.standardOutput, PASSED) << run.standardError;
    EXPECT_EQ(run.exitStatus, 0) << "-1 is a death by a signal";
}

TEST(RandomMode, TooLittleMemoryForTheWorkerThreadsStillRuns) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets";
#endif
    // 64 MiB holds a random run's matrices but not a stack for every worker thread.
    const TempFolder folder;

    const ProgramResult run = RunOstrel({}, folder.Path(), ProgramLimits{64ul << 20});

    // A kernel with barriers may find no stacks for its threads: a device error, as a GPU's.
    const bool deviceError = run.standardOutput.rfind("Device error in ", 0) == 0;
    EXPECT_TRUE(run.standardOutput == PASSED || run.standardOutput == OUT_OF_HOST_MEMORY || deviceError)
        << run.standardOutput;
    EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1)
        << "exit status " << run.exitStatus << ": " << run.standardError;
}

// Each argument count, in a folder holding only the three input files.
struct CountCase {
    std::vector<std::string> arguments;
    std::vector<std::string> written;  // files the run must create
};

void PrintTo(const CountCase& c, std::ostream* out) {
    *out << "ostrel";
    for (const std::string& argument : c.arguments) *out << ' ' << argument;
}

class ArgumentCounts : public FileMode, public testing::WithParamInterface<CountCase> {};

TEST_P(ArgumentCounts, ModeAndOutputFollowTheCount) {
    const CountCase& c = GetParam();
    const std::vector<std::string> before = folder_.Entries();

    const ProgramResult run = Run(c.arguments);

    EXPECT_EQ(run.standardOutput, PASSED);
    EXPECT_EQ(run.exitStatus, 0);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_.Entries(), expected) << "files created other than the output";
    for (const std::string& file : c.written) EXPECT_FALSE(ReadText(folder_ / file).empty()) << file;
}

INSTANTIATE_TEST_SUITE_P(
    OneToSeven, ArgumentCounts,
    testing::Values(CountCase{{}, {}}, CountCase{{"out.txt"}, {"out.txt"}}, CountCase{{"no/such/a.txt", "b.txt"}, {}},
                    CountCase{{"params.txt", "mask.txt", "image.txt"}, {}},
                    CountCase{{"params.txt", "mask.txt", "image.txt", "out.txt"}, {"out.txt"}},
                    CountCase{{"params.txt", "mask.txt", "image.txt", "no/such/d.txt", "e.txt"}, {}},
                    CountCase{{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}, {}}),
    [](const auto& info) { return "Count" + std::to_string(info.param.arguments.size() + 1); });

TEST(RandomMode, OutputIsTheConvolutionOfTheGeneratorsDraws) {
    SKIP_WITHOUT_DEVICE();
    const TempFolder folder;

    const ProgramResult run = RunOstrel({"out.txt"}, folder.Path());
    ASSERT_EQ(run.standardOutput, PASSED);

    // Replay: 50 draws for the mask, then the width, the height, and the image.
    std::srand(2012);
    std::vector<float> mask(25);
    for (float& v : mask) {
        const int value = std::rand();
        v = ExpectedValue(value, std::rand());
    }
    const int width = std::rand() % 1024 + 1;
    const int height = std::rand() % 1024 + 1;
    std::vector<float> image(std::size_t(width) * height);
    for (float& v : image) {
        const int value = std::rand();
        v = ExpectedValue(value, std::rand());
    }
    const std::vector<double> expected = NaiveConvolution(mask.data(), image.data(), height, width);
    EXPECT_TRUE(MatrixAgrees(ReadOutputValues(folder / "out.txt"), expected, width, 0.001, {"written", "exact sum"}))
        << height << " x " << width;
}

}  // namespace
