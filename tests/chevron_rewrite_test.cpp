// The host build's rewrite of CUDA source files: chevron launches become calls the stand-in
// compiles, everything else stays as written, and the compiler still names the user's file and
// line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

// The copy's opening: the header nvcc includes before every .cu file, then the #line directive.
std::string Opening(const std::string& source) { return "#include <cuda_runtime.h>\n#line 1 \"" + source + "\"\n"; }

// What the rewrite makes of a source file, without its opening.
ProgramResult Rewrite(const TempFolder& folder, const std::string& source) {
    const std::string input = folder.Write("kernel.cu", source);
    ProgramResult run = RunProgram(PYTHON, {REWRITE_CHEVRONS, input, folder / "kernel.cpp"}, folder.Path().string());
    if (run.exitStatus == 0) {
        const std::string copy = ReadText(folder / "kernel.cpp");
        const std::string opening = Opening(input);
        EXPECT_EQ(copy.substr(0, opening.size()), opening);
        run.standardOutput = copy.substr(std::min(opening.size(), copy.size()));
        // The #line directives of lines the copy adds, under the name the table gives.
        const std::string named = "\"" + input + "\"";
        for (std::size_t at; (at = run.standardOutput.find(named)) != std::string::npos;)
            run.standardOutput.replace(at, named.size(), "\"kernel.cu\"");
    }
    return run;
}

// The pragmas that quiet a device function, on lines of their own, and the #line after them.
std::string Quiet(int line) {
    return "#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Wunused-parameter\"\n"
           "#pragma GCC diagnostic ignored \"-Wsign-compare\"\n#line " +
           std::to_string(line) + " \"kernel.cu\"\n";
}
// What follows a kernel's body, that a launch by its untyped address may find it.
std::string Known(const std::string& kernel) {
    return " [[maybe_unused]] static const bool ostrel_known_kernel_" + kernel +
           " = ::host_stand_in::RegisterKernel(&" + kernel + ");";
}
// What follows a kernel C++ chooses from a launch's arguments: the function its launches call.
std::string Chooser(const std::string& kernel, const std::string& parameters, const std::string& launch) {
    return " [[maybe_unused]] static inline void ostrel_launch_" + kernel +
           "(const ::host_stand_in::LaunchSite& ostrel_site" + parameters +
           ") { ostrel_site.Launch<static_cast<void (*)" + launch + "; }";
}
// Such a launch made by a macro, whose uses give the arguments.
std::string MacroLaunch(const std::string& kernel) {
    const std::size_t last = kernel.rfind("::") == std::string::npos ? 0 : kernel.rfind("::") + 2;
    return "::host_stand_in::DeducedLaunch([](const ::host_stand_in::LaunchSite& ostrel_site, auto&&... "
           "ostrel_arguments) { " +
           kernel.substr(0, last) + "ostrel_launch_" + kernel.substr(last) +
           "(ostrel_site, static_cast<decltype(ostrel_arguments)&&>(ostrel_arguments)...); })";
}
constexpr const char* QUIET_OPERATORS =
    "_Pragma(\"GCC diagnostic push\") _Pragma(\"GCC diagnostic ignored \\\"-Wunused-parameter\\\"\") "
    "_Pragma(\"GCC diagnostic ignored \\\"-Wsign-compare\\\"\") ";
std::string Loud(int line) { return "#pragma GCC diagnostic pop\n#line " + std::to_string(line) + " \"kernel.cu\"\n"; }

struct RewriteCase {
    const char* name;
    std::string source;
    std::string rewritten;
};

const RewriteCase REWRITES[] = {
    {"TwoParameters", "K<<<grid, block>>>(a, b);", "::host_stand_in::ChevronLaunch<K>(grid, block)(a, b);"},
    {"FourParameters", "K<<<g, b, bytes, stream>>>();", "::host_stand_in::ChevronLaunch<K>(g, b, bytes, stream)();"},
    {"TemplateKernel", "Conv<16, float><<<g, b>>>(x);", "::host_stand_in::ChevronLaunch<Conv<16, float>>(g, b)(x);"},
    {"QualifiedTemplateKernel", "::ns::Conv<(A > B)> <<< g, b >>> (x);",
     "::host_stand_in::ChevronLaunch<::ns::Conv<(A > B)> >( g, b ) (x);"},
    {"ShiftInsideParentheses", "K<<<dim3((n >> 4) + 1), dim3(16 >> 1)>>>(n);",
     "::host_stand_in::ChevronLaunch<K>(dim3((n >> 4) + 1), dim3(16 >> 1))(n);"},
    // Old code spaces its chevrons for compilers that read >>> as >> and >; nvcc takes them so.
    {"SpacedChevrons", "K<< <grid, block>> >(a); Conv<16><<  <dim3(n >> 1), b>>\t>(x); K<< <n >> 2, b >> >();",
     "::host_stand_in::ChevronLaunch<K>(grid, block)(a); ::host_stand_in::ChevronLaunch<Conv<16>>(dim3(n >> 1), "
     "b)(x); ::host_stand_in::ChevronLaunch<K>(n >> 2, b )();"},
    {"SpacedChevronsKeepTheirColumns", "void F() {\n    K<< <1, 2>> >(x);\n}\n",
     "void F() { ::host_stand_in::ChevronLaunch<\n    K>(  1, 2)   (x);\n}\n"},
    {"SpacedChevronsInAMacro", "#define CONFIG(g, b) << <g, b>> >\nK CONFIG(1, 2)(3);\n",
     "#define CONFIG(g, b) (g, b)\n::host_stand_in::ChevronLaunch<K >CONFIG(1, 2)(3);\n"},
    {"ConfigurationOverLines", "K<<<grid,\n     block>>>(a,\n  b);\nx;",
     "::host_stand_in::ChevronLaunch<K>(grid,\n     block)(a,\n  b);\nx;"},
    {"CommentsAndLiterals",
     "// K<<<1, 1>>>();\n/* K<<<1, 1>>>(); */ puts(\"K<<<1, 1>>>()\"); c = '<'; n = 1'000; R\"(<<<)\";",
     "// K<<<1, 1>>>();\n/* K<<<1, 1>>>(); */ puts(\"K<<<1, 1>>>()\"); c = '<'; n = 1'000; R\"(<<<)\";"},
    {"LaunchAfterALiteral", "puts(\"<<<\"); K<<<1, 2>>>(\">>>\");",
     "puts(\"<<<\"); ::host_stand_in::ChevronLaunch<K>(1, 2)(\">>>\");"},
    {"DeviceFunctionsWithoutWarningsNvccDoesNotGive",
     "#include <a.h>\n__global__ void K(int unused) {}\n__host__ __device__ void Both() {}\n"
     "__device__ float table[2] = {1, 2};\n__device__ int F() { return 1; } // after\n",
     "#include <a.h>\n" + Quiet(2) + "__global__ void K(int unused) {}" + Known("K") + "\n" + Loud(3) +
         "__host__ __device__ void Both() {}\n__device__ float table[2] = {1, 2};\n" + Quiet(5) +
         "__device__ int F() { return 1; } _Pragma(\"GCC diagnostic pop\") // after\n"},
    // A directive's continuation lines are its own: the pragmas go after the whole of it.
    {"MultiLineDefineAboveAKernel", "#define TWICE(a) \\\n  ((a) + (a))\n__global__ void K(int a) {}\n",
     "#define TWICE(a) \\\n  ((a) + (a))\n" + Quiet(3) + "__global__ void K(int a) {}" + Known("K") + "\n" + Loud(4)},
    // Both heads of a kernel under #if and #else are quieted: the pragmas go before the #if.
    {"KernelHeadUnderIfAndElse",
     "#if A\n__global__ void K(int a)\n#elif B\n__global__ void K(int a, int b)\n#endif\n{\n}\n",
     Quiet(1) + "#if A\n__global__ void K(int a)\n#elif B\n__global__ void K(int a, int b)\n#endif\n{\n}" + Known("K") +
         "\n" + Loud(8)},
    // Each kernel that is no template and has no overload in the file, in its own scope, after its
    // body; a kernel defined by its qualified name is registered by its namespace's file.
    {"KernelsKnownByTheirAddress",
     "namespace ns {\nextern \"C\" __global__ void __launch_bounds__(64) L(float* a) { a[0] = 1; }\n}\n"
     "template <int N> __global__ void T() {}\n__global__ void O(int) {}\n__global__ void O(float) {}\n"
     "__global__ void ns::M() {}\n",
     "namespace ns {\n" + Quiet(2) + "extern \"C\" __global__ void __launch_bounds__(64) L(float* a) { a[0] = 1; }" +
         Known("L") + "\n" + Loud(3) + "}\n" + Quiet(4) + "template <int N> __global__ void T() {}" +
         " template <int N>" + Chooser("T", "", "()>(&T<N>)>()") + "\n" + Loud(5) + Quiet(5) +
         "__global__ void O(int) {}" +
         Chooser("O", ", int ostrel_argument_1", "(int ostrel_argument_1)>(&O)>(ostrel_argument_1)") + "\n" + Loud(6) +
         Quiet(6) + "__global__ void O(float) {}" +
         Chooser("O", ", float ostrel_argument_1", "(float ostrel_argument_1)>(&O)>(ostrel_argument_1)") + "\n" +
         Loud(7) + Quiet(7) + "__global__ void ns::M() {}\n" + Loud(8)},
    // A kernel template or an overloaded kernel is launched through the function of its template
    // head and parameters declared after it, whose call C++ resolves as a call of the kernel.
    {"LaunchesOfKernelsChosenByTheirArguments",
     "namespace ns { template <class T, typename = int> __global__ void K(T* a, int n = 2) {} }\n"
     "void F(float* p) { ns::K<<<1, 2>>>(p, 0); ::ns::K<float><<<3, 4>>>(); }\n"
     "#define GO ns::K<<<5, 6>>>\n#define CONFIG(g, b) <<<g, b>>>\nvoid G(int* q) { GO(q); ns::K CONFIG(7, 8)(q); }\n",
     "namespace ns { " + std::string(QUIET_OPERATORS) +
         "template <class T, typename = int> __global__ void K(T* a, int n = 2) {} _Pragma(\"GCC diagnostic pop\")"
         " template <class T, typename ostrel_parameter_2 = int> [[maybe_unused]] static inline void ostrel_launch_K("
         "const ::host_stand_in::LaunchSite& ostrel_site, T* a, int n = 2) { ostrel_site.Launch<static_cast<void "
         "(*)(T* "
         "a, int n)>(&K<T, ostrel_parameter_2>)>(a, n); } }\n"
         "void F(float* p) { ns::ostrel_launch_K(::host_stand_in::LaunchSite(1, 2), p, 0); "
         "::ns::ostrel_launch_K<float>(::host_stand_in::LaunchSite(3, 4)); }\n"
         "#define GO " +
         MacroLaunch("ns::K") + "(5, 6)\n#define CONFIG(g, b) (g, b)\nvoid G(int* q) { GO(q); " + MacroLaunch("ns::K") +
         " CONFIG(7, 8)(q); }\n"},
    {"KernelHeadFromAMacro", "#define KERNEL(name) __global__ void name(float* out)\nKERNEL(K) { }\n",
     "#define KERNEL(name) __global__ void name(float* out)\n" + Quiet(2) + "KERNEL(K) { }\n" + Loud(3)},
    {"DeviceFunctionInsideAMacro", "#define F __device__ int f(int a) { return 0; }\n",
     "#define F _Pragma(\"GCC diagnostic push\") _Pragma(\"GCC diagnostic ignored \\\"-Wunused-parameter\\\"\") "
     "_Pragma(\"GCC diagnostic ignored \\\"-Wsign-compare\\\"\") __device__ int f(int a) { return 0; } "
     "_Pragma(\"GCC diagnostic pop\")\n"},
    // A device lambda lies inside an expression, where no pragma may go.
    {"DeviceLambda", "void F() { G([] __device__ (int x) {\n return x; }\n, 3); }\n",
     "void F() { G([] __device__ (int x) {\n return x; }\n, 3); }\n"},
    // A macro that turns a launch into a string gets the launch as written back (LaunchSpelling).
    {"StringifiedLaunches",
     "#define CHECK(call) call; puts(\"ran \" #call \"!\"); printf(\"%s\", #call)\nCHECK(K<<<1, 2>>>(3));\n",
     "#define CHECK(call) call; puts(::host_stand_in::LaunchSpelling(\"ran \" #call \"!\")); printf(\"%s\", "
     "::host_stand_in::LaunchSpelling(#call))\nCHECK(::host_stand_in::ChevronLaunch<K>(1, 2)(3));\n"},
    // A launch that opens its line keeps its columns: what the rewrite adds goes on the line before.
    {"LaunchKeepsItsColumns",
     "void F() {\n    K<<<1, 2>>>(x);\r\n    auto k = &K;\r\n    k<<<3, 4>>>(y); // c\n    K<<<5, 6>>>(z);\n}\n",
     "void F() { ::host_stand_in::ChevronLaunch<\n    K>( 1, 2)  (x);\r\n    auto k = &K; "
     "::host_stand_in::ChevronLaunchThrough(\r\n"
     "    k,  3, 4)  (y); // c\n    ::host_stand_in::ChevronLaunch<K>(5, 6)(z);\n}\n"},
    // Through a pointer, or the kernel an expression gives.
    {"LaunchesThroughPointers",
     "auto k = &K; k<<<1, 2>>>(3); (*table[0])<<<4, 5>>>(); kernels[i]<<<6, 7>>>(x); plan->kernel<<<8, 9>>>();\n"
     "int F() { return (*k)<<<1, 1>>>(); }\n",
     "auto k = &K; ::host_stand_in::ChevronLaunchThrough(k, 1, 2)(3); "
     "::host_stand_in::ChevronLaunchThrough((*table[0]), 4, 5)(); "
     "::host_stand_in::ChevronLaunchThrough(kernels[i], 6, 7)(x); ::host_stand_in::ChevronLaunchThrough(plan->kernel, "
     "8, 9)();\n"
     "int F() { return ::host_stand_in::ChevronLaunchThrough((*k), 1, 1)(); }\n"},
    {"LaunchMacros",
     "#define GO K<<<grid, block>>>\n#define CONFIG(g, b) <<<g, b>>>\n#define RUN(k, ...) k<<<1, 1>>>(__VA_ARGS__)\n"
     "GO(1); K CONFIG(2, 3)(4); Conv<8> CONFIG(5, 6)(7); RUN(K, 8);\n",
     "#define GO ::host_stand_in::ChevronLaunch<K>(grid, block)\n#define CONFIG(g, b) (g, b)\n"
     "#define RUN(k, ...) ::host_stand_in::ChevronLaunch<k>(1, 1)(__VA_ARGS__)\n"
     "GO(1); ::host_stand_in::ChevronLaunch<K >CONFIG(2, 3)(4); ::host_stand_in::ChevronLaunch<Conv<8> >CONFIG(5, "
     "6)(7); "
     "RUN(K, 8);\n"},
    // Lines joined by a backslash, in a launch and in a // comment of a CR LF file.
    {"LineSplices", "K<<<1, 2>\\\n>>(3);\r\n// a note \\\r\nK<<<4, 5>>>();\r\nK<<<6, 7>>>();\r\n",
     "::host_stand_in::ChevronLaunch<K>(1, 2)\\\n(3);\r\n// a note \\\r\nK<<<4, 5>>>();\r\n"
     "::host_stand_in::ChevronLaunch<K>(6, 7)();\r\n"},
    {"LeftOutByIfZero", "#if 0\nan old K<<< note\n#define X <<<\n#elif 1\nK<<<1, 1>>>();\n#else\nK<<< again\n#endif\n",
     "#if 0\nan old K<<< note\n#define X <<<\n#elif 1\n::host_stand_in::ChevronLaunch<K>(1, 1)();\n#else\nK<<< "
     "again\n#endif\n"},
    {"PrefixedRawStringsAndEscapedQuotes",
     "a = u8R\"(<<<)\"; b = LR\"x(K<<<)x\"; c = uR\"(<<<)\" UR\"(<<<)\"; puts(\"\\\" K<<<1, 1>>>() \\\"\"); K<<<2, "
     "2>>>();",
     "a = u8R\"(<<<)\"; b = LR\"x(K<<<)x\"; c = uR\"(<<<)\" UR\"(<<<)\"; puts(\"\\\" K<<<1, 1>>>() \\\"\"); "
     "::host_stand_in::ChevronLaunch<K>(2, 2)();"},
    {"UnrollCounts",
     "#pragma unroll\nfor (;;) {}\n  #pragma unroll 4\n#pragma unroll TILE\n"
     "#define UNROLL _Pragma(\"unroll\")\n#define BY_TWO _Pragma(\"unroll 2\") for\n",
     "\nfor (;;) {}\n  #pragma GCC unroll 4\n\n#define UNROLL \n#define BY_TWO _Pragma(\"GCC unroll 2\") for\n"},
    {"ExternSharedArrays", "extern __shared__ __align__(16) unsigned char\n  bytes[];\nextern __shared__ T tile[ ];",
     "OSTREL_EXTERN_SHARED(bytes, unsigned char);\n\nOSTREL_EXTERN_SHARED(tile, T);"},
};

void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.source; }

class ChevronRewrite : public testing::TestWithParam<RewriteCase> {
protected:
    TempFolder folder_;
};

TEST_P(ChevronRewrite, RewritesLaunchesAndKeepsTheRest) {
    const RewriteCase& c = GetParam();

    const ProgramResult run = Rewrite(folder_, c.source);

    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, c.rewritten);
}

INSTANTIATE_TEST_SUITE_P(Sources, ChevronRewrite, testing::ValuesIn(REWRITES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChevronRewriteErrors, ALaunchItCannotReadNamesTheFormAndTheLine) {
    const TempFolder folder;
    for (const auto& [source, where, why] :
         {std::tuple{"int a;\nx = 3 + -<<<1, 1>>>();", "kernel.cu:2:", "launch of `x = 3 + -`"},
          {"\n\nK<<<1, 1>>>;", "kernel.cu:3:", "arguments in parentheses"},
          {"K<<<1, (1>>>();", "kernel.cu:1:", "no closing >>>"},
          {"x = 3<<<1, 1>>>();", "kernel.cu:1:6:", "or through a pointer"},
          {"#define CONFIG <<<1, 1>>>\nint x = (CONFIG)(2);", "kernel.cu:2:", "launch by `CONFIG`"}}) {
        SCOPED_TRACE(source);

        const ProgramResult run = Rewrite(folder, source);

        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.standardError.find(where), std::string::npos) << run.standardError;
        EXPECT_NE(run.standardError.find(why), std::string::npos) << run.standardError;
    }
}

// A launch in a header that the kernel file includes (from beside it, below it or above it) is
// rewritten in a copy of the header below the copy's folder, where the compiler looks first; so
// is a header that includes it, and what a copied header includes. The build learns of every
// header read, to rewrite again when one changes; a header that lost its launches is read from
// its place again, not from a copy left behind.
TEST(ChevronRewriteHeaders, HeadersWithLaunchesAreCopiedBelowTheCopy) {
    const TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "src/sub");
    std::filesystem::create_directories(folder.Path() / "common");
    const std::string source =
        folder.Write("src/kernel.cu", "#include \"wrapper.h\"\n#include \"plain.h\"\n#include \"../common/up.h\"\n");
    const std::string wrapper = folder.Write("src/wrapper.h", "#include \"sub/launch.cuh\"\n");
    const std::string launch =
        folder.Write("src/sub/launch.cuh", "#include \"types.h\"\nvoid L() { K<<<1, 1>>>(); }\n");
    const std::string types = folder.Write("src/sub/types.h", "struct T;\n");
    const std::string plain = folder.Write("src/plain.h", "int unchanged;\n");
    const std::string up = folder.Write("common/up.h", "void U() { K<<<2, 2>>>(); }\n");
    const std::string copies = folder / "copy";
    const auto rewrite = [&] {
        return RunProgram(PYTHON, {REWRITE_CHEVRONS, source, copies + "/kernel.cpp", copies + "/kernel.d"},
                          folder.Path().string());
    };

    ProgramResult run = rewrite();

    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(
        ReadText(copies + "/sub/launch.cuh"),
        "#line 1 \"" + launch + "\"\n#include \"types.h\"\nvoid L() { ::host_stand_in::ChevronLaunch<K>(1, 1)(); }\n");
    EXPECT_TRUE(std::filesystem::exists(copies + "/wrapper.h"));
    EXPECT_TRUE(std::filesystem::exists(copies + "/sub/types.h")) << "a copied header's own include";
    EXPECT_FALSE(std::filesystem::exists(copies + "/plain.h")) << "a header with nothing to rewrite";
    EXPECT_EQ(ReadText(copies + "/__up__/common/up.h"),
              "#line 1 \"" + up + "\"\nvoid U() { ::host_stand_in::ChevronLaunch<K>(2, 2)(); }\n");
    EXPECT_NE(ReadText(copies + "/kernel.cpp").find("#include \"__up__/common/up.h\"\n"), std::string::npos)
        << "the copy includes the header's copy";
    EXPECT_EQ(ReadText(copies + "/kernel.d"), copies + "/kernel.cpp: " + source + " " + wrapper + " " + launch + " " +
                                                  plain + " " + up + " " + types + "\n");

    folder.Write("src/sub/launch.cuh", "void L() {}\n");
    run = rewrite();

    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_FALSE(std::filesystem::exists(copies + "/sub/launch.cuh")) << "a stale copy shadows the header";
    EXPECT_FALSE(std::filesystem::exists(copies + "/wrapper.h"));
    EXPECT_TRUE(std::filesystem::exists(copies + "/__up__/common/up.h"));
}

// Paths without a folder, as a run by hand in the source's folder gives them: the copy is made
// there, but a header's copy would be the header itself, which is refused and left as it was.
TEST(ChevronRewriteHeaders, ACopyNeverReplacesTheFileItIsMadeFrom) {
    const TempFolder folder;
    const std::string header = "__global__ void K() {}\nvoid L() { K<<<1, 1>>>(); }\n";
    folder.Write("alone.cu", "__global__ void K() {}\nvoid L() { K<<<1, 1>>>(); }\n");
    folder.Write("kernel.cu", "#include \"launch.cuh\"\n");
    folder.Write("launch.cuh", header);

    const ProgramResult alone =
        RunProgram(PYTHON, {REWRITE_CHEVRONS, "alone.cu", "alone.cpp", "alone.d"}, folder.Path().string());
    const ProgramResult beside =
        RunProgram(PYTHON, {REWRITE_CHEVRONS, "kernel.cu", "kernel.cpp", "kernel.d"}, folder.Path().string());

    ASSERT_EQ(alone.exitStatus, 0) << alone.standardError;
    EXPECT_NE(ReadText(folder / "alone.cpp").find("::host_stand_in::ChevronLaunch<K>(1, 1)()"), std::string::npos);
    EXPECT_EQ(beside.exitStatus, 1);
    EXPECT_NE(beside.standardError.find("launch.cuh: error: the copy would replace the file it is made from"),
              std::string::npos)
        << beside.standardError;
    EXPECT_EQ(ReadText(folder / "launch.cuh"), header) << "the header was overwritten";
}

// The copy of source (in folder) compiled against the stand-in, for its messages.
ProgramResult CompiledCopy(const TempFolder& folder, const std::string& source) {
    const ProgramResult rewritten =
        RunProgram(PYTHON, {REWRITE_CHEVRONS, source, folder / "kernel.cpp"}, folder.Path().string());
    EXPECT_EQ(rewritten.exitStatus, 0) << "the rewrite failed: " << rewritten.standardError;
    return RunProgram(CXX_COMPILER,
                      {"-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-I", PROJECT_SOURCE_FOLDER, "-I",
                       STAND_IN_INCLUDE_FOLDER, folder / "kernel.cpp"},
                      folder.Path().string());
}

// The copy compiled against the stand-in: a file that includes nothing, as nvcc takes it, opening
// with a byte-order mark and a macro over two lines, launching through a pointer too. Its
// mistakes are reported at the user's line and column (inside a device function, after a launch
// over three lines, in a launch's arguments), __LINE__ is the user's line, and device code gets
// none of the warnings nvcc does not give.
TEST(ChevronRewriteLines, CompilerMessagesNameTheUsersFileLineAndColumn) {
    const TempFolder folder;
    const std::string deviceLine = "__device__ float Twice(float v) { return SCALE(v) + undeclaredA; }";
    const std::string source =
        folder.Write("kernel.cu",
                     "\xEF\xBB\xBF#define SCALE(x) \\\n"
                     "    ((x) * 2)\n" +
                         deviceLine +
                         "\n"
                         "__global__ void K(int unused) { for (int i = 0; i < blockDim.x; ++i) {} }\n"
                         "void Launch() {\n"
                         "    K<<<1,\n"
                         "        2>>>(\n"
                         "        3);\n"
                         "    static_assert(__LINE__ == 9);\n"
                         "    float* d; cudaMalloc(&d, 4); auto chosen = &K; chosen<<<1, 1>>>(4);\n"
                         "    undeclaredB = 1;\n"
                         "    K<<<1, 1>>>(undeclaredC);\n"
                         "}\n");
    const ProgramResult compiled = CompiledCopy(folder, source);

    EXPECT_NE(compiled.exitStatus, 0);
    const std::string deviceColumn = std::to_string(deviceLine.find("undeclaredA") + 1);
    EXPECT_NE(compiled.standardError.find(source + ":3:" + deviceColumn + ": error: "), std::string::npos)
        << compiled.standardError;
    EXPECT_NE(compiled.standardError.find(source + ":11:5: error: "), std::string::npos) << compiled.standardError;
    EXPECT_NE(compiled.standardError.find(source + ":12:17: error: "), std::string::npos) << compiled.standardError;
    EXPECT_EQ(compiled.standardError.find("static assertion failed"), std::string::npos) << compiled.standardError;
    EXPECT_EQ(compiled.standardError.find("warning:"), std::string::npos) << compiled.standardError;
    EXPECT_EQ(compiled.standardError.find("kernel.cpp"), std::string::npos) << compiled.standardError;
}

// A launch of a kernel template whose arguments deduce no kernel is a compile error at the launch,
// as it is for nvcc, with C++'s reason, not a failure when it runs.
TEST(ChevronRewriteLines, ALaunchThatDeducesNoKernelIsACompileErrorAtTheLaunch) {
    const TempFolder folder;
    const std::string source = folder.Write("kernel.cu",
                                            "template <typename T>\n"
                                            "__global__ void Scale(T* a, T by) { a[threadIdx.x] *= by; }\n"
                                            "void Launch(float* p, int* q) {\n"
                                            "    Scale<<<1, 4>>>(p, 2.0);\n"
                                            "    Scale<<<1, 4>>>(q, 2);\n"
                                            "}\n");
    const ProgramResult compiled = CompiledCopy(folder, source);

    EXPECT_NE(compiled.exitStatus, 0);
    const std::string& messages = compiled.standardError;
    EXPECT_NE(messages.find(source + ":4:"), std::string::npos) << messages;
    EXPECT_NE(messages.find("error: no matching function for call to"), std::string::npos) << messages;
    EXPECT_NE(messages.find("ostrel_launch_Scale"), std::string::npos) << messages;
    EXPECT_NE(messages.find("deduced conflicting types for parameter"), std::string::npos) << messages;
    EXPECT_EQ(messages.find(source + ":5:"), std::string::npos) << "the launch that deduces int failed:\n" << messages;
}

// Through the build: a kernel file whose name CMake and Ninja take apart (k#1.cu) is copied under a
// name they take, and a header that gains a launch after the first build is copied by the next.
TEST(ChevronRewriteBuild, TheBuildFollowsTheFileAndItsHeaders) {
    const TempFolder folder;
    // Beside the project's own headers, which are never copied: a folder below.
    std::filesystem::create_directories(folder.Path() / "project/src");
    const std::string source = folder.Write("project/src/k#1.cu", "#include \"plain.h\"\n");
    folder.Write("project/src/plain.h", "int unchanged;\n");
    folder.Write("project/CMakeLists.txt",
                 "cmake_minimum_required(VERSION 3.25)\nproject(rewrite_only NONE)\n"
                 "include(\"" REWRITE_CHEVRONS_CMAKE
                 "\")\n"
                 "ostrel_rewritten_source(\"${CMAKE_CURRENT_SOURCE_DIR}/src/k#1.cu\" copy)\n"
                 "add_custom_target(copies ALL DEPENDS \"${copy}\")\n"
                 "file(WRITE \"${CMAKE_BINARY_DIR}/copy.txt\" \"${copy}\")\n");
    const std::string build = folder / "build";
    const ProgramResult configured =
        RunProgram(CMAKE_COMMAND, {"-S", folder / "project", "-B", build, "-G", "Ninja"}, folder.Path().string());
    ASSERT_EQ(configured.exitStatus, 0) << configured.standardOutput << configured.standardError;
    const auto buildCopies = [&] { return RunProgram(CMAKE_COMMAND, {"--build", build}, folder.Path().string()); };

    ProgramResult built = buildCopies();

    ASSERT_EQ(built.exitStatus, 0) << built.standardOutput << built.standardError;
    const std::string copy = ReadText(build + "/copy.txt");
    EXPECT_EQ(std::filesystem::path(copy).filename(), "k_1.cpp");
    EXPECT_NE(ReadText(copy).find("#line 1 \"" + source + "\""), std::string::npos);
    const std::string headerCopy = (std::filesystem::path(copy).parent_path() / "plain.h").string();
    EXPECT_FALSE(std::filesystem::exists(headerCopy));

    folder.Write("project/src/plain.h", "void L() { K<<<1, 1>>>(); }\n");
    built = buildCopies();

    ASSERT_EQ(built.exitStatus, 0) << built.standardOutput << built.standardError;
    ASSERT_TRUE(std::filesystem::exists(headerCopy)) << "the header that gained a launch was not copied";
    EXPECT_NE(ReadText(headerCopy).find("ChevronLaunch<K>(1, 1)"), std::string::npos);
}

}  // namespace
