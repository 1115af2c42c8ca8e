// The calls that CUDA removed but old programs make build in either backend, each with a warning
// that names its replacement (what they do is device_management_test's): on the stand-in
// through <cuda_runtime.h>, with nvcc through the runtime header a kernel file has too. Texture
// and surface references, which the stand-in alone has (texture_references_test's), likewise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

struct Legacy {
    const char* line;         // a line of its own in the program
    const char* replacement;  // what the warning tells to use instead; null for a line that draws none
};

const Legacy LEGACY_CALLS[] = {
    {"int main() { size_t bytes = 0; cudaFuncCache config = cudaFuncCachePreferNone; double value = 1; int failed = 0;",
     nullptr},
    {"    failed += cudaThreadSynchronize() != cudaSuccess;", "use cudaDeviceSynchronize"},
    {"    failed += cudaThreadSetLimit(cudaLimitMallocHeapSize, 1 << 20) != cudaSuccess;", "use cudaDeviceSetLimit"},
    {"    failed += cudaThreadGetLimit(&bytes, cudaLimitMallocHeapSize) != cudaSuccess;", "use cudaDeviceGetLimit"},
    {"    failed += cudaThreadSetCacheConfig(cudaFuncCachePreferL1) != cudaSuccess;", "use cudaDeviceSetCacheConfig"},
    {"    failed += cudaThreadGetCacheConfig(&config) != cudaSuccess;", "use cudaDeviceGetCacheConfig"},
    {"    failed += cudaSetDoubleForDevice(&value) != cudaSuccess;",
     "double precision is native on every device CUDA supports"},
    {"    failed += cudaSetDoubleForHost(&value) != cudaSuccess;",
     "double precision is native on every device CUDA supports"},
    {"    failed += cudaThreadExit() != cudaSuccess;", "use cudaDeviceReset"},
    {"    return failed;", nullptr},
    {"}", nullptr},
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

// Compiles a program of these lines after its include, and checks the warning at each line that
// draws one: at its line, naming the replacement.
template <std::size_t count>
void ExpectAWarningAtEachUse(const Legacy (&lines)[count]) {
    TempFolder folder;
    std::string program = "#include <" OLD_PROGRAM_HEADER ">\n";
    for (const Legacy& l : lines) program += std::string(l.line) + "\n";
    const std::string source = folder.Write("old_program.cu", program);

    std::vector<std::string> command = CompileCommand(source);
    const std::string compiler = command.front();
    command.erase(command.begin());
    const ProgramResult built = RunProgram(compiler, command, folder.Path().string());
    ASSERT_EQ(built.exitStatus, 0) << built.standardError;
    for (std::size_t i = 0; i < count; ++i) {
        const Legacy& l = lines[i];
        if (l.replacement == nullptr) continue;
        SCOPED_TRACE(l.line);
        const std::string place = source + ":" + std::to_string(2 + i) + ":";
        const std::size_t warning = built.standardError.find(place);
        ASSERT_NE(warning, std::string::npos) << "no warning at " << place << ":\n" << built.standardError;
        const std::string line = built.standardError.substr(warning, built.standardError.find('\n', warning) - warning);
        EXPECT_NE(line.find("deprecated"), std::string::npos) << line;
        EXPECT_NE(line.find(l.replacement), std::string::npos) << line;
    }
}

TEST(LegacyCalls, BuildWithAWarningNamingTheReplacement) { ExpectAWarningAtEachUse(LEGACY_CALLS); }

#if defined(OLD_PROGRAM_ON_THE_STAND_IN)
// Each use of a reference: its declaration, the calls that bind and unbind it, a fetch, read or
// write through it.
const Legacy REFERENCES[] = {
    {"#include <cuda.h>", nullptr},
    {"texture<float, 1, cudaReadModeElementType> reference;", "use a texture object (cudaTextureObject_t"},
    {"surface<void, 2> surfaceReference;", "use a surface object (cudaSurfaceObject_t"},
    {"__global__ void Fetch(float* out) {", nullptr},
    {"    out[0] = tex1Dfetch(reference, 0);", "use a texture object and tex1Dfetch<T>(cudaTextureObject_t"},
    {"    out[1] = tex1D(reference, 0.5f);", "use a texture object and tex1D<T>(cudaTextureObject_t"},
    {"    const float read = surf2Dread<float>(surfaceReference, 0, 0);",
     "use a surface object and surf2Dread<T>(cudaSurfaceObject_t"},
    {"    surf2Dwrite(read, surfaceReference, 4, 0);", "use a surface object and surf2Dwrite(T, cudaSurfaceObject_t"},
    {"}", nullptr},
    {"int main() { float* memory = nullptr; cudaArray_t array = nullptr; size_t offset = 0; int failed = 0;", nullptr},
    {"    failed += cudaBindTexture(&offset, reference, memory, 4) != cudaSuccess;", "use cudaCreateTextureObject"},
    // As older code tests a runtime call's result, against the driver API's success of <cuda.h>.
    {"    failed += cudaBindTexture(nullptr, &reference, memory, &reference.channelDesc, 4) != CUDA_SUCCESS;",
     "use cudaCreateTextureObject"},
    {"    failed += cudaBindTextureToArray(reference, array) != cudaSuccess;", "use cudaCreateTextureObject"},
    {"    failed += cudaGetTextureAlignmentOffset(&offset, reference) != cudaSuccess;", "use cudaCreateTextureObject"},
    {"    failed += cudaUnbindTexture(reference) != cudaSuccess;", "use cudaDestroyTextureObject"},
    {"    failed += cudaBindSurfaceToArray(surfaceReference, array) != cudaSuccess;", "use cudaCreateSurfaceObject"},
    {"    return failed;", nullptr},
    {"}", nullptr},
};

TEST(TextureReferences, BuildWithAWarningNamingTextureObjects) { ExpectAWarningAtEachUse(REFERENCES); }
#endif

}  // namespace
