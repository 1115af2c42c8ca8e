// Times the stages of one file-mode run, one by one, through the program's own code:
// drawing, reading, device, reference, comparison, writing.
// Usage: stage_times PARAMS MASK IMAGE OUT
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "convolution.h"
#include "matrix.h"
#include "ostrel_gold.h"
#include "platform/number_files/number_files.h"
#include "platform/support/draws.h"

namespace {

class Stopwatch {
public:
    double Lap() {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        return seconds;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    SeedDraws(2012);
    double drawing = 0, reading = 0;
    Stopwatch watch;

    int* parameters = nullptr;
    unsigned int count = 0;
    if (!cutReadFilei(argv[1], &parameters, &count, true) || count != 2) return 1;
    const int height = parameters[0], width = parameters[1];
    cutFree(parameters);
    reading += watch.Lap();

    // As the run reads them: into storage the values alone touch, then the draws of the zero
    // fills they stand for, skipped, and the output's zero fill.
    Matrix mask = AllocateForReading(5, 5);
    Matrix image = AllocateForReading(height, width);
    bool maskRead = false, imageRead = false;
    ReadFile(&mask, argv[2], &maskRead);
    ReadFile(&image, argv[3], &imageRead);
    if (!maskRead || !imageRead) return 1;
    reading += watch.Lap();

    MakeZeroFillDraws(mask);
    MakeZeroFillDraws(image);
    Matrix output = AllocateMatrix(height, width, INIT_ZERO);
    drawing += watch.Lap();

    if (!ConvolutionOnDevice(mask, image, output).Ok()) return 1;
    const double device = watch.Lap();

    Matrix reference = AllocateMatrix(height, width, INIT_ZERO);
    drawing += watch.Lap();

    computeGold(reference.elements, mask.elements, image.elements, image.height, image.width);
    const double gold = watch.Lap();

    const int agree = cutComparefe(reference.elements, output.elements, unsigned(ElementCount(output)), 0.001f);
    const double comparison = watch.Lap();

    if (!WriteFile(output, argv[4])) return 1;
    const double writing = watch.Lap();

    const double total = drawing + reading + device + gold + comparison + writing;
    std::printf("%-10s %9s %6s\n", "stage", "seconds", "share");
    for (const auto& [name, seconds] : {std::pair{"drawing", drawing},
                                        {"reading", reading},
                                        {"device", device},
                                        {"reference", gold},
                                        {"comparison", comparison},
                                        {"writing", writing}}) {
        std::printf("%-10s %9.4f %5.1f%%\n", name, seconds, 100.0 * seconds / total);
    }
    std::printf("verdict: %s\n", agree == 1 ? "PASSED" : "FAILED");
    FreeMatrix(&mask);
    FreeMatrix(&image);
    FreeMatrix(&output);
    FreeMatrix(&reference);
    return 0;
}
