// cg::inclusive_scan and cg::exclusive_scan on the stand-in: over tiles of compile-time and run-
// time sizes, one larger than a warp, and over coalesced groups, with cg::plus by default and with the other functors,
// against the folds computed here in rank order; an operator that is associative but not
// commutative shows that the lower ranks' values come first. Each in both orders of a block's
// threads.
#include <cooperative_groups.h>
#include <cooperative_groups/scan.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "support/thread_orders.h"

namespace cg = cooperative_groups;

namespace {

constexpr unsigned int THREADS = 256;
constexpr int NOT_WRITTEN = -7;

enum class Group { TileOf8, TileOf32, TileOf4AtRunTime, OddLanes, TileOf128 };
enum class Scan { InclusiveSum, ExclusiveSum, InclusiveXor, ExclusiveOr, InclusiveLess, ExclusiveAnd, InclusiveSpan };

// The first value of the lower operand and the last of the higher: associative, not commutative.
struct Span {
    int first, last;
};
struct Spans {
    Span operator()(const Span& lower, const Span& higher) const { return {lower.first, higher.last}; }
};

__host__ __device__ int ValueOf(unsigned int thread) { return int((thread * 37 + 11) % 64); }

template <typename G>
__device__ Span ScanIn(const G& group, Scan scan, int value) {
    switch (scan) {
        case Scan::InclusiveSum: return {cg::inclusive_scan(group, value), 0};
        case Scan::ExclusiveSum: return {cg::exclusive_scan(group, value), 0};
        case Scan::InclusiveXor: return {cg::inclusive_scan(group, value, cg::bit_xor<int>()), 0};
        case Scan::ExclusiveOr: return {cg::exclusive_scan(group, value, cg::bit_or<int>()), 0};
        case Scan::InclusiveLess: return {cg::inclusive_scan(group, value, cg::less<int>()), 0};
        case Scan::ExclusiveAnd: return {cg::exclusive_scan(group, value, cg::bit_and<int>()), 0};
        case Scan::InclusiveSpan: return cg::inclusive_scan(group, Span{value, value * 2}, Spans());
    }
    return {NOT_WRITTEN, NOT_WRITTEN};
}

__global__ void ScanOfEachThread(Group group, Scan scan, Span* out) {
    __shared__ cg::block_tile_memory<THREADS> memory;
    const cg::thread_block block = cg::this_thread_block(memory);
    const int value = ValueOf(threadIdx.x);
    Span found{NOT_WRITTEN, NOT_WRITTEN};
    switch (group) {
        case Group::TileOf8: found = ScanIn(cg::tiled_partition<8>(block), scan, value); break;
        case Group::TileOf32: found = ScanIn(cg::tiled_partition<32>(block), scan, value); break;
        case Group::TileOf4AtRunTime: found = ScanIn(cg::tiled_partition(block, 4), scan, value); break;
        case Group::TileOf128: found = ScanIn(cg::tiled_partition<128>(block), scan, value); break;
        case Group::OddLanes:
            if (threadIdx.x % 2 == 1) found = ScanIn(cg::coalesced_threads(), scan, value);
            break;
    }
    out[threadIdx.x] = found;
}

// The threads of thread t's group, in rank order.
std::vector<unsigned int> MembersWith(Group group, unsigned int t) {
    const unsigned int size = group == Group::TileOf8     ? 8
                              : group == Group::TileOf32  ? 32
                              : group == Group::TileOf128 ? 128
                                                          : 4;
    std::vector<unsigned int> members;
    if (group == Group::OddLanes) {
        for (unsigned int u = t / 32 * 32 + 1; u < t / 32 * 32 + 32; u += 2) members.push_back(u);
    } else {
        for (unsigned int u = t / size * size; u < t / size * size + size; ++u) members.push_back(u);
    }
    return members;
}

// The fold of the values of members, up to and with the member `rank` or below it.
Span Expected(Scan scan, const std::vector<unsigned int>& members, std::size_t rank) {
    const bool inclusive = scan == Scan::InclusiveSum || scan == Scan::InclusiveXor || scan == Scan::InclusiveLess ||
                           scan == Scan::InclusiveSpan;
    const std::size_t end = inclusive ? rank + 1 : rank;
    if (end == 0) return {0, 0};
    if (scan == Scan::InclusiveSpan) return {ValueOf(members[0]), ValueOf(members[rank]) * 2};
    int fold = ValueOf(members[0]);
    for (std::size_t k = 1; k < end; ++k) {
        const int v = ValueOf(members[k]);
        switch (scan) {
            case Scan::InclusiveSum:
            case Scan::ExclusiveSum: fold += v; break;
            case Scan::InclusiveXor: fold ^= v; break;
            case Scan::ExclusiveOr: fold |= v; break;
            case Scan::InclusiveLess: fold = v < fold ? v : fold; break;
            case Scan::ExclusiveAnd: fold &= v; break;
            case Scan::InclusiveSpan: break;
        }
    }
    return {fold, 0};
}

class Scans : public testing::TestWithParam<std::tuple<Group, Scan>> {};

TEST_P(Scans, GiveEachRankTheFoldOfTheRanksBelowInRankOrder) {
    const auto [group, scan] = GetParam();
    InEachOrder([&, group = group, scan = scan] {
        std::vector<Span> out(THREADS, Span{NOT_WRITTEN, NOT_WRITTEN});

        ASSERT_EQ(LaunchKernel<ScanOfEachThread>(dim3(1), dim3(THREADS), group, scan, out.data()), cudaSuccess);

        for (unsigned int t = 0; t < THREADS; ++t) {
            if (group == Group::OddLanes && t % 2 == 0) continue;
            const std::vector<unsigned int> members = MembersWith(group, t);
            std::size_t rank = 0;
            while (members[rank] != t) ++rank;
            const Span expected = Expected(scan, members, rank);
            EXPECT_EQ(out[t].first, expected.first) << "thread " << t << ", rank " << rank;
            EXPECT_EQ(out[t].last, expected.last) << "thread " << t << ", rank " << rank;
        }
    });
}

std::string CaseName(const testing::TestParamInfo<std::tuple<Group, Scan>>& info) {
    static const char* const groups[] = {"TileOf8", "TileOf32", "TileOf4AtRunTime", "OddLanes", "TileOf128"};
    static const char* const scans[] = {"InclusiveSum",  "ExclusiveSum", "InclusiveXor", "ExclusiveOr",
                                        "InclusiveLess", "ExclusiveAnd", "InclusiveSpan"};
    return std::string(groups[int(std::get<0>(info.param))]) + scans[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Cases, Scans,
                         testing::Combine(testing::Values(Group::TileOf8, Group::TileOf32, Group::TileOf4AtRunTime,
                                                          Group::OddLanes, Group::TileOf128),
                                          testing::Values(Scan::InclusiveSum, Scan::ExclusiveSum, Scan::InclusiveXor,
                                                          Scan::ExclusiveOr, Scan::InclusiveLess, Scan::ExclusiveAnd,
                                                          Scan::InclusiveSpan)),
                         CaseName);

}  // namespace
