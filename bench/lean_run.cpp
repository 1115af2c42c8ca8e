// A lean single-threaded program that does what a file-mode run does: the same draws, the
// reads (fscanf), the convolution in single precision and the reference in extended precision
// (one element at a time each), the comparison and the write (fprintf). The whole-run script
// times ostrel against it. Usage: lean_run PARAMS MASK IMAGE OUT
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool ReadValues(const char* path, std::vector<float>& values) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    for (float& v : values)
        if (std::fscanf(file, "%f", &v) != 1) return std::fclose(file), false;
    std::fclose(file);
    return true;
}

std::vector<float> ZeroFill(std::size_t count) {
    std::vector<float> values(count);
    for (float& v : values)
        if (std::rand() & 1) v = -v;
    return values;
}

template <typename Sum>
void Convolve(std::vector<float>& out, const std::vector<float>& mask, const std::vector<float>& image, long h,
              long w) {
    for (long i = 0; i < h; ++i)
        for (long j = 0; j < w; ++j) {
            Sum sum = 0;
            for (long m = 0; m < 5; ++m)
                for (long n = 0; n < 5; ++n) {
                    const long r = i + m - 2, c = j + n - 2;
                    if (r >= 0 && r < h && c >= 0 && c < w) sum += Sum(mask[m * 5 + n]) * Sum(image[r * w + c]);
                }
            out[i * w + j] = float(sum);
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    std::srand(2012);
    long h = 0, w = 0;
    std::FILE* params = std::fopen(argv[1], "r");
    if (params == nullptr || std::fscanf(params, "%ld %ld", &h, &w) != 2) return 1;
    std::fclose(params);
    std::vector<float> mask = ZeroFill(25), image = ZeroFill(h * w), output = ZeroFill(h * w);
    if (!ReadValues(argv[2], mask) || !ReadValues(argv[3], image)) return 1;
    Convolve<float>(output, mask, image, h, w);
    std::vector<float> reference = ZeroFill(h * w);
    Convolve<long double>(reference, mask, image, h, w);
    bool agree = true;
    for (long k = 0; k < h * w; ++k)
        agree = agree && (reference[k] == output[k] || std::fabs(double(reference[k]) - output[k]) <= 0.001f);
    std::printf("Test %s\n", agree ? "PASSED" : "FAILED");
    std::FILE* out = std::fopen(argv[4], "w");
    for (float v : output) std::fprintf(out, "%.9g\n", v);
    return std::fclose(out) == 0 ? 0 : 1;
}
