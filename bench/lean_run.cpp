// A lean single-threaded program that does what a file-mode run does, the way a careful
// programmer would write it for one core: the same draws with rand, the three files read with
// std::from_chars over 1 MiB fread buffers, the convolution in single precision and the
// reference in extended precision (one element at a time each), the comparison, and the output
// formatted with std::to_chars into a buffer. The whole-run script times ostrel against it.
// Usage: lean_run PARAMS MASK IMAGE OUT
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t BUFFER_BYTES = std::size_t{1} << 20;

// Reads count numbers separated by white space; false on a short or malformed file.
template <typename T>
bool ReadNumbers(const char* path, T* values, std::size_t count) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::vector<char> buffer(BUFFER_BYTES + 64);
    std::size_t kept = 0, read = 0;
    bool atEnd = false;
    while (read < count) {
        if (!atEnd) {
            const std::size_t got = std::fread(buffer.data() + kept, 1, BUFFER_BYTES - kept, file);
            atEnd = got < BUFFER_BYTES - kept;
            kept += got;
        }
        const char* p = buffer.data();
        const char* end = p + kept;
        // Without the end of the file in the buffer, the last number may go on in the next read.
        const char* last = end;
        if (!atEnd)
            while (last > p && last[-1] != ' ' && last[-1] != '\n') --last;
        while (read < count) {
            while (p < last && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
            if (p == last) break;
            const auto [stop, error] = std::from_chars(p, last, values[read]);
            if (error != std::errc{}) return std::fclose(file), false;
            p = stop;
            ++read;
        }
        kept = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, kept);
        if (atEnd && read < count) return std::fclose(file), false;
    }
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

bool WriteValues(const char* path, const std::vector<float>& values) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    std::vector<char> buffer(BUFFER_BYTES + 64);
    char* p = buffer.data();
    bool ok = true;
    for (float v : values) {
        p = std::to_chars(p, p + 48, v).ptr;
        *p++ = '\n';
        if (p - buffer.data() >= std::ptrdiff_t(BUFFER_BYTES)) {
            ok = ok && std::fwrite(buffer.data(), 1, p - buffer.data(), file) == std::size_t(p - buffer.data());
            p = buffer.data();
        }
    }
    ok = ok && std::fwrite(buffer.data(), 1, p - buffer.data(), file) == std::size_t(p - buffer.data());
    return (std::fclose(file) == 0) && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    std::srand(2012);
    int shape[2] = {};
    if (!ReadNumbers(argv[1], shape, 2)) return 1;
    const long h = shape[0], w = shape[1];
    std::vector<float> mask = ZeroFill(25), image = ZeroFill(h * w), output = ZeroFill(h * w);
    if (!ReadNumbers(argv[2], mask.data(), 25) || !ReadNumbers(argv[3], image.data(), image.size())) return 1;
    Convolve<float>(output, mask, image, h, w);
    std::vector<float> reference = ZeroFill(h * w);
    Convolve<long double>(reference, mask, image, h, w);
    bool agree = true;
    for (long k = 0; k < h * w; ++k)
        agree = agree && (reference[k] == output[k] || std::fabs(double(reference[k]) - output[k]) <= 0.001f);
    std::printf("Test %s\n", agree ? "PASSED" : "FAILED");
    return WriteValues(argv[4], output) ? 0 : 1;
}
