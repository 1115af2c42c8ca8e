/* Smooths a row on the device and on the host, and says whether the two agree. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int SmoothOnDevice(const float* in, float* out, int n);

static float Clamp01(float value) { return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value; }

int main(void) {
    enum { N = 1000 };
    static float in[N], device[N];
    for (int i = 0; i < N; ++i) in[i] = (float)((i * 37) % 101) / 80.0f;
    if (SmoothOnDevice(in, device, N) != 0) {
        puts("launch failed");
        return 1;
    }
    for (int i = 0; i < N; ++i) {
        const float left = i > 0 ? in[i - 1] : 0.0f, right = i + 1 < N ? in[i + 1] : 0.0f;
        const float host = Clamp01(0.25f * left + 0.5f * in[i] + 0.25f * right);
        if (fabsf(host - device[i]) > 1e-6f) {
            printf("element %d: device %g, host %g\n", i, device[i], host);
            return 1;
        }
    }
    printf("%d elements agree\n", N);
    return 0;
}
