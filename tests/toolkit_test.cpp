// The folder laid out as a CUDA toolkit: the nvcc driver's command lines against the compiler
// commands they must produce, its refusals, its settings, and an outside project's makefile
// built through the folder and run in both orders of a block's threads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

const std::string NVCC = std::string(TOOLKIT_FOLDER) + "/bin/nvcc";

// Replaces every occurrence of from in text with to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The commands a driver command line runs, from its dry run, with the toolkit folder as $T, the
// working folder as $W and the Python interpreter as python3.
ProgramResult DryRun(const std::vector<std::string>& arguments) {
    const TempFolder folder;
    std::vector<std::string> withDryRun{"--dryrun"};
    withDryRun.insert(withDryRun.end(), arguments.begin(), arguments.end());
    ProgramResult run = RunProgram(NVCC, withDryRun, folder.Path().string());
    std::string text = Replaced(run.standardOutput, TOOLKIT_FOLDER, "$T");
    text = Replaced(text, std::filesystem::canonical(folder.Path()).string(), "$W");
    std::istringstream lines(text);
    run.standardOutput.clear();
    for (std::string line; std::getline(lines, line);) {
        const std::size_t end = line.find(' ', 3);
        if (line.starts_with("#$ ") && end != std::string::npos &&
            std::filesystem::path(line.substr(3, end - 3)).filename().string().starts_with("python3"))
            line = "#$ python3" + line.substr(end);
        run.standardOutput += line + "\n";
    }
    return run;
}

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* commands;
};
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

const std::string REWRITE = "#$ python3 $T/share/host_stand_in/rewrite_chevrons.py --keep $T/include ";
const std::string CUDA_PREPROCESSOR = "-I$T/include -iquote $W -include $T/include/cuda_runtime.h";

const CommandCase COMMANDS[] = {
    // A .cu file: rewritten, then compiled as C++ optimised as device code is, the stand-in's
    // headers before a real toolkit's, architecture options gone.
    {"CudaFileCompiled",
     {"-c", "-O2", "-arch=sm_80", "-gencode", "arch=compute_80,code=sm_80", "-I/usr/local/cuda/include", "-DN=4", "-UM",
      "k.cu", "-o", "k.o"},
     ""},
    // Device options with their meaning: no fused multiply-add, device debugging; an old
    // standard compiles as the stand-in's own.
    {"DeviceOptions", {"-c", "--fmad=false", "-G", "-std=c++11", "--expt-relaxed-constexpr", "k.cu"}, ""},
    {"FastMathFusesAsNvccDoes", {"-c", "-use_fast_math", "--fmad", "false", "-use_fast_math", "k.cu"}, ""},
    // .c and .cpp files go to the host compiler as nvcc passes them, with the toolkit's headers.
    {"CFile",
     {"-c", "-O2", "-Iinc", "-Xcompiler", "-Wall,-fPIC", "m.c"},
     "#$ gcc -O2 -Wall -fPIC -I$T/include -Iinc -c m.c -o m.o\n"},
    {"CppFileWithHostCompiler",
     {"-ccbin", "gcc-12", "-std=c++17", "-g", "-c", "m.cpp"},
     "#$ g++-12 -std=c++20 -g -I$T/include -c m.cpp -o m.o\n"},
    {"CppFileAsCuda", {"-x", "cu", "-c", "m.cpp"}, ""},
    // The link adds the stand-in; a real toolkit's -lcudart would clash with it.
    {"Link",
     {"a.o", "b.o", "-o", "prog", "-L/usr/local/cuda/lib64", "-lcudart", "-lcuda", "-lm", "-Xlinker", "-rpath,/x",
      "-Xcompiler", "-fopenmp"},
     "#$ g++ -fopenmp a.o b.o -Wl,-rpath,/x -L/usr/local/cuda/lib64 -lm -L$T/lib64 $T/lib64/libhost_stand_in.a "
     "-pthread -o prog\n"},
    {"LinkSharedRuntime",
     {"--cudart", "shared", "a.o"},
     "#$ g++ a.o -L$T/lib64 -Wl,-rpath,$T/lib64 -lhost_stand_in -pthread -o a.out\n"},
    // Separate compilation: device code is host code, so the device link's object is empty.
    {"DeviceCompile", {"-dc", "a.cu"}, ""},
    {"DeviceLink",
     {"-dlink", "a.o", "b.o", "-o", "link.o"},
     "#$ /bin/sh -c ': > '\"'\"'<temporary>/device_link.cpp'\"'\"''\n"
     "#$ g++ -c -x c++ '<temporary>/device_link.cpp' -o link.o\n"},
    {"Archive", {"-lib", "a.o", "b.o", "-o", "libx.a"}, "#$ ar rcs libx.a a.o b.o\n"},
    // make's dependencies: of the original, never of the rewritten copy.
    {"DependenciesOnly", {"-M", "k.cu"}, ""},
    {"DependenciesWithTheCompile", {"-c", "-MD", "-MF", "d/k.d", "-MT", "obj/k.o", "-MP", "k.cu", "-o", "obj/k.o"}, ""},
    {"HostDependenciesWithTheCompile",
     {"-c", "-MMD", "m.cpp"},
     "#$ g++ -std=gnu++20 -I$T/include -MMD -MF m.d -MT m.o -c m.cpp -o m.o\n"},
    // A whole program from its .cu file; the C++ the host compiler sees (nvcc -cuda).
    {"CudaFileToProgram", {"k.cu", "-o", "prog"}, ""},
    {"HostSource", {"-cuda", "k.cu"}, ""},
};

// The commands that COMMANDS' empty entries stand for, which share the .cu file's two steps.
std::string Expected(const CommandCase& c) {
    const std::string name = c.name;
    const std::string copy = "'<temporary>/k.cu.cpp'";
    const std::string compile = "#$ g++ -std=gnu++20 -x c++ -O3 ";
    if (name == "CudaFileCompiled")
        return REWRITE + "k.cu " + copy + "\n" + compile + CUDA_PREPROCESSOR +
               " -I/usr/local/cuda/include -DN=4 -UM -c " + copy + " -o k.o\n";
    if (name == "DeviceOptions")
        return REWRITE + "k.cu " + copy + "\n#$ g++ -std=c++20 -x c++ -O0 -g -ffp-contract=off " + CUDA_PREPROCESSOR +
               " -c " + copy + " -o k.o\n";
    if (name == "FastMathFusesAsNvccDoes")
        return REWRITE + "k.cu " + copy + "\n" + compile + CUDA_PREPROCESSOR + " -c " + copy + " -o k.o\n";
    if (name == "CppFileAsCuda")
        return REWRITE + "m.cpp '<temporary>/m.cpp.cpp'\n" + compile + CUDA_PREPROCESSOR +
               " -c '<temporary>/m.cpp.cpp' -o m.o\n";
    if (name == "DeviceCompile")
        return REWRITE + "a.cu '<temporary>/a.cu.cpp'\n" + compile + CUDA_PREPROCESSOR +
               " -c '<temporary>/a.cu.cpp' -o a.o\n";
    if (name == "DependenciesOnly") return "#$ g++ -std=gnu++20 -x c++ " + CUDA_PREPROCESSOR + " -M -MT k.o k.cu\n";
    if (name == "DependenciesWithTheCompile")
        return "#$ g++ -std=gnu++20 -x c++ " + CUDA_PREPROCESSOR + " -M -MT obj/k.o -MP k.cu -o d/k.d\n" + REWRITE +
               "k.cu " + copy + "\n" + compile + CUDA_PREPROCESSOR + " -c " + copy + " -o obj/k.o\n";
    if (name == "CudaFileToProgram")
        return REWRITE + "k.cu " + copy + "\n" + compile + CUDA_PREPROCESSOR + " -c " + copy +
               " -o '<temporary>/k.o'\n#$ g++ '<temporary>/k.o' -L$T/lib64 $T/lib64/libhost_stand_in.a -pthread -o "
               "prog\n";
    if (name == "HostSource")
        return REWRITE + "k.cu " + copy + "\n#$ g++ -std=gnu++20 -x c++ " + CUDA_PREPROCESSOR + " -E " + copy +
               " -o k.cu.cpp.ii\n";
    return c.commands;
}

class DriverCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(DriverCommands, AreThoseNvccWouldRunForTheStandIn) {
    const ProgramResult run = DryRun(GetParam().arguments);

    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, Expected(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Toolkit, DriverCommands, testing::ValuesIn(COMMANDS),
                         [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// -use_fast_math's flush to zero is not applied, and said so; turned off after it, nothing is said.
TEST(Toolkit, FastMathsFlushToZeroIsWarnedOfAsNotDone) {
    const ProgramResult fast = DryRun({"-c", "-use_fast_math", "k.cu"});
    const ProgramResult fastWithoutFlush = DryRun({"-c", "-use_fast_math", "--ftz=false", "k.cu"});

    EXPECT_EQ(fast.exitStatus, 0) << fast.standardError;
    EXPECT_NE(fast.standardError.find("warning: -use_fast_math: its --ftz=true is not applied"), std::string::npos)
        << fast.standardError;
    EXPECT_EQ(fastWithoutFlush.exitStatus, 0) << fastWithoutFlush.standardError;
    EXPECT_EQ(fastWithoutFlush.standardError, "");
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

const RefusalCase REFUSALS[] = {
    {"UnknownOption", {"-c", "--frobnicate", "k.cu"}, "nvcc: error: unknown option '--frobnicate'\n"},
    {"UnknownShortOption", {"-Q", "k.cu"}, "nvcc: error: unknown option '-Q'\n"},
    {"ValueMissing", {"k.cu", "-o"}, "nvcc: error: option '-o' needs a value\n"},
    {"OneOutputForTwoFiles",
     {"-c", "a.cu", "b.cu", "-o", "x.o"},
     "nvcc: error: -o names one output, but several files are compiled\n"},
    {"UnknownLanguage",
     {"-x", "fortran", "k.f"},
     "nvcc: error: unknown language 'fortran' for -x (cu, c++, c or none)\n"},
    {"NotABoolean", {"--fmad=maybe", "k.cu"}, "nvcc: error: option '--fmad=maybe' takes true or false, not 'maybe'\n"},
    {"FlushToZero",
     {"-c", "--ftz=true", "k.cu"},
     "nvcc: error: --ftz=true is not offered by the host stand-in: the processor flushes double-precision values "
     "with single-precision ones, where a GPU flushes single precision alone; build without it (single-precision "
     "values below 1.2e-38 are then kept)\n"},
    {"UnknownFileKind",
     {"k.f90"},
     "nvcc: error: 'k.f90' is no file nvcc compiles or links (.cu, .c, .cpp, .o, .a, .so)\n"},
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class DriverRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(DriverRefusals, StopWithAMessageNamingWhat) {
    const ProgramResult run = DryRun(GetParam().arguments);

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Toolkit, DriverRefusals, testing::ValuesIn(REFUSALS),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(Toolkit, VersionShowsTheThreadOrderAndTheWorkerCount) {
    const TempFolder folder;
    ProgramLimits settings;
    settings.environment = {"OSTREL_THREAD_ORDER=reverse", "OSTREL_THREADS=3"};

    const ProgramResult set = RunProgram(NVCC, {"--version"}, folder.Path().string(), settings);
    settings.environment = {"OSTREL_THREAD_ORDER=", "OSTREL_THREADS="};
    const ProgramResult unset = RunProgram(NVCC, {"--version"}, folder.Path().string(), settings);

    EXPECT_NE(set.standardOutput.find("Cuda compilation tools, release "), std::string::npos) << set.standardOutput;
    EXPECT_NE(set.standardOutput.find("order of a block's threads: reverse"), std::string::npos) << set.standardOutput;
    EXPECT_NE(set.standardOutput.find("worker threads: 3 (OSTREL_THREADS)"), std::string::npos) << set.standardOutput;
    EXPECT_NE(unset.standardOutput.find("order of a block's threads: forward"), std::string::npos)
        << unset.standardOutput;
    EXPECT_NE(unset.standardOutput.find("one a core this process may run on"), std::string::npos)
        << unset.standardOutput;
}

// The suite's outside project (two .cu files compiled separately that share a header of device
// templates, a C file, a link by gcc with -lcudart) built by its own makefile with CUDA_DIR set
// to the toolkit folder, then run in both orders of a block's threads.
TEST(Toolkit, OutsideMakefileProjectBuildsAndAgreesInBothOrders) {
    const TempFolder folder;
    std::filesystem::copy(OUTSIDE_PROJECT, folder.Path(), std::filesystem::copy_options::recursive);
    const std::string cudaDir = std::string("CUDA_DIR=") + TOOLKIT_FOLDER;

    const ProgramResult built = RunProgram(MAKE_PROGRAM, {cudaDir}, folder.Path().string());
    ASSERT_EQ(built.exitStatus, 0) << built.standardOutput << built.standardError;
    for (const char* order : {"forward", "reverse"}) {
        SCOPED_TRACE(order);
        ProgramLimits limits;
        limits.environment = {std::string("OSTREL_THREAD_ORDER=") + order};
        const ProgramResult run = RunProgram(folder / "smooth", {}, folder.Path().string(), limits);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardOutput, "1000 elements agree\n");
        EXPECT_EQ(run.standardError, "");
    }

    // The driver's dependencies bring a changed header to make's notice.
    const ProgramResult current = RunProgram(MAKE_PROGRAM, {"-q", cudaDir}, folder.Path().string());
    std::filesystem::last_write_time(folder / "stencil.cuh",
                                     std::filesystem::last_write_time(folder / "smooth.o") + std::chrono::seconds(2));
    const ProgramResult stale = RunProgram(MAKE_PROGRAM, {"-q", cudaDir}, folder.Path().string());
    EXPECT_EQ(current.exitStatus, 0);
    EXPECT_EQ(stale.exitStatus, 1);
}

// The runtime calls the table offers, which the toolkit declares with C linkage.
std::vector<std::string> OfferedRuntimeCalls() {
    // The symbol calls take a device variable by reference in C++, as their size comes from its
    // type, where the toolkit's C forms take the variable's address alone; a channel description
    // is made at compile time (constexpr), which leaves no symbol to link.
    const std::set<std::string> typedOnly = {"cudaGetSymbolAddress",
                                             "cudaGetSymbolSize",
                                             "cudaMemcpyToSymbol",
                                             "cudaMemcpyToSymbolAsync",
                                             "cudaMemcpyFromSymbol",
                                             "cudaMemcpyFromSymbolAsync",
                                             "cudaCreateChannelDesc",
                                             "cudaGraphAddMemcpyNodeToSymbol",
                                             "cudaGraphAddMemcpyNodeFromSymbol",
                                             "cudaGraphMemcpyNodeSetParamsToSymbol",
                                             "cudaGraphMemcpyNodeSetParamsFromSymbol",
                                             "cudaGraphExecMemcpyNodeSetParamsToSymbol",
                                             "cudaGraphExecMemcpyNodeSetParamsFromSymbol"};
    // Rows read as "CUDA_NAME(runtime, <name>, OFFERED, ...)", by hand: GCC's std::regex trips
    // its own uninitialised-use warning under the sanitizers' -O2.
    const std::string head = "CUDA_NAME(runtime, ", offered = ", OFFERED,";
    std::vector<std::string> calls;
    std::ifstream table(CUDA_NAMES_TABLE);
    for (std::string line; std::getline(table, line);) {
        if (line.rfind(head, 0) != 0) continue;
        const std::size_t end = line.find(',', head.size());
        if (end == std::string::npos || line.compare(end, offered.size(), offered) != 0) continue;
        std::string name = line.substr(head.size(), end - head.size());
        if (!typedOnly.count(name)) calls.push_back(std::move(name));
    }
    return calls;
}

// Every CUDA header name of the stand-in, .hpp ones too, is in the folder's include/: one left out
// would reach the toolkit's own copy through a makefile's -I$(CUDA_DIR)/include.
TEST(Toolkit, EveryCudaHeaderNameIsInTheFolder) {
    const std::filesystem::path names(STAND_IN_INCLUDE_FOLDER),
        folder = std::filesystem::path(TOOLKIT_FOLDER) / "include";
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(names)) {
        if (!entry.is_regular_file()) continue;
        const std::filesystem::path name = std::filesystem::relative(entry.path(), names);
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name << " is not in " << folder;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no header names were read from " << names;
}

// A C program, linked by the C compiler with -lcudart as C programs are: one file takes the
// address of every runtime call the table offers, the other declares the calls it makes as C
// code does and makes them (the removed cudaThreadSynchronize among them).
TEST(Toolkit, CProgramLinksEveryOfferedRuntimeCall) {
    const TempFolder folder;
    const std::vector<std::string> calls = OfferedRuntimeCalls();
    ASSERT_FALSE(calls.empty()) << "the table's runtime rows were not read from " << CUDA_NAMES_TABLE;
    std::string addresses;
    for (const std::string& call : calls) addresses += "void " + call + "(void);\n";
    addresses += "void (*const CALLS[])(void) = {\n";
    for (const std::string& call : calls) addresses += "    " + call + ",\n";
    addresses += "};\nconst int CALL_COUNT = sizeof CALLS / sizeof CALLS[0];\n";
    folder.Write("addresses.c", addresses);
    folder.Write("calls.c", R"(#include <stddef.h>
#include <stdio.h>
typedef int cudaError_t;
cudaError_t cudaMalloc(void** devicePointer, size_t size);
cudaError_t cudaMemcpy(void* destination, const void* source, size_t count, int kind);
cudaError_t cudaFree(void* devicePointer);
cudaError_t cudaThreadSynchronize(void);
const char* cudaGetErrorName(cudaError_t error);
extern const int CALL_COUNT;
int main(void) {
    const float in[3] = {1.5f, -2, 3};
    float out[3] = {0, 0, 0};
    void* device = NULL;
    cudaError_t error = cudaMalloc(&device, sizeof in);
    if (error == 0) error = cudaMemcpy(device, in, sizeof in, 1);
    if (error == 0) error = cudaMemcpy(out, device, sizeof out, 2);
    if (error == 0) error = cudaThreadSynchronize();
    if (error == 0) error = cudaFree(device);
    printf("%s, %d calls, %g %g %g, %s\n", cudaGetErrorName(error), CALL_COUNT, out[0], out[1], out[2],
           cudaGetErrorName(cudaFree(out)));
    return error;
}
)");

    const ProgramResult built = RunProgram(
        C_COMPILER,
        {"addresses.c", "calls.c", "-L" + std::string(TOOLKIT_FOLDER) + "/lib64", "-lcudart", "-lm", "-o", "c_program"},
        folder.Path().string());
    ASSERT_EQ(built.exitStatus, 0) << "an offered runtime call without C linkage (declare it extern \"C\", as the "
                                      "toolkit does) is an undefined reference:\n"
                                   << built.standardError;
    const ProgramResult run = RunProgram(folder / "c_program", {}, folder.Path().string());
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput,
              "cudaSuccess, " + std::to_string(calls.size()) + " calls, 1.5 -2 3, cudaErrorInvalidValue\n");
}

// The harness with a kernel file, through the driver alone: the kernel's verdict is the run's.
TEST(Toolkit, HarnessLinksWithAKernelFileThroughTheDriver) {
    const TempFolder folder;
    struct Kernel {
        const char* file;
        const char* verdict;
    };
    for (const Kernel kernel :
         {Kernel{"constant_mask_kernel.cu", "Test PASSED\n"}, Kernel{"off_by_one_kernel.cu", "Test FAILED\n"}}) {
        SCOPED_TRACE(kernel.file);
        const ProgramResult built =
            RunProgram(NVCC, {std::string(TEST_KERNELS) + "/" + kernel.file, "-lostrel", "-o", "my_ostrel"},
                       folder.Path().string());
        ASSERT_EQ(built.exitStatus, 0) << built.standardError;

        const ProgramResult run = RunProgram(folder / "my_ostrel", {}, folder.Path().string());

        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardOutput, kernel.verdict);
    }
}

// A program that checks no errors: a failed launch that nothing read is said once at exit, with
// its place; a program that read the error, by either call, hears nothing more.
struct UnreadCase {
    const char* name;
    const char* afterTheLaunch;
    std::string standardError;
};
void PrintTo(const UnreadCase& c, std::ostream* out) { *out << c.name; }

// The refusal of a launch at a line of the program below, as said at exit.
std::string RefusedAt(int line) {
    return "host stand-in: the kernel launch at prog.cu:" + std::to_string(line) +
           " failed with cudaErrorInvalidConfiguration (invalid configuration argument), and the program never read "
           "the error";
}

const UnreadCase UNREAD[] = {
    {"NothingRead", "", RefusedAt(6) + "\n"},
    {"TwoUnread", "K<<<1, 4096>>>(d);", RefusedAt(6) + "; 1 later launches failed unread too\n"},
    {"ReadByGetLastError", "cudaGetLastError();", ""},
    {"ReadByPeekAtLastError", "cudaPeekAtLastError();", ""},
    {"ReadThenFailedAgain", "cudaGetLastError(); K<<<0, 1>>>(d);", RefusedAt(7) + "\n"},
};

class UnreadLaunchFailure : public testing::TestWithParam<UnreadCase> {};

TEST_P(UnreadLaunchFailure, IsSaidOnceAtExit) {
    const TempFolder folder;
    folder.Write("prog.cu", std::string("#include <cstdio>\n"
                                        "__global__ void K(int* out) { out[threadIdx.x] = 1; }\n"
                                        "int main() {\n"
                                        "    int* d;\n"
                                        "    cudaMalloc(&d, 4096);\n"
                                        "    K<<<1, 2048>>>(d);\n"
                                        "    ") +
                                GetParam().afterTheLaunch + "\n    puts(\"done\");\n}\n");
    const ProgramResult built = RunProgram(NVCC, {"prog.cu", "-o", "prog"}, folder.Path().string());
    ASSERT_EQ(built.exitStatus, 0) << built.standardError;

    const ProgramResult run = RunProgram(folder / "prog", {}, folder.Path().string());

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "done\n");
    EXPECT_EQ(run.standardError, GetParam().standardError);
}

INSTANTIATE_TEST_SUITE_P(Toolkit, UnreadLaunchFailure, testing::ValuesIn(UNREAD),
                         [](const testing::TestParamInfo<UnreadCase>& info) { return std::string(info.param.name); });

}  // namespace
