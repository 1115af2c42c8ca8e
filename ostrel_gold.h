// The host reference convolution, exported under its plain name.
#pragma once

extern "C" {

// reference(i, j) = sum of mask(m, n) * image(i + m - 2, j + n - 2) over the taps that fall
// on the image, summed in extended precision and rounded once. reference must not overlap
// mask or image.
void computeGold(float* reference, const float* mask, const float* image, unsigned int height, unsigned int width);
}
