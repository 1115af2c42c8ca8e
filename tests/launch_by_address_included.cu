// A kernel in a .cu file that another includes, as older programs include theirs: each file's
// kernels are registered beside the others' (launch_by_address_test.cu includes this one).
#pragma once

__global__ void IndexTimesFactor(int* out, int factor) { out[threadIdx.x] = int(threadIdx.x) * factor; }
