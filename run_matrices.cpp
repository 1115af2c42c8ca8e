// Release of a run's matrices, and the run's one-line messages.
#include "run_matrices.h"

#include <cstdio>

#include "matrix.h"

void ReleaseMatrices(RunMatrices& matrices) {
    FreeMatrix(&matrices.mask);
    FreeMatrix(&matrices.image);
    FreeMatrix(&matrices.output);
    FreeMatrix(&matrices.reference);
}

void Report(const char* line) { std::puts(line); }
