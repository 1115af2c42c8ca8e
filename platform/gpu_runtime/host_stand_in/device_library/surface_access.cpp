// Surface accesses on the host stand-in: the place checked against the surface's sides (x in
// bytes, so that the access's bytes lie within a row), then the boundary mode.
#include "platform/gpu_runtime/host_stand_in/device_library/surface_access.h"

#include <algorithm>
#include <cstdio>

#include "platform/gpu_runtime/host_stand_in/device_library/texel_layout.h"
#include "platform/gpu_runtime/host_stand_in/engine/block_run.h"

namespace host_stand_in {

unsigned char* SurfaceBytes(cudaSurfaceObject_t surface, const SurfacePlace& place, std::size_t bytes,
                            cudaSurfaceBoundaryMode mode) {
    const TexelLayout& l = reinterpret_cast<const SurfaceObject*>(surface)->layout;  // NOLINT: the handle
    const long long rowBytes = static_cast<long long>(l.sides[0]) * static_cast<long long>(l.elementBytes),
                    lastX = rowBytes - static_cast<long long>(bytes);
    const long long last[4] = {lastX, static_cast<long long>(l.sides[1]) - 1, static_cast<long long>(l.sides[2]) - 1,
                               static_cast<long long>(l.layers) - 1};
    long long at[4] = {place.x, place.y, place.z, place.layer};
    bool outside = lastX < 0;
    for (int d = 0; d < 4; ++d) outside = outside || at[d] < 0 || at[d] > last[d];
    if (outside) {
        if (mode == cudaBoundaryModeZero || lastX < 0) return nullptr;
        if (mode != cudaBoundaryModeClamp) {
            char what[200];
            std::snprintf(what, sizeof what,
                          "%s at byte %d, row %d, slice %d, layer %d of %zu bytes lies outside the surface of %lld "
                          "bytes by %zu rows, %zu slices, %zu layers (cudaBoundaryModeTrap)",
                          place.call, place.x, place.y, place.z, place.layer, bytes, rowBytes, l.sides[1], l.sides[2],
                          l.layers);
            TrapThread(cudaErrorLaunchFailure, what, place.where);
            return nullptr;
        }
        for (int d = 0; d < 4; ++d) at[d] = std::clamp(at[d], 0LL, last[d]);
    }
    const auto index = [&](int d) { return static_cast<std::size_t>(at[d]); };
    return l.base + (index(3) + index(2)) * l.slice + index(1) * l.pitch + index(0);
}

}  // namespace host_stand_in
