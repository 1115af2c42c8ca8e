// The calls that CUDA removed but old programs make build in either backend, each with a warning
// that names its replacement (what they do is device_management_test's): on the stand-in
// through <cuda_runtime.h>, with nvcc through the runtime header a kernel file has too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// The backend's compiler command for a program, its words separated by '|', the program's path last.
std::vector<std::string> CompileCommand(const std::string& source) {
    std::vector<std::string> words;
    const std::string command = OLD_PROGRAM_COMPILE;
    for (std::size_t at = 0, end; at <= command.size(); at = end + 1) {
        end = std::min(command.find('|', at), command.size());
        words.push_back(command.substr(at, end - at));
    }
    words.push_back(source);
    return words;
}

TEST(LegacyCalls, BuildWithAWarningNamingTheReplacement) {
    TempFolder folder;
    // Line 1 includes, line 2 opens main; the calls follow, one a line, from line 3.
    std::string program = "#include <" OLD_PROGRAM_HEADER
                          ">\nint main() { size_t bytes = 0; "
                          "cudaFuncCache config = cudaFuncCachePreferNone; double value = 1; int failed = 0;\n";
    for (const Legacy& c : LEGACY) program += std::string("    failed += ") + c.call + " != cudaSuccess;\n";
    program += "    return failed;\n}\n";
    const std::string source = folder.Write("old_program.cu", program);

    std::vector<std::string> command = CompileCommand(source);
    const std::string compiler = command.front();
    command.erase(command.begin());
    const ProgramResult built = RunProgram(compiler, command, folder.Path().string());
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
