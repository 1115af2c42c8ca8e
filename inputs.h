// The inputs of a run: generated in random mode, read from files in file mode.
#pragma once

#include "run_matrices.h"

// File mode takes argument counts 4 and 5; every other count is random mode.
bool IsFileMode(int argc);

// Random mode: a random mask, then the width draw and the height draw (1 to 1024 each), a
// random image and a zero-filled output. False, with its message printed, when host storage
// runs out.
bool GenerateInputs(RunMatrices& matrices);

// File mode: the image's height and width from the parameter file, three zero-filled
// matrices, then the mask's and the image's values from their files. False, with its message
// printed, on a bad file, a bad size or no host storage; what was built stays in matrices.
bool ReadInputs(const char* parameterFile, const char* maskFile, const char* imageFile, RunMatrices& matrices);
