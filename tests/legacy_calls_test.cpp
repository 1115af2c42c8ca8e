// The calls that CUDA removed but old programs make build on the stand-in, each with a warning
// that names its replacement (what they do is device_management_test's).
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

struct Legacy {
    const char* call;         // on a line of its own in the program below
    const char* replacement;  // what the warning tells to use instead
};

const Legacy LEGACY[] = {
    {"cudaThreadSynchronize()", "use cudaDeviceSynchronize"},
    {"cudaThreadSetLimit(cudaLimitMallocHeapSize, 1 << 20)", "use cudaDeviceSetLimit"},
    {"cudaThreadGetLimit(&bytes, cudaLimitMallocHeapSize)", "use cudaDeviceGetLimit"},
    {"cudaThreadSetCacheConfig(cudaFuncCachePreferL1)", "use cudaDeviceSetCacheConfig"},
    {"cudaThreadGetCacheConfig(&config)", "use cudaDeviceGetCacheConfig"},
    {"cudaSetDoubleForDevice(&value)", "double precision is native on every device CUDA supports"},
    {"cudaSetDoubleForHost(&value)", "double precision is native on every device CUDA supports"},
    {"cudaThreadExit()", "use cudaDeviceReset"},
};

TEST(LegacyCalls, BuildWithAWarningNamingTheReplacement) {
    TempFolder folder;
    // Line 1 includes, line 2 opens main; the calls follow, one a line, from line 3.
    std::string program =
        "#include <cuda_runtime.h>\nint main() { std::size_t bytes = 0; "
        "cudaFuncCache config = cudaFuncCachePreferNone; double value = 1; int failed = 0;\n";
    for (const Legacy& c : LEGACY) program += std::string("    failed += ") + c.call + " != cudaSuccess;\n";
    program += "    return failed;\n}\n";
    const std::string source = folder.Write("old_program.cu", program);

    const ProgramResult built = RunProgram(CXX_COMPILER,
                                           {"-std=c++20", "-fsyntax-only", "-x", "c++", "-I", PROJECT_SOURCE_FOLDER,
                                            "-I", STAND_IN_INCLUDE_FOLDER, source},
                                           folder.Path().string());
    ASSERT_EQ(built.exitStatus, 0) << built.standardError;
    for (std::size_t i = 0; i < std::size(LEGACY); ++i) {
        const Legacy& c = LEGACY[i];
        SCOPED_TRACE(c.call);
        const std::string place = source + ":" + std::to_string(3 + i) + ":";
        const std::size_t warning = built.standardError.find(place);
        ASSERT_NE(warning, std::string::npos) << "no warning at " << place << ":\n" << built.standardError;
        const std::string line = built.standardError.substr(warning, built.standardError.find('\n', warning) - warning);
        EXPECT_NE(line.find("deprecated"), std::string::npos) << line;
        EXPECT_NE(line.find(c.replacement), std::string::npos) << line;
    }
}

}  // namespace
