// Texture fetches on the host stand-in, as the CUDA programming guide says a GPU makes them
// (its appendix on texture fetching): coordinates scaled by the side when normalized; point
// filtering takes the element at floor(x); linear filtering weights the two elements about
// x_B = x - 0.5 along each side by frac(x_B), held in 9-bit fixed point with 8 fractional bits
// (so a weight is a multiple of 1/256); each element's index then goes through the side's
// address mode. A mipmapped array's texture takes the level of detail asked for, or log2 of the
// longer of the gradients in elements, adds the bias and clamps it; then reads the nearest level,
// or blends the two about it by the fraction, held as a weight is. Integers read as normalized floats are v / (2^n - 1)
// unsigned and max(v / (2^(n-1) - 1), -1) signed.
#include "platform/gpu_runtime/host_stand_in/device_library/texture_fetch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpu_runtime/host_stand_in/device_library/narrow_float.h"
#include "platform/gpu_runtime/host_stand_in/device_library/texel_layout.h"

namespace {

using host_stand_in::Binary16;
using host_stand_in::Texel;
using host_stand_in::TexelLayout;
using host_stand_in::TextureObject;
using host_stand_in::TexturePlace;
using host_stand_in::Widened;

const TextureObject& ObjectOf(cudaTextureObject_t texture) {
    return *reinterpret_cast<const TextureObject*>(texture);  // NOLINT(performance-no-int-to-ptr): the handle
}

float SrgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Channel c of the element at its address: a float's bits, or the integer's (sign-extended).
std::uint32_t RawChannel(const TexelLayout& layout, const unsigned char* element, int c) {
    const unsigned char* at = element + static_cast<std::size_t>(c) * static_cast<std::size_t>(layout.bits / 8);
    const bool signedKind = layout.kind == cudaChannelFormatKindSigned;
    switch (layout.bits) {
        case 8: return signedKind ? static_cast<std::uint32_t>(static_cast<std::int8_t>(*at)) : *at;
        case 16: {
            std::uint16_t v = 0;
            std::memcpy(&v, at, 2);
            if (layout.kind == cudaChannelFormatKindFloat) return std::bit_cast<std::uint32_t>(Widened<Binary16>(v));
            return signedKind ? static_cast<std::uint32_t>(static_cast<std::int16_t>(v)) : v;
        }
        default: {
            std::uint32_t v = 0;
            std::memcpy(&v, at, 4);
            return v;
        }
    }
}

// Channel c as the float a texture that reads floats gives.
float FloatChannel(const TextureObject& t, std::uint32_t raw, int c) {
    const TexelLayout& l = t.layout;
    if (l.kind == cudaChannelFormatKindFloat) return std::bit_cast<float>(raw);
    if (l.kind == cudaChannelFormatKindUnsigned) {
        const float v = static_cast<float>(raw) / static_cast<float>((1u << l.bits) - 1);
        return t.description.sRGB != 0 && l.bits == 8 && c < 3 ? SrgbToLinear(v) : v;
    }
    const float v = static_cast<float>(static_cast<std::int32_t>(raw)) / static_cast<float>((1 << (l.bits - 1)) - 1);
    return std::max(v, -1.0f);
}

// An element's channels as a fetch gives them, in floats (whose bits the lanes hold) or integers.
struct Channels {
    float floats[4];
    std::uint32_t lanes[4];
};

Channels ElementAt(const TextureObject& t, const unsigned char* element) {
    Channels out{};
    for (int c = 0; c < t.layout.channels; ++c) {
        const std::uint32_t raw = RawChannel(t.layout, element, c);
        out.lanes[c] = raw;
        if (t.readsFloats) out.floats[c] = FloatChannel(t, raw, c);
    }
    return out;
}

Channels Border(const TextureObject& t) {
    Channels out{};
    for (int c = 0; c < t.layout.channels; ++c) {
        const float b = t.description.borderColor[c];
        out.floats[c] = b;
        out.lanes[c] = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::isfinite(b) ? b : 0.0f));
    }
    return out;
}

// An index from a coordinate, kept within what an index of any side can be.
long long IndexOf(float u) {
    if (std::isnan(u)) return 0;
    return static_cast<long long>(std::floor(std::clamp(u, -1.0e9f, 1.0e9f)));
}

// Where index i of a side of n lands under its address mode; -1 for the border.
long long Address(long long i, long long n, cudaTextureAddressMode mode, bool normalized) {
    if (!normalized && (mode == cudaAddressModeWrap || mode == cudaAddressModeMirror)) mode = cudaAddressModeClamp;
    switch (mode) {
        case cudaAddressModeWrap: return ((i % n) + n) % n;
        case cudaAddressModeMirror: {
            const long long m = ((i % (2 * n)) + 2 * n) % (2 * n);
            return m < n ? m : 2 * n - 1 - m;
        }
        case cudaAddressModeBorder: return i < 0 || i >= n ? -1 : i;
        default: return std::clamp(i, 0LL, n - 1);
    }
}

// The element at indices (before their address modes) of the first `dimensions` sides.
Channels Tap(const TextureObject& t, const TexelLayout& l, int dimensions, const long long (&index)[3],
             std::size_t layer) {
    std::size_t at[3] = {0, 0, 0};
    for (int d = 0; d < dimensions; ++d) {
        const long long a = Address(index[d], static_cast<long long>(l.sides[d]), t.description.addressMode[d],
                                    t.description.normalizedCoords != 0);
        if (a < 0) return Border(t);
        at[d] = static_cast<std::size_t>(a);
    }
    const unsigned char* element = l.base + (layer + at[2]) * l.slice + at[1] * l.pitch + at[0] * l.elementBytes;
    return ElementAt(t, element);
}

Texel LanesOf(const TextureObject& t, const Channels& c) {
    Texel out{};
    for (int i = 0; i < 4; ++i) out.lanes[i] = t.readsFloats ? std::bit_cast<std::uint32_t>(c.floats[i]) : c.lanes[i];
    return out;
}

// The weight of the upper element of a linear filter, as a GPU holds it: a multiple of 1/256.
float Weight(float fraction) { return std::floor(fraction * 256.0f + 0.5f) / 256.0f; }

// A sample of one level: coordinates in its elements (unnormalized ones count the first level's).
Channels SampleLevel(const TextureObject& t, const TexelLayout& l, const TexturePlace& place) {
    const float coordinates[3] = {place.x, place.y, place.z};
    const std::size_t layer =
        static_cast<std::size_t>(std::clamp<long long>(place.layer, 0, static_cast<long long>(l.layers) - 1));
    const int dimensions = std::min(place.dimensions, 3);
    float u[3] = {0, 0, 0};
    for (int d = 0; d < dimensions; ++d) {
        const float scale = t.description.normalizedCoords != 0
                                ? static_cast<float>(l.sides[d])
                                : static_cast<float>(l.sides[d]) / static_cast<float>(t.layout.sides[d]);
        u[d] = coordinates[d] * scale;
    }
    if (t.description.filterMode != cudaFilterModeLinear || !t.readsFloats) {
        const long long index[3] = {IndexOf(u[0]), IndexOf(u[1]), IndexOf(u[2])};
        return Tap(t, l, dimensions, index, layer);
    }
    long long low[3] = {0, 0, 0};
    float weight[3] = {0, 0, 0};
    for (int d = 0; d < dimensions; ++d) {
        const float below = u[d] - 0.5f, floor = std::isnan(below) ? 0.0f : std::floor(below);
        low[d] = IndexOf(floor);
        weight[d] = std::isfinite(below) ? Weight(below - floor) : 0.0f;
    }
    // Each corner of the cell about the point, weighted by the product of its sides' weights.
    Channels sum{};
    for (int corner = 0; corner < (1 << dimensions); ++corner) {
        long long index[3] = {0, 0, 0};
        float w = 1.0f;
        for (int d = 0; d < dimensions; ++d) {
            const bool upper = ((corner >> d) & 1) != 0;
            index[d] = low[d] + (upper ? 1 : 0);
            w *= upper ? weight[d] : 1.0f - weight[d];
        }
        const Channels tap = Tap(t, l, dimensions, index, layer);
        for (int c = 0; c < 4; ++c) sum.floats[c] += w * tap.floats[c];
    }
    return sum;
}

// The level of detail, biased and clamped, within the levels there are.
float LevelOfDetail(const TextureObject& t, const TexturePlace& place) {
    float lambda = place.level;
    if (place.fromGradients) {
        float longest = 0.0f;
        for (const float* gradient : {place.dx, place.dy}) {
            float squares = 0.0f;
            for (int d = 0; d < std::min(place.dimensions, 3); ++d) {
                const float side = t.description.normalizedCoords != 0 ? static_cast<float>(t.layout.sides[d]) : 1.0f;
                squares += gradient[d] * side * gradient[d] * side;
            }
            longest = std::max(longest, std::sqrt(squares));
        }
        lambda = std::log2(longest);
    }
    lambda = std::clamp(lambda + t.description.mipmapLevelBias, t.description.minMipmapLevelClamp,
                        t.description.maxMipmapLevelClamp);
    return std::isnan(lambda) ? 0.0f : std::clamp(lambda, 0.0f, static_cast<float>(t.levelCount - 1));
}

}  // namespace

namespace host_stand_in {

Texel SampleTexture(cudaTextureObject_t texture, TexturePlace place) {
    const TextureObject& t = ObjectOf(texture);
    if (t.levelCount <= 1) return LanesOf(t, SampleLevel(t, t.layout, place));
    const float lambda = LevelOfDetail(t, place);
    const bool blend = t.description.mipmapFilterMode == cudaFilterModeLinear && t.readsFloats;
    const float first = std::floor(blend ? lambda : lambda + 0.5f);
    const auto level = static_cast<unsigned int>(first);
    const float weight = blend ? Weight(lambda - first) : 0.0f;
    const Channels lower = SampleLevel(t, t.levels[level], place);
    if (weight == 0.0f || level + 1 >= t.levelCount) return LanesOf(t, lower);
    const Channels upper = SampleLevel(t, t.levels[level + 1], place);
    Channels blended{};
    for (int c = 0; c < 4; ++c) blended.floats[c] = (1.0f - weight) * lower.floats[c] + weight * upper.floats[c];
    return LanesOf(t, blended);
}

// The face the direction's largest component points at, and where on it, as the programming
// guide's table of cubemap fetches gives them: face m, its s and t, at ((s / |m| + 1) / 2,
// (t / |m| + 1) / 2) of the face.
Texel SampleCubemap(cudaTextureObject_t texture, TexturePlace place) {
    const float x = place.x, y = place.y, z = place.z, ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    int face = 0;
    float major = 0, s = 0, t = 0;
    if (ax >= ay && ax >= az) {
        face = x >= 0 ? 0 : 1, major = ax, s = x >= 0 ? -z : z, t = -y;
    } else if (ay >= az) {
        face = y >= 0 ? 2 : 3, major = ay, s = x, t = y >= 0 ? z : -z;
    } else {
        face = z >= 0 ? 4 : 5, major = az, s = z >= 0 ? x : -x, t = -y;
    }
    const TextureObject& cube = ObjectOf(texture);
    const bool normalized = cube.description.normalizedCoords != 0;
    const float u = major == 0 ? 0.5f : (s / major + 1) / 2, v = major == 0 ? 0.5f : (t / major + 1) / 2;
    place.x = normalized ? u : u * static_cast<float>(cube.layout.sides[0]);
    place.y = normalized ? v : v * static_cast<float>(cube.layout.sides[1]);
    place.z = 0;
    place.dimensions = 2;
    place.layer = place.layer * 6 + face;
    return SampleTexture(texture, place);
}

Texel FetchLinearElement(cudaTextureObject_t texture, int index) {
    const TextureObject& t = ObjectOf(texture);
    if (index < 0 || static_cast<std::size_t>(index) >= t.layout.sides[0]) return Texel{};
    return LanesOf(t, ElementAt(t, t.layout.base + static_cast<std::size_t>(index) * t.layout.elementBytes));
}

Texel GatherTexels(cudaTextureObject_t texture, float x, float y, int component) {
    const TextureObject& t = ObjectOf(texture);
    const bool normalized = t.description.normalizedCoords != 0;
    const float u = (normalized ? x * static_cast<float>(t.layout.sides[0]) : x) - 0.5f,
                v = (normalized ? y * static_cast<float>(t.layout.sides[1]) : y) - 0.5f;
    const long long i = IndexOf(u), j = IndexOf(v);
    const long long corners[4][3] = {{i, j + 1, 0}, {i + 1, j + 1, 0}, {i + 1, j, 0}, {i, j, 0}};
    const int c = std::clamp(component, 0, 3);
    Channels gathered{};
    for (int k = 0; k < 4; ++k) {
        const Channels tap = Tap(t, t.layout, 2, corners[k], 0);
        gathered.floats[k] = tap.floats[c];
        gathered.lanes[k] = tap.lanes[c];
    }
    return LanesOf(t, gathered);
}

}  // namespace host_stand_in
