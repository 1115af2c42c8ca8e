// Fuzzes a whole file-mode run: the input is the parameter, mask and image files separated by
// '|'. A run must end in a verdict or its message, never a crash, a leak or an overrun.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/memory_file.h"
#include "harness.h"
#include "platform/number_files/number_files.h"

namespace {

// Large images are valid but only slow the fuzzer down.
constexpr long long MAX_FUZZED_ELEMENTS = 1 << 14;

std::string outputFolder;
std::string outputPath;

void RemoveOutputFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(outputFolder, ignored);
}

bool TooLarge(const std::string& parameterFile) {
    int* values = nullptr;
    unsigned int count = 0;
    const bool ok = cutReadFilei(parameterFile.c_str(), &values, &count, false);
    const bool large = ok && count == 2 && (long long)values[0] * values[1] > MAX_FUZZED_ELEMENTS;
    cutFree(values);
    return large;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The run's messages would drown the fuzzer's own; sanitizer reports go to standard error.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    char folder[] = "/tmp/ostrel-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    outputFolder = folder;
    outputPath = outputFolder + "/out.txt";
    std::atexit(RemoveOutputFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const char* first = static_cast<const char*>(std::memchr(text, '|', size));
    if (first == nullptr) return 0;
    const char* second = static_cast<const char*>(std::memchr(first + 1, '|', size - (first + 1 - text)));
    if (second == nullptr) return 0;

    const MemoryFile parameters(data, first - text);
    const MemoryFile mask(reinterpret_cast<const uint8_t*>(first + 1), second - first - 1);
    const MemoryFile image(reinterpret_cast<const uint8_t*>(second + 1), size - (second + 1 - text));
    if (!parameters.Ok() || !mask.Ok() || !image.Ok() || TooLarge(parameters.Path())) return 0;

    std::string arguments[] = {"ostrel", parameters.Path(), mask.Path(), image.Path(), outputPath};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                    arguments[3].data(), arguments[4].data(), nullptr};
    const int status = RunHarness(5, argv);
    if (status != 0 && status != 1) std::abort();
    std::error_code ignored;
    std::filesystem::remove(outputPath, ignored);
    return 0;
}
