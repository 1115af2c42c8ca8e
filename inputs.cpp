// Building a run's mask, image and output, in the order of draws that makes a run repeatable:
// every draw of the C library's generator happens here or in the reference's zero fill.
#include "inputs.h"

#include <cstdlib>

#include "matrix.h"
#include "platform/utility.h"

namespace {

constexpr int MAX_GENERATED_SIDE = 1024;

bool Allocated(Matrix& into, int height, int width, int init) {
    into = AllocateMatrix(height, width, init);
    if (HasStorage(into)) return true;
    Report(OUT_OF_HOST_MEMORY);
    return false;
}

int DrawSide() { return std::rand() % MAX_GENERATED_SIDE + 1; }

bool ValidShape(int height, int width) {
    return height >= 0 && width >= 0 && uint64_t(height) * uint64_t(width) < MAX_ELEMENT_COUNT;
}

bool ReadValues(Matrix& matrix, const char* fileName, const char* failure) {
    bool ok = false;
    ReadFile(&matrix, fileName, &ok);
    if (!ok) Report(failure);
    return ok;
}

}  // namespace

bool IsFileMode(int argc) { return argc == 4 || argc == 5; }

bool GenerateInputs(RunMatrices& matrices) {
    if (!Allocated(matrices.mask, MASK_DIM, MASK_DIM, INIT_RANDOM)) return false;
    // Two separate statements: the width is drawn before the height.
    const int width = DrawSide();
    const int height = DrawSide();
    return Allocated(matrices.image, height, width, INIT_RANDOM) &&
           Allocated(matrices.output, height, width, INIT_ZERO);
}

bool ReadInputs(const char* parameterFile, const char* maskFile, const char* imageFile, RunMatrices& matrices) {
    int* parameters = nullptr;
    unsigned int count = 0;
    const bool read = cutReadFilei(parameterFile, &parameters, &count, true);
    if (!read || count != 2) {
        cutFree(parameters);
        Report("Error reading parameter file");
        return false;
    }
    const int height = parameters[0];
    const int width = parameters[1];
    if (!ValidShape(height, width)) {
        cutFree(parameters);
        Report("Invalid image size in parameter file");
        return false;
    }
    const bool allocated = Allocated(matrices.mask, MASK_DIM, MASK_DIM, INIT_ZERO) &&
                           Allocated(matrices.image, height, width, INIT_ZERO) &&
                           Allocated(matrices.output, height, width, INIT_ZERO);
    cutFree(parameters);
    return allocated && ReadValues(matrices.mask, maskFile, "Error reading mask file") &&
           ReadValues(matrices.image, imageFile, "Error reading image file");
}
