// The convolution straight from its definition, with a bounds test on every tap, summed in
// Sum (double by default: exact for the small integers the tests use; long double gives the
// reference's extended sums in its order), written apart from the code under test.
#pragma once

#include <vector>

template <typename Sum = double>
std::vector<Sum> NaiveConvolution(const float* mask, const float* image, int height, int width) {
    std::vector<Sum> out(std::size_t(height) * width, Sum(0));
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            for (int m = 0; m < 5; ++m)
                for (int n = 0; n < 5; ++n) {
                    const int r = i + m - 2, c = j + n - 2;
                    if (r >= 0 && r < height && c >= 0 && c < width)
                        out[std::size_t(i) * width + j] +=
                            Sum(mask[m * 5 + n]) * Sum(image[std::size_t(r) * width + c]);
                }
    return out;
}
