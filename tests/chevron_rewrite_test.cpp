// The host build's rewrite of CUDA source files: chevron launches become calls the stand-in
// compiles, everything else stays as written, and the compiler still names the user's file and
// line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

// What the rewrite makes of a source file, without its opening #line directive.
ProgramResult Rewrite(const TempFolder& folder, const std::string& source) {
    const std::string input = folder.Write("kernel.cu", source);
    ProgramResult run = RunProgram(PYTHON, {REWRITE_CHEVRONS, input, folder / "kernel.cpp"}, folder.Path().string());
    if (run.exitStatus == 0) {
        const std::string copy = ReadText(folder / "kernel.cpp");
        const std::string directive = "#line 1 \"" + input + "\"\n";
        EXPECT_EQ(copy.substr(0, directive.size()), directive);
        run.standardOutput = copy.substr(std::min(directive.size(), copy.size()));
    }
    return run;
}

struct RewriteCase {
    const char* name;
    const char* source;
    const char* rewritten;
};

const RewriteCase REWRITES[] = {
    {"TwoParameters", "K<<<grid, block>>>(a, b);", "::host_stand_in::ChevronLaunch<K>(grid, block)(a, b);"},
    {"FourParameters", "K<<<g, b, bytes, stream>>>();", "::host_stand_in::ChevronLaunch<K>(g, b, bytes, stream)();"},
    {"TemplateKernel", "Conv<16, float><<<g, b>>>(x);", "::host_stand_in::ChevronLaunch<Conv<16, float>>(g, b)(x);"},
    {"QualifiedTemplateKernel", "::ns::Conv<(A > B)> <<< g, b >>> (x);",
     "::host_stand_in::ChevronLaunch<::ns::Conv<(A > B)> >( g, b ) (x);"},
    {"ShiftInsideParentheses", "K<<<dim3((n >> 4) + 1), dim3(16 >> 1)>>>(n);",
     "::host_stand_in::ChevronLaunch<K>(dim3((n >> 4) + 1), dim3(16 >> 1))(n);"},
    {"ConfigurationOverLines", "K<<<grid,\n     block>>>(a,\n  b);\nx;",
     "::host_stand_in::ChevronLaunch<K>(grid,\n     block)(a,\n  b);\nx;"},
    {"CommentsAndLiterals",
     "// K<<<1, 1>>>();\n/* K<<<1, 1>>>(); */ puts(\"K<<<1, 1>>>()\"); c = '<'; n = 1'000; R\"(<<<)\";",
     "// K<<<1, 1>>>();\n/* K<<<1, 1>>>(); */ puts(\"K<<<1, 1>>>()\"); c = '<'; n = 1'000; R\"(<<<)\";"},
    {"LaunchAfterALiteral", "puts(\"<<<\"); K<<<1, 2>>>(\">>>\");",
     "puts(\"<<<\"); ::host_stand_in::ChevronLaunch<K>(1, 2)(\">>>\");"},
    {"DeviceFunctionsWithoutWarningsNvccDoesNotGive",
     "#include <a.h>\n#include <b.h>\n__global__ void K(int unused) {}\n__host__ __device__ void Both() {}\n"
     "__device__ float table[2] = {1, 2};",
     "#include <a.h>\n#include <b.h>\n"
     "_Pragma(\"GCC diagnostic push\") _Pragma(\"GCC diagnostic ignored \\\"-Wunused-parameter\\\"\") "
     "_Pragma(\"GCC diagnostic ignored \\\"-Wsign-compare\\\"\") __global__ void K(int unused) {} "
     "_Pragma(\"GCC diagnostic pop\")\n__host__ __device__ void Both() {}\n"
     "__device__ float table[2] = {1, 2};"},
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

TEST(ChevronRewriteErrors, ALaunchItCannotReadNamesTheLine) {
    const TempFolder folder;
    for (const auto& [source, where, why] :
         {std::tuple{"int a;\n(*table[0])<<<1, 1>>>();", "kernel.cu:2:", "launches a kernel named by its name"},
          {"\n\nK<<<1, 1>>>;", "kernel.cu:3:", "arguments in parentheses"},
          {"K<<<1, (1>>>();", "kernel.cu:1:", "no closing >>>"}}) {
        SCOPED_TRACE(source);

        const ProgramResult run = Rewrite(folder, source);

        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.standardError.find(where), std::string::npos) << run.standardError;
        EXPECT_NE(run.standardError.find(why), std::string::npos) << run.standardError;
    }
}

// A launch in a header beside the kernel file is rewritten in a copy of the header beside the
// copy, where the compiler looks first; so is a header that includes it, and what a copied
// header includes beside it. The build learns of them all, to rewrite again when one changes.
TEST(ChevronRewriteHeaders, HeadersWithLaunchesAreCopiedBesideTheCopy) {
    const TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "sub");
    const std::string source = folder.Write("kernel.cu", "#include \"wrapper.h\"\n#include \"plain.h\"\n");
    folder.Write("wrapper.h", "#include \"sub/launch.cuh\"\n");
    const std::string launch = folder.Write("sub/launch.cuh", "#include \"types.h\"\nvoid L() { K<<<1, 1>>>(); }\n");
    folder.Write("sub/types.h", "struct T;\n");
    folder.Write("plain.h", "int unchanged;\n");
    const std::string copies = folder / "copy";

    const ProgramResult run = RunProgram(
        PYTHON, {REWRITE_CHEVRONS, source, copies + "/kernel.cpp", copies + "/kernel.d"}, folder.Path().string());

    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(ReadText(copies + "/sub/launch.cuh"),
              "#line 1 \"" + launch + "\"\n#include \"types.h\"\nvoid L() { ::host_stand_in::ChevronLaunch<K>(1, 1)(); }\n");
    EXPECT_TRUE(std::filesystem::exists(copies + "/wrapper.h"));
    EXPECT_TRUE(std::filesystem::exists(copies + "/sub/types.h")) << "a copied header's own include";
    EXPECT_FALSE(std::filesystem::exists(copies + "/plain.h")) << "a header with nothing to rewrite";
    EXPECT_EQ(ReadText(copies + "/kernel.d"), copies + "/kernel.cpp: " + source + " " + (folder / "wrapper.h") + " " +
                                                  launch + " " +
                                                  (folder / "sub/types.h") + "\n");
}

// The copy compiled: a mistake after a launch over three lines is reported at its own line of
// the user's file, and __LINE__ is that line too.
TEST(ChevronRewriteLines, CompilerMessagesNameTheUsersFileAndLine) {
    const TempFolder folder;
    const ProgramResult rewritten = Rewrite(folder,
                                            "void K(int) {}\n"
                                            "void Launch() {\n"
                                            "    K<<<1,\n"
                                            "        2>>>(\n"
                                            "        3);\n"
                                            "    static_assert(__LINE__ == 6);\n"
                                            "    undeclared = 1;\n"
                                            "}\n");
    ASSERT_EQ(rewritten.exitStatus, 0) << rewritten.standardError;
    // The stand-in's launch, declared as the compiler needs to see the rewritten call.
    folder.Write("stand_in.h",
                 "namespace host_stand_in { template <auto> struct ChevronLaunch {"
                 " ChevronLaunch(int, int) {} void operator()(int) const {} }; }\n");

    const ProgramResult compiled = RunProgram(
        CXX_COMPILER, {"-std=c++20", "-fsyntax-only", "-include", folder / "stand_in.h", folder / "kernel.cpp"},
        folder.Path().string());

    EXPECT_NE(compiled.exitStatus, 0);
    const std::string where = folder / "kernel.cu:7:";
    EXPECT_NE(compiled.standardError.find(where + "5: error:"), std::string::npos)
        << compiled.standardError;
    EXPECT_EQ(compiled.standardError.find("static assertion failed"), std::string::npos) << compiled.standardError;
    EXPECT_EQ(compiled.standardError.find("kernel.cpp"), std::string::npos) << compiled.standardError;
}

}  // namespace
