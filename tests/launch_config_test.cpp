// Launches configured by a record on the stand-in: cudaLaunchKernelEx with the kernel's
// arguments and cudaLaunchKernelExC with their addresses, the cooperative attribute that lets a
// grid sync, and a table of attributes, those a one-device CPU takes and those it refuses.
#include <cooperative_groups.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace cg = cooperative_groups;

namespace {

constexpr int NOT_WRITTEN = -7;

// Every block writes its rank, syncs the grid, then reads the next block's.
__global__ void ReadTheNextBlock(int* written, int* read) {
    const cg::grid_group grid = cg::this_grid();
    const auto block = static_cast<unsigned int>(grid.block_rank());
    // One thread writes for its block, and the rank is stored plus one, so a written element is at
    // least 1 and cannot be taken for NOT_WRITTEN.
    if (threadIdx.x == 0) written[block] = int(block) + 1;
    // Stands outside the conditions because every thread of the grid must reach it. Without it a
    // block could read its neighbour's element before that was written.
    grid.sync();
    // The remainder wraps the last block round to the first: of four blocks, block 3 reads element
    // 0, which holds 1.
    if (threadIdx.x == 0) read[block] = written[(block + 1) % grid.num_blocks()];
}

// There is no bounds check, so the array must hold grid times block elements: 16 for two blocks of
// 8, and 4 for one block of 4.
__global__ void AddToEach(int* values, int amount) { values[blockIdx.x * blockDim.x + threadIdx.x] += amount; }

// The record keeps the pointer to the attributes and not a copy, so they must outlive the launch.
// Fields not set here stay zero, which means the default stream and no dynamic shared memory.
cudaLaunchConfig_t Configuration(dim3 grid, dim3 block, cudaLaunchAttribute* attributes, unsigned int count) {
    cudaLaunchConfig_t config{};
    config.gridDim = grid;
    config.blockDim = block;
    config.attrs = attributes;
    config.numAttrs = count;
    return config;
}

TEST(LaunchConfig, TheCooperativeAttributeLetsTheGridSync) {
    int multiprocessors = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&multiprocessors, cudaDevAttrMultiProcessorCount, 0), cudaSuccess);
    // One block for each multiprocessor: a grid can sync only if all its blocks are resident at
    // once.
    const unsigned int blocks = unsigned(multiprocessors);
    std::vector<int> written(blocks, NOT_WRITTEN), read(blocks, NOT_WRITTEN);
    cudaLaunchAttribute cooperative{};
    cooperative.id = cudaLaunchAttributeCooperative;
    cooperative.val.cooperative = 1;
    const cudaLaunchConfig_t config = Configuration(dim3(blocks), dim3(32), &cooperative, 1);
    const cudaLaunchConfig_t plain = Configuration(dim3(blocks), dim3(32), nullptr, 0);

    ASSERT_EQ(cudaLaunchKernelEx(&config, ReadTheNextBlock, written.data(), read.data()), cudaSuccess);
    for (unsigned int b = 0; b < blocks; ++b) EXPECT_EQ(read[b], int((b + 1) % blocks) + 1) << "block " << b;

    // The same kernel, grid and arguments as before, so the missing attribute alone accounts for
    // the failure.
    EXPECT_EQ(cudaLaunchKernelEx(&plain, ReadTheNextBlock, written.data(), read.data()), cudaErrorLaunchFailure)
        << "without the attribute the launch is not cooperative";
    EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
}

TEST(LaunchConfig, TheCFormTakesTheArgumentsAddressesAndRecordsTheCompletionEvent) {
    std::vector<int> values(2 * 8, 1);
    // A variable of its own, because the argument array needs the address of the pointer and the
    // result of data() has none.
    int* valuesArgument = values.data();
    int amount = 41;
    void* args[] = {&valuesArgument, &amount};
    cudaEvent_t started = nullptr, completed = nullptr;
    ASSERT_EQ(cudaEventCreate(&started), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&completed), cudaSuccess);
    // Recorded before the launch, to give the elapsed time below its starting point.
    ASSERT_EQ(cudaEventRecord(started), cudaSuccess);
    cudaLaunchAttribute completion{};
    completion.id = cudaLaunchAttributeLaunchCompletionEvent;
    completion.val.launchCompletionEvent.event = completed;
    const cudaLaunchConfig_t config = Configuration(dim3(2), dim3(8), &completion, 1);
    cudaFuncAttributes attributes{};
    // This typed call has to come before the launch below, which passes a bare address.
    ASSERT_EQ(cudaFuncGetAttributes(&attributes, AddToEach), cudaSuccess);  // known by its address from here on

    ASSERT_EQ(cudaLaunchKernelExC(&config, reinterpret_cast<const void*>(AddToEach), args), cudaSuccess);

    // 1 + 41 in each of the 16 elements shows that both arguments arrived and that each thread ran
    // once.
    for (unsigned int k = 0; k < values.size(); ++k) EXPECT_EQ(values[k], 42) << "element " << k;
    // Starts negative so that the check for at least 0 also shows that a time was stored.
    float milliseconds = -1;
    // An event that was never recorded would make this call fail, and no line here records
    // `completed` but the launch.
    EXPECT_EQ(cudaEventElapsedTime(&milliseconds, started, completed), cudaSuccess) << "the event was recorded";
    EXPECT_GE(milliseconds, 0.0f);
    // The address of an int, which belongs to no kernel.
    EXPECT_EQ(cudaLaunchKernelExC(&config, reinterpret_cast<const void*>(&amount), args),
              cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaEventDestroy(started), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(completed), cudaSuccess);
}

struct AttributeCase {
    const char* name;
    cudaLaunchAttribute attribute;
    // Expected both as the launch's return value and as the last error.
    cudaError_t expected;
};

// `set` fills the member of the value union that belongs to `id`; the two must match, as nothing
// here checks it. Lambdas without captures convert to this plain function pointer.
cudaLaunchAttribute Attribute(cudaLaunchAttributeID id, void (*set)(cudaLaunchAttributeValue&)) {
    cudaLaunchAttribute attribute{};
    attribute.id = id;
    set(attribute.val);
    return attribute;
}

class LaunchAttributes : public testing::TestWithParam<AttributeCase> {};

TEST_P(LaunchAttributes, AreTakenOrRefusedAsTheRuntimeDoes) {
    const AttributeCase& c = GetParam();
    std::vector<int> values(4, 0);
    // A copy, since the parameter is const and Configuration takes a pointer to an attribute that
    // is not.
    cudaLaunchAttribute attribute = c.attribute;
    const cudaLaunchConfig_t config = Configuration(dim3(1), dim3(4), &attribute, 1);

    const cudaError_t launched = cudaLaunchKernelEx(&config, AddToEach, values.data(), 1);

    EXPECT_EQ(launched, c.expected);
    // Reading the error also resets it, so a refused row leaves nothing for the next.
    EXPECT_EQ(cudaGetLastError(), c.expected);
    // The last of the four threads adds 1 to element 3. A 0 there shows that a refused launch did
    // not get as far as that thread.
    EXPECT_EQ(values[3], c.expected == cudaSuccess ? 1 : 0) << "whether the kernel ran";
}

// Rows on either side of a limit come in pairs, such as a hit ratio of 0.5 and one of 1.5. The
// expected errors tell two refusals apart: a cluster of two blocks is not supported, while a ratio
// beyond one, a carveout of 101, a null event, policy 9 and attribute 99 are invalid values.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchAttributes,
    testing::Values(
        AttributeCase{"Ignored", Attribute(cudaLaunchAttributeIgnore, [](cudaLaunchAttributeValue&) {}), cudaSuccess},
        AttributeCase{"PriorityOfAnyValue",
                      Attribute(cudaLaunchAttributePriority, [](cudaLaunchAttributeValue& v) { v.priority = -5; }),
                      cudaSuccess},
        AttributeCase{"AClusterOfOneBlock",
                      Attribute(cudaLaunchAttributeClusterDimension,
                                [](cudaLaunchAttributeValue& v) {
                                    // A cluster of one block asks for no grouping beyond the block
                                    // itself, so it is taken.
                                    v.clusterDim = {1, 1, 1};
                                }),
                      cudaSuccess},
        AttributeCase{"AClusterOfTwoBlocks",
                      Attribute(cudaLaunchAttributeClusterDimension,
                                [](cudaLaunchAttributeValue& v) {
                                    v.clusterDim = {2, 1, 1};
                                }),
                      cudaErrorNotSupported},
        AttributeCase{"AHitRatioWithinOne",
                      Attribute(cudaLaunchAttributeAccessPolicyWindow,
                                [](cudaLaunchAttributeValue& v) {
                                    // Only the ratio and the property are set; the window's other
                                    // fields keep the zeros from Attribute.
                                    v.accessPolicyWindow.hitRatio = 0.5f;
                                    v.accessPolicyWindow.hitProp = cudaAccessPropertyPersisting;
                                }),
                      cudaSuccess},
        AttributeCase{"AHitRatioBeyondOne",
                      Attribute(cudaLaunchAttributeAccessPolicyWindow,
                                [](cudaLaunchAttributeValue& v) { v.accessPolicyWindow.hitRatio = 1.5f; }),
                      cudaErrorInvalidValue},
        AttributeCase{"ASynchronisationPolicy",
                      Attribute(cudaLaunchAttributeSynchronizationPolicy,
                                [](cudaLaunchAttributeValue& v) { v.syncPolicy = cudaSyncPolicySpin; }),
                      cudaSuccess},
        AttributeCase{"NoSynchronisationPolicy",
                      Attribute(cudaLaunchAttributeSynchronizationPolicy,
                                [](cudaLaunchAttributeValue& v) { v.syncPolicy = cudaSynchronizationPolicy(9); }),
                      cudaErrorInvalidValue},
        AttributeCase{"ACarveoutBeyondAHundredPercent",
                      Attribute(cudaLaunchAttributePreferredSharedMemoryCarveout,
                                [](cudaLaunchAttributeValue& v) { v.sharedMemCarveout = 101; }),
                      cudaErrorInvalidValue},
        AttributeCase{"ACompletionEventThatIsNone",
                      Attribute(cudaLaunchAttributeLaunchCompletionEvent,
                                [](cudaLaunchAttributeValue& v) { v.launchCompletionEvent.event = nullptr; }),
                      cudaErrorInvalidValue},
        AttributeCase{"AnUnknownAttribute", Attribute(cudaLaunchAttributeID(99), [](cudaLaunchAttributeValue&) {}),
                      cudaErrorInvalidValue}),
    [](const testing::TestParamInfo<AttributeCase>& info) { return info.param.name; });

}  // namespace
