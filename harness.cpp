// The run's course: seed, inputs, test run, release.
#include "harness.h"

#include <cstdlib>

#include "inputs.h"
#include "test_run.h"

namespace {

// The output file: argument 4 in file mode with five words, argument 1 with two, else none.
const char* OutputPath(int argc, char** argv) {
    if (argc == 5) return argv[4];
    if (argc == 2) return argv[1];
    return nullptr;
}

}  // namespace

int RunHarness(int argc, char** argv) {
    std::srand(2012);
    RunMatrices matrices;
    const bool built = IsFileMode(argc) ? ReadInputs(argv[1], argv[2], argv[3], matrices) : GenerateInputs(matrices);
    const bool completed = built && RunTest(matrices, OutputPath(argc, argv));
    ReleaseMatrices(matrices);
    return completed ? 0 : 1;
}
