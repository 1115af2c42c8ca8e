// The other file of the shared memory tests: it uses the inline function's __shared__ variable too.
#include "support/block_scratch.h"

__device__ float* BlockScratchOfTheOtherFile() { return BlockScratch(); }
