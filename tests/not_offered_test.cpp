// What the host stand-in does not offer stops the build of a kernel file with a message that
// names it, on the line that uses it, rather than with a parse error or the toolkit's header.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

struct NotOffered {
    const char* name;
    const char* source;  // its third line uses what is not offered
    const char* message;
};

void PrintTo(const NotOffered& c, std::ostream* out) { *out << c.name; }

std::size_t CountOf(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

const NotOffered NOT_OFFERED[] = {
    {"EightBitFloatingPoint", "// fp8\n\n#include <cuda_fp8.h>\n", "does not offer 8-, 6- and 4-bit floating point"},
    {"TensorCores", "// wmma\n\n#include <mma.h>\n", "does not offer tensor-core fragments"},
    {"InlinePtx",
     "#include <cuda_runtime.h>\n__global__ void K(unsigned int* lane) {\n"
     "    asm volatile(\"mov.u32 %0, %%laneid;\" : \"=r\"(*lane));\n}\n",
     "inline PTX (asm) is not offered by the host stand-in"},
    {"InlinePtxSpelledAsGnuAsm",
     "#include <cuda_runtime.h>\n__global__ void K(unsigned int* lane) {\n"
     "    __asm__ __volatile__(\"mov.u32 %0, %%laneid;\" : \"=r\"(*lane));\n}\n",
     "inline PTX (asm) is not offered by the host stand-in"},
    // The types and values such code declares before the call exist: the call's message is the
    // first error, and the only one.
    {"SemaphoreNodesAfterTheirGraphsTypes",
     "#include <cuda_runtime.h>\nvoid F(cudaGraph_t graph) { cudaGraphNode_t node{};\n"
     "    (void)cudaGraphAddExternalSemaphoresSignalNode(&node, graph, nullptr, 0, nullptr); }\n",
     "cudaGraphAddExternalSemaphoresSignalNode: the host stand-in, which runs device code on the CPU, does not offer "
     "external memory and semaphores of other APIs"},
    {"InterprocessSharingAfterItsTypes",
     "#include <cuda_runtime.h>\nvoid F(void* d) { cudaIpcMemHandle_t handle{}; cudaIpcEventHandle_t event{};\n"
     "    (void)cudaIpcGetMemHandle(&handle, d); (void)event; }\n",
     "cudaIpcGetMemHandle: the host stand-in, which runs device code on the CPU, does not offer interprocess sharing"},
    {"ExternalMemoryAfterItsTypes",
     "#include <cuda_runtime.h>\nvoid F(int fd) { cudaExternalMemoryHandleDesc d{}; d.type = "
     "cudaExternalMemoryHandleTypeOpaqueFd; d.handle.fd = fd; d.size = 1 << 20; d.flags = cudaExternalMemoryDedicated; "
     "cudaExternalMemory_t m{};\n    (void)cudaImportExternalMemory(&m, &d); }\n",
     "cudaImportExternalMemory: the host stand-in, which runs device code on the CPU, does not offer external memory"},
    {"ExternalSemaphoresAfterTheirTypes",
     "#include <cuda_runtime.h>\nvoid F(cudaExternalSemaphore_t s, cudaStream_t t) { "
     "cudaExternalSemaphoreSignalParams p{}; p.params.fence.value = 1;\n"
     "    (void)cudaSignalExternalSemaphoresAsync(&s, &p, 1, t); }\n",
     "cudaSignalExternalSemaphoresAsync: the host stand-in, which runs device code on the CPU, does not offer external "
     "memory"},
    {"LibrariesAfterTheirTypes",
     "#include <cuda_runtime.h>\nvoid F() { cudaLibrary_t library{}; cudaKernel_t kernel{};\n"
     "    (void)cudaLibraryLoadFromFile(&library, \"k.cubin\", nullptr, nullptr, 0, nullptr, nullptr, 0); "
     "(void)kernel; }\n",
     "cudaLibraryLoadFromFile: the host stand-in, which runs device code on the CPU, does not offer libraries and "
     "kernel "
     "handles"},
    {"GraphicsResourcesAfterTheirTypes",
     "#include <cuda_runtime.h>\nvoid F(cudaGraphicsResource_t resource, cudaStream_t s) {\n"
     "    (void)cudaGraphicsMapResources(1, &resource, s); }\n",
     "cudaGraphicsMapResources: the host stand-in, which runs device code on the CPU, does not offer graphics"},
    {"PipelineArrivalOnABarrier",
     "#include <cuda_pipeline_primitives.h>\n__global__ void K() {\n    __pipeline_arrive_on(nullptr);\n}\n",
     "__pipeline_arrive_on: the host stand-in, which runs device code on the CPU, does not offer the barriers of "
     "<cuda_awbarrier.h>"},
    // Nor does a GPU: a tile is a power of two threads, up to a block's 1024.
    {"ATileOfNoPowerOfTwo",
     "#include <cooperative_groups.h>\n__global__ void K() {\n"
     "    cooperative_groups::tiled_partition<48>(cooperative_groups::this_thread_block());\n}\n",
     "thread_block_tile: a tile has a power of two threads, up to 1024"},
    {"ATileLargerThanABlock",
     "#include <cooperative_groups.h>\n__global__ void K() {\n"
     "    cooperative_groups::tiled_partition<2048>(cooperative_groups::this_thread_block());\n}\n",
     "thread_block_tile: a tile has a power of two threads, up to 1024"},
    {"LaunchInsideAKernel",
     "#include <cuda_runtime.h>\n__global__ void Child() {}\n__global__ void Parent() { Child<<<1, 1>>>(); }\n",
     "a kernel launch in device code (dynamic parallelism) is not offered by the host stand-in"},
};

class NotOfferedOnTheStandIn : public testing::TestWithParam<NotOffered> {
protected:
    TempFolder folder_;
};

TEST_P(NotOfferedOnTheStandIn, StopsTheBuildWithAMessageNamingIt) {
    const NotOffered& c = GetParam();
    const std::string source = folder_.Write("kernel.cu", c.source);
    const ProgramResult rewritten =
        RunProgram(PYTHON, {REWRITE_CHEVRONS, source, folder_ / "kernel.cpp"}, folder_.Path().string());
    ASSERT_EQ(rewritten.exitStatus, 0) << rewritten.standardError;

    const ProgramResult compiled =
        RunProgram(CXX_COMPILER,
                   {"-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-I", PROJECT_SOURCE_FOLDER, "-I",
                    STAND_IN_INCLUDE_FOLDER, folder_ / "kernel.cpp"},
                   folder_.Path().string());

    EXPECT_NE(compiled.exitStatus, 0);
    EXPECT_NE(compiled.standardError.find(c.message), std::string::npos) << compiled.standardError;
    EXPECT_NE(compiled.standardError.find(source + ":3:"), std::string::npos) << compiled.standardError;
    EXPECT_EQ(CountOf(compiled.standardError, "error:") + CountOf(compiled.standardError, "warning:"), 1u)
        << "the message is not the only one:\n"
        << compiled.standardError;
}

INSTANTIATE_TEST_SUITE_P(Features, NotOfferedOnTheStandIn, testing::ValuesIn(NOT_OFFERED),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
