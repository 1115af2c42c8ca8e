// Exits 0 when the runtime finds at least one GPU: the configure step's test for a usable one.
#include <cuda_runtime.h>

int main() {
    int count = 0;
    return cudaGetDeviceCount(&count) == cudaSuccess && count > 0 ? 0 : 1;
}
