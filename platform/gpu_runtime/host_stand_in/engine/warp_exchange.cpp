// CUDA's exchange rules for the warp functions, lane by lane.
#include "platform/gpu_runtime/host_stand_in/engine/warp_exchange.h"

#include <algorithm>
#include <cstdint>

namespace host_stand_in {
namespace {

// Lanes as the signed indices that a shuffle's arithmetic takes.
constexpr int LANES = static_cast<int>(WARP_SIZE);
constexpr std::uint64_t UNDEFINED = ~std::uint64_t{0};
constexpr std::uint64_t MATCHED = std::uint64_t{1} << 63;

bool InMask(unsigned int mask, int lane) { return lane >= 0 && lane < LANES && ((mask >> lane) & 1u) != 0; }

// The lane a shuffle reads for the lane given, or -1 when it keeps its own value.
int ShuffleSource(WarpOp op, int lane, int operand, int width) {
    const int base = lane & ~(width - 1), offset = lane - base;
    switch (op) {
        case WarpOp::Shuffle: return base + (operand & (width - 1));                // the source lane modulo the width
        case WarpOp::ShuffleUp: return offset - operand < 0 ? -1 : lane - operand;  // none below the segment
        case WarpOp::ShuffleDown: return offset + operand >= width ? -1 : lane + operand;  // none above it
        default: {
            // Earlier segments may be read, later ones not.
            const int source = lane ^ operand;
            return source >= base + width ? -1 : source;
        }
    }
}

// The whole mask's reduction of the 32-bit values.
std::uint32_t Reduce(WarpOp op, unsigned int mask, const LaneValues& values) {
    bool first = true;
    std::uint32_t result = 0;
    for (int lane = 0; lane < LANES; ++lane) {
        if (!InMask(mask, lane)) continue;
        const auto v = static_cast<std::uint32_t>(values[lane]);
        if (first) {
            result = v;
            first = false;
            continue;
        }
        switch (op) {
            case WarpOp::ReduceAdd: result += v; break;
            case WarpOp::ReduceMinSigned:
                result = std::uint32_t(std::min(std::int32_t(result), std::int32_t(v)));
                break;
            case WarpOp::ReduceMinUnsigned: result = std::min(result, v); break;
            case WarpOp::ReduceMaxSigned:
                result = std::uint32_t(std::max(std::int32_t(result), std::int32_t(v)));
                break;
            case WarpOp::ReduceMaxUnsigned: result = std::max(result, v); break;
            case WarpOp::ReduceAnd: result &= v; break;
            case WarpOp::ReduceOr: result |= v; break;
            default: result ^= v; break;
        }
    }
    return result;
}

}  // namespace

void ExchangeInWarp(WarpOp op, unsigned int mask, int width, const LaneValues& values, const LaneOperands& operands,
                    LaneValues& results) {
    switch (op) {
        case WarpOp::Shuffle:
        case WarpOp::ShuffleUp:
        case WarpOp::ShuffleDown:
        case WarpOp::ShuffleXor:
            if (mask == ~0u && width == LANES) {
                // The whole warp as one segment, the usual case: no lane to test against the mask.
                for (int lane = 0; lane < LANES; ++lane) {
                    const int source = ShuffleSource(op, lane, operands[lane], LANES);
                    results[lane] = source < 0 ? values[lane] : source < LANES ? values[source] : UNDEFINED;
                }
                return;
            }
            for (int lane = 0; lane < LANES; ++lane) {
                if (!InMask(mask, lane)) continue;
                const int source = ShuffleSource(op, lane, operands[lane], width);
                results[lane] = source < 0 ? values[lane] : InMask(mask, source) ? values[source] : UNDEFINED;
            }
            return;
        case WarpOp::MatchAny:
        case WarpOp::MatchAll: {
            bool allMatch = true;
            for (int lane = 0; lane < LANES; ++lane) {
                if (!InMask(mask, lane)) continue;
                unsigned int same = 0;
                for (int other = 0; other < LANES; ++other)
                    if (InMask(mask, other) && values[other] == values[lane]) same |= 1u << other;
                results[lane] = same;
                allMatch = allMatch && same == mask;
            }
            if (op == WarpOp::MatchAll)
                for (int lane = 0; lane < LANES; ++lane)
                    if (InMask(mask, lane)) results[lane] = allMatch ? (MATCHED | mask) : 0;
            return;
        }
        default: break;
    }
    unsigned int ballot = 0;
    for (int lane = 0; lane < LANES; ++lane)
        if (InMask(mask, lane) && values[lane] != 0) ballot |= 1u << lane;
    std::uint64_t result = 0;
    switch (op) {
        case WarpOp::Sync: break;
        case WarpOp::Ballot: result = ballot; break;
        case WarpOp::Any: result = ballot != 0; break;
        case WarpOp::All: result = ballot == mask; break;
        default: result = Reduce(op, mask, values); break;
    }
    for (int lane = 0; lane < LANES; ++lane)
        if (InMask(mask, lane)) results[lane] = result;
}

}  // namespace host_stand_in
