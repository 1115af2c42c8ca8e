// Warp functions on the stand-in: CUDA's exchange rules at the edges of a width's segments and
// of a mask, in either order of a block's threads; warps that return early take no part; and a
// lane that a mask names but that returned, or waits elsewhere, fails the launch with the
// place on standard error.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "support/thread_orders.h"

namespace {

constexpr unsigned int FULL = 0xffffffffu;
constexpr int NOT_CALLED = -7;

enum class Op {
    Shfl,
    Up,
    Down,
    Xor,
    Ballot,
    Any,
    All,
    ReduceAdd,
    ReduceMin,
    ReduceMinUnsigned,
    ReduceMaxOfNegatives,
    ReduceAnd,
    MatchAny,
    MatchAll,
    MatchAllPred,
    LaneMaskGt,
    Uniform
};

// Every lane in mask calls the function; a shuffle's value is 100 + the thread's index.
__global__ void Apply(Op op, unsigned int mask, int operand, int width, int* out) {
    const unsigned int lane = threadIdx.x % 32;
    const int value = 100 + int(threadIdx.x);
    int result = NOT_CALLED;
    if ((mask >> lane) & 1u) {
        switch (op) {
            case Op::Shfl: result = __shfl_sync(mask, value, operand, width); break;
            case Op::Up: result = __shfl_up_sync(mask, value, unsigned(operand), width); break;
            case Op::Down: result = __shfl_down_sync(mask, value, unsigned(operand), width); break;
            case Op::Xor: result = __shfl_xor_sync(mask, value, operand, width); break;
            case Op::Ballot: result = int(__ballot_sync(mask, lane % 2)); break;
            case Op::Any: result = __any_sync(mask, int(lane) == operand); break;
            case Op::All: result = __all_sync(mask, int(lane) != operand); break;
            case Op::ReduceAdd: result = int(__reduce_add_sync(mask, lane)); break;
            case Op::ReduceMin: result = __reduce_min_sync(mask, int(lane) - operand); break;
            case Op::ReduceMinUnsigned: result = int(__reduce_min_sync(mask, lane + unsigned(operand))); break;
            case Op::ReduceMaxOfNegatives: result = __reduce_max_sync(mask, -int(lane) - operand); break;
            case Op::ReduceAnd: result = int(__reduce_and_sync(mask, ~(1u << lane))); break;
            case Op::MatchAny: result = int(__match_any_sync(mask, lane / 4)); break;
            case Op::MatchAll: {
                int pred = 0;
                result = int(__match_all_sync(mask, int(lane) == operand, &pred));
                break;
            }
            case Op::MatchAllPred: {
                result = NOT_CALLED;  // stays so when *pred is left unset
                __match_all_sync(mask, int(lane) == operand, &result);
                break;
            }
            case Op::LaneMaskGt: result = int(__lanemask_gt()); break;
            case Op::Uniform: result = __uni_sync(mask, int(lane) != operand); break;
        }
    }
    out[threadIdx.x] = result;
}

struct Rule {
    const char* name;
    Op op;
    unsigned int mask;
    int operand, width;
    unsigned int block, thread;
    int expected;
};

void PrintTo(const Rule& rule, std::ostream* out) { *out << rule.name; }

class WarpExchange : public testing::TestWithParam<Rule> {};

TEST_P(WarpExchange, FollowsCudasRule) {
    const Rule& rule = GetParam();
    InEachOrder([&] {
        std::vector<int> out(rule.block, 0);

        ASSERT_EQ(
            LaunchKernel<Apply>(dim3(1), dim3(rule.block), rule.op, rule.mask, rule.operand, rule.width, out.data()),
            cudaSuccess);

        EXPECT_EQ(out[rule.thread], rule.expected) << "thread " << rule.thread;
    });
}

const Rule RULES[] = {
    {"shfl_source_lane_modulo_the_width", Op::Shfl, FULL, 9, 8, 32, 13, 109},
    {"shfl_negative_source_lane", Op::Shfl, FULL, -1, 32, 32, 5, 131},
    {"shfl_inside_a_half_mask", Op::Shfl, 0x0000ffffu, 5, 32, 32, 2, 105},
    {"shfl_from_a_lane_outside_the_mask_is_all_ones", Op::Shfl, 0x0000ffffu, 20, 32, 32, 2, -1},
    {"shfl_up_at_the_segments_start_keeps_its_own", Op::Up, FULL, 2, 8, 32, 9, 109},
    {"shfl_up_inside_the_segment", Op::Up, FULL, 2, 8, 32, 10, 108},
    {"shfl_down_at_the_segments_end_keeps_its_own", Op::Down, FULL, 3, 16, 32, 13, 113},
    {"shfl_down_inside_the_segment", Op::Down, FULL, 3, 16, 32, 12, 115},
    {"shfl_down_at_the_warps_end_keeps_its_own", Op::Down, FULL, 1, 32, 32, 31, 131},
    {"shfl_down_in_the_second_warp", Op::Down, FULL, 1, 32, 64, 40, 141},
    {"shfl_xor_reads_an_earlier_segment", Op::Xor, FULL, 8, 8, 32, 9, 101},
    {"shfl_xor_keeps_its_own_for_a_later_segment", Op::Xor, FULL, 8, 8, 32, 1, 101},
    {"shfl_xor_butterfly", Op::Xor, FULL, 5, 32, 32, 6, 103},
    {"ballot_of_odd_lanes_in_the_mask", Op::Ballot, 0x00ff00ffu, 0, 32, 32, 0, 0x00aa00aa},
    {"any_in_the_mask", Op::Any, 0x0000000fu, 2, 32, 32, 0, 1},
    {"any_outside_the_mask", Op::Any, 0x0000000fu, 8, 32, 32, 0, 0},
    {"all_but_a_lane_outside_the_mask", Op::All, 0xffff0000u, 3, 32, 32, 20, 1},
    {"all_but_a_lane_in_the_mask", Op::All, 0xffff0000u, 17, 32, 32, 20, 0},
    {"reduce_add_over_the_mask", Op::ReduceAdd, 0x0000000fu, 0, 32, 32, 3, 6},
    {"reduce_add_over_a_partial_warp", Op::ReduceAdd, FULL, 0, 32, 40, 39, 28},
    {"reduce_min_signed", Op::ReduceMin, FULL, 5, 32, 32, 17, -5},
    {"reduce_min_unsigned_is_the_least_not_0", Op::ReduceMinUnsigned, 0x0000fff0u, 5, 32, 32, 8, 9},
    {"reduce_max_of_negatives_is_the_greatest_not_0", Op::ReduceMaxOfNegatives, 0x0000fff0u, 5, 32, 32, 8, -9},
    {"reduce_and_keeps_the_bits_all_share", Op::ReduceAnd, 0x0000000fu, 0, 32, 32, 2, int(0xfffffff0u)},
    {"match_any_groups_equal_values", Op::MatchAny, FULL, 0, 32, 32, 6, 0x000000f0},
    // Lanes 16-31 are outside the mask and do not call: counted, they would join a group.
    {"match_any_counts_only_the_masks_lanes", Op::MatchAny, 0x0000ffffu, 0, 32, 32, 0, 0x0000000f},
    {"match_all_of_equal_values_is_the_mask", Op::MatchAll, 0x0000ff00u, 3, 32, 32, 9, 0x0000ff00},
    {"match_all_of_unequal_values_is_0", Op::MatchAll, 0x0000ff00u, 9, 32, 32, 12, 0},
    {"match_all_pred_when_all_match", Op::MatchAllPred, FULL, -1, 32, 32, 9, 1},
    {"match_all_pred_when_one_differs", Op::MatchAllPred, FULL, 3, 32, 32, 9, 0},
    {"lanemask_gt_leaves_out_the_caller", Op::LaneMaskGt, FULL, 0, 32, 32, 5, int(0xffffffc0u)},
    {"uni_when_the_lane_that_differs_is_outside_the_mask", Op::Uniform, 0x0000ff00u, 3, 32, 32, 9, 1},
    {"uni_when_a_lane_in_the_mask_differs", Op::Uniform, 0x0000ff00u, 12, 32, 32, 9, 0},
    {"uni_of_a_partial_warp_all_true", Op::Uniform, FULL, -1, 32, 40, 37, 1},
    {"uni_of_a_partial_warp_one_false", Op::Uniform, FULL, 3, 32, 40, 37, 0},
};
INSTANTIATE_TEST_SUITE_P(EdgesOfWidthAndMask, WarpExchange, testing::ValuesIn(RULES),
                         [](const auto& info) { return std::string(info.param.name); });

// Warps 2 and 3 return at once; warps 0 and 1 count at a barrier, vote and sum in their warps.
__global__ void TwoWarpsLeaveEarly(int* out) {
    const unsigned int lane = threadIdx.x % 32;
    if (threadIdx.x >= 64) return;
    const int evens = __syncthreads_count(threadIdx.x % 2 == 0);
    const int all = __syncthreads_and(threadIdx.x < 64);
    int sum = int(threadIdx.x);
    for (int offset = 16; offset > 0; offset /= 2) sum += __shfl_down_sync(FULL, sum, unsigned(offset));
    __syncwarp();
    const unsigned int low = __ballot_sync(FULL, lane < 4);
    out[threadIdx.x] = lane == 0 ? sum : evens * 1000 + all * 100 + int(low == 0xfu);
}

// The lanes of an odd branch ask which lanes are with them, and sum over those.
__global__ void SumInABranch(int* out) {
    const unsigned int lane = threadIdx.x % 32;
    if (lane % 2 == 1) {
        const unsigned int active = __activemask();
        out[threadIdx.x] = int(__reduce_add_sync(active, lane));
        out[threadIdx.x + 32] = int(active);
    }
}

TEST(Warps, WarpsThatReturnEarlyTakeNoPart) {
    InEachOrder([] {
        std::vector<int> out(128, NOT_CALLED);

        ASSERT_EQ(LaunchKernel<TwoWarpsLeaveEarly>(dim3(2), dim3(128), out.data()), cudaSuccess);

        EXPECT_EQ(out[0], 31 * 32 / 2) << "warp 0's sum";
        EXPECT_EQ(out[32], 1520) << "warp 1's sum, 32 + ... + 63";
        EXPECT_EQ(out[5], 32 * 1000 + 100 + 1) << "count, and, ballot";
        EXPECT_EQ(out[100], NOT_CALLED);
    });
}

// The high half asks which lanes are with it while the low half waits at the barrier after.
__global__ void ActiveBesideABarrier(int* out) {
    if (threadIdx.x >= 16) out[threadIdx.x] = int(__activemask());
    __syncthreads();
}

TEST(Warps, ActiveMaskDoesNotWaitForLanesAtABarrier) {
    InEachOrder([] {
        std::vector<int> out(32, NOT_CALLED);

        ASSERT_EQ(LaunchKernel<ActiveBesideABarrier>(dim3(1), dim3(32), out.data()), cudaSuccess);

        EXPECT_EQ(unsigned(out[20]), 0xffff0000u);
        EXPECT_EQ(out[3], NOT_CALLED);
    });
}

TEST(Warps, ActiveMaskNamesTheLanesOfABranch) {
    InEachOrder([] {
        std::vector<int> out(64, NOT_CALLED);

        ASSERT_EQ(LaunchKernel<SumInABranch>(dim3(1), dim3(32), out.data()), cudaSuccess);

        EXPECT_EQ(unsigned(out[32 + 7]), 0xaaaaaaaau);
        EXPECT_EQ(out[7], 16 * 16) << "1 + 3 + ... + 31";
    });
}

// Lane 3 returns before the shuffle that the others wait at.
constexpr int SHUFFLE_LINE = __LINE__ + 3;
__global__ void ALaneReturnsBeforeTheShuffle(int* out) {
    if (threadIdx.x == 3) return;
    out[threadIdx.x] = __shfl_down_sync(FULL, int(threadIdx.x), 1);
}

// The low half of the warp waits at a barrier that the high half's shuffle needs it for.
__global__ void HalfAtABarrier(int* out) {
    if (threadIdx.x < 16) {
        __syncthreads();
    } else {
        out[threadIdx.x] = __shfl_sync(FULL, int(threadIdx.x), 0);
    }
}

// Shuffles whose widths CUDA leaves undefined: 0, and two widths among the lanes of one call.
__global__ void ShuffleOfWidthZero(int* out) { out[threadIdx.x] = __shfl_sync(FULL, int(threadIdx.x), 0, 0); }
__global__ void ShuffleOfTwoWidths(int* out) {
    out[threadIdx.x] = __shfl_sync(FULL, int(threadIdx.x), 0, threadIdx.x < 16 ? 16 : 32);
}

// Lane 0 names lane 1 alone.
__global__ void OutsideItsMask(int* out) { out[threadIdx.x] = __shfl_sync(0x2u, int(threadIdx.x), 1); }

// Even lanes shuffle, odd lanes vote, with the same full mask.
__global__ void TwoWarpFunctions(int* out) {
    if (threadIdx.x % 2 == 0) {
        out[threadIdx.x] = __shfl_sync(FULL, int(threadIdx.x), 0);
    } else {
        out[threadIdx.x] = __any_sync(FULL, 1);
    }
}

TEST(Warps, LanesThatPartWaysFailTheLaunchAndSayWhere) {
    struct Case {
        const char* name;
        cudaError_t (*launch)(int*);
        const char* says;
    };
    const Case cases[] = {
        {"a lane returns", [](int* out) { return LaunchKernel<ALaneReturnsBeforeTheShuffle>(dim3(2), dim3(32), out); },
         "returned"},
        {"a barrier", [](int* out) { return LaunchKernel<HalfAtABarrier>(dim3(2), dim3(32), out); }, "barrier"},
        {"another warp function", [](int* out) { return LaunchKernel<TwoWarpFunctions>(dim3(2), dim3(32), out); },
         "another warp function"},
        {"a width of 0", [](int* out) { return LaunchKernel<ShuffleOfWidthZero>(dim3(2), dim3(32), out); },
         "a width that is not a power of two"},
        {"two widths", [](int* out) { return LaunchKernel<ShuffleOfTwoWidths>(dim3(2), dim3(32), out); },
         "another warp function"},
    };
    InEachOrder([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<int> out(32, NOT_CALLED);
            testing::internal::CaptureStderr();

            const cudaError_t result = c.launch(out.data());

            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, cudaErrorLaunchFailure);
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_NE(said.find("block ("), std::string::npos) << said;
            EXPECT_NE(said.find("in warp 0, lane "), std::string::npos) << said;
            EXPECT_NE(said.find("warp_functions_test.cpp:"), std::string::npos) << "no line: " << said;
        }
    });
    // A block of one thread is lane 0 of its warp alone, which a mask must name too.
    testing::internal::CaptureStderr();
    std::vector<int> one(32, NOT_CALLED);
    EXPECT_EQ(LaunchKernel<OutsideItsMask>(dim3(1), dim3(1), one.data()), cudaErrorLaunchFailure);
    cudaGetLastError();
    const std::string oneSaid = testing::internal::GetCapturedStderr();
    EXPECT_NE(oneSaid.find("is not in the mask it gives to a warp function"), std::string::npos) << oneSaid;
    // The message in full, for one of them: the lane, the mask and the shuffle's line.
    testing::internal::CaptureStderr();
    std::vector<int> out(32, NOT_CALLED);
    ASSERT_EQ(LaunchKernel<ALaneReturnsBeforeTheShuffle>(dim3(1), dim3(32), out.data()), cudaErrorLaunchFailure);
    cudaGetLastError();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "device: block (0, 0, 0), thread (3, 0, 0) in warp 0, lane 3, returned while lanes of its warp wait "
              "for it at __shfl_down_sync with lanes 0xffffffff (" __FILE__ ":" +
                  std::to_string(SHUFFLE_LINE) + ")\n");
}

}  // namespace
