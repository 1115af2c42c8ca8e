// The stand-in's graph memory nodes: an allocation node's address is fixed when it is made and
// is device storage only from the node's run to its free; an allocation not freed in its graph
// outlives the launch and keeps the graph from launching again until it is freed; the device
// counts the bytes; what the runtime refuses of such graphs is refused; a capture records
// cudaMallocAsync and cudaFreeAsync as these nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

constexpr std::size_t N = 64, BYTES = N * sizeof(int);

cudaMemAllocNodeParams AllocationOf(std::size_t bytes) {
    cudaMemAllocNodeParams parameters{};
    parameters.poolProps.allocType = cudaMemAllocationTypePinned;
    parameters.poolProps.location = cudaMemLocation{cudaMemLocationTypeDevice, 0};
    parameters.bytesize = bytes;
    return parameters;
}

std::uint64_t GraphMemoryBytes(cudaGraphMemAttributeType attribute) {
    std::uint64_t bytes = ~std::uint64_t{0};
    EXPECT_EQ(cudaDeviceGetGraphMemAttribute(0, attribute, &bytes), cudaSuccess);
    return bytes;
}

// Whether the runtime takes the address as device storage now: a set of it succeeds.
bool IsDeviceStorage(void* address) {
    const bool taken = cudaMemset(address, 0, BYTES) == cudaSuccess;
    cudaGetLastError();
    return taken;
}

class GraphMemory : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cudaDeviceGraphMemTrim(0), cudaSuccess);
        std::uint64_t zero = 0;
        ASSERT_EQ(cudaDeviceSetGraphMemAttribute(0, cudaGraphMemAttrUsedMemHigh, &zero), cudaSuccess);
        ASSERT_EQ(cudaGraphCreate(&graph_, 0), cudaSuccess);
    }
    void TearDown() override {
        EXPECT_EQ(cudaGraphDestroy(graph_), cudaSuccess);
        cudaGetLastError();
    }
    // Allocation, a set of every byte to value, a copy to host_, and, when asked, the free.
    void BuildSetAndCopy(int value, bool free) {
        cudaMemAllocNodeParams allocation = AllocationOf(BYTES);
        ASSERT_EQ(cudaGraphAddMemAllocNode(&allocated_, graph_, nullptr, 0, &allocation), cudaSuccess);
        address_ = allocation.dptr;
        ASSERT_NE(address_, nullptr);
        const cudaMemsetParams set{address_, 0, static_cast<unsigned int>(value), 1, BYTES, 1};
        cudaGraphNode_t setNode = nullptr, copied = nullptr, freed = nullptr;
        ASSERT_EQ(cudaGraphAddMemsetNode(&setNode, graph_, &allocated_, 1, &set), cudaSuccess);
        ASSERT_EQ(cudaGraphAddMemcpyNode1D(&copied, graph_, &setNode, 1, host_.data(), address_, BYTES,
                                           cudaMemcpyDeviceToHost),
                  cudaSuccess);
        if (free) {
            ASSERT_EQ(cudaGraphAddMemFreeNode(&freed, graph_, &copied, 1, address_), cudaSuccess);
        }
    }

    cudaGraph_t graph_ = nullptr;
    cudaGraphNode_t allocated_ = nullptr;
    void* address_ = nullptr;
    std::vector<int> host_ = std::vector<int>(N, -1);
};

TEST_F(GraphMemory, AnAllocationIsStorageFromItsNodeToItsFreeAtOneAddress) {
    BuildSetAndCopy(0x07, true);
    EXPECT_FALSE(IsDeviceStorage(address_)) << "allocated before its graph ran";
    cudaMemAllocNodeParams kept{};
    ASSERT_EQ(cudaGraphMemAllocNodeGetParams(allocated_, &kept), cudaSuccess);
    EXPECT_EQ(kept.dptr, address_);
    EXPECT_EQ(kept.bytesize, BYTES);

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph_, 0), cudaSuccess);
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        host_.assign(N, -1);
        ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
        for (std::size_t i = 0; i < N; ++i) ASSERT_EQ(host_[i], 0x07070707) << "element " << i;
        EXPECT_FALSE(IsDeviceStorage(address_)) << "still allocated after its free node ran";
    }
    // 256 bytes were used at once; they stay reserved for the next launch until a trim.
    EXPECT_EQ(GraphMemoryBytes(cudaGraphMemAttrUsedMemCurrent), 0u);
    EXPECT_EQ(GraphMemoryBytes(cudaGraphMemAttrUsedMemHigh), BYTES);
    EXPECT_EQ(GraphMemoryBytes(cudaGraphMemAttrReservedMemCurrent), BYTES);
    ASSERT_EQ(cudaDeviceGraphMemTrim(0), cudaSuccess);
    EXPECT_EQ(GraphMemoryBytes(cudaGraphMemAttrReservedMemCurrent), 0u);
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
}

// Not freed in its graph, an allocation lives on after the launch, and the graph cannot launch
// again until it is freed, unless its executable graph frees it itself.
TEST_F(GraphMemory, AnUnfreedAllocationOutlivesItsLaunch) {
    BuildSetAndCopy(0x01, false);
    cudaGraphExec_t exec = nullptr, second = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph_, 0), cudaSuccess);
    EXPECT_EQ(cudaGraphInstantiate(&second, graph_, 0), cudaErrorInvalidValue) << "two executable graphs at once";
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    int first = 0;
    ASSERT_EQ(cudaMemcpy(&first, address_, sizeof first, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(first, 0x01010101);
    EXPECT_EQ(GraphMemoryBytes(cudaGraphMemAttrUsedMemCurrent), BYTES);
    EXPECT_EQ(cudaGraphLaunch(exec, nullptr), cudaErrorInvalidValue) << "launched with its allocation unfreed";
    ASSERT_EQ(cudaFree(address_), cudaSuccess);
    EXPECT_FALSE(IsDeviceStorage(address_));
    EXPECT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess) << "launched again once it was freed";
    ASSERT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);

    ASSERT_EQ(cudaGraphInstantiate(&second, graph_, cudaGraphInstantiateFlagAutoFreeOnLaunch), cudaSuccess);
    EXPECT_EQ(cudaGraphLaunch(second, nullptr), cudaSuccess) << "the last launch's allocation freed first";
    EXPECT_EQ(cudaGraphLaunch(second, nullptr), cudaSuccess);
    ASSERT_EQ(cudaGraphExecDestroy(second), cudaSuccess);
    ASSERT_EQ(cudaFree(address_), cudaSuccess);
}

TEST_F(GraphMemory, WhatTheRuntimeRefusesOfAGraphWithMemoryNodesIsRefused) {
    BuildSetAndCopy(0, true);
    cudaGraphNode_t node = nullptr;
    EXPECT_EQ(cudaGraphAddMemFreeNode(&node, graph_, nullptr, 0, address_), cudaErrorInvalidValue) << "freed twice";
    void* ordinary = nullptr;
    ASSERT_EQ(cudaMalloc(&ordinary, BYTES), cudaSuccess);
    EXPECT_EQ(cudaGraphAddMemFreeNode(&node, graph_, nullptr, 0, ordinary), cudaErrorInvalidValue)
        << "an address no allocation node gave";
    EXPECT_EQ(cudaFree(ordinary), cudaSuccess);
    cudaMemAllocNodeParams empty = AllocationOf(0), exported = AllocationOf(BYTES);
    EXPECT_EQ(cudaGraphAddMemAllocNode(&node, graph_, nullptr, 0, &empty), cudaErrorInvalidValue) << "0 bytes";
    exported.poolProps.handleTypes = cudaMemHandleTypePosixFileDescriptor;
    EXPECT_EQ(cudaGraphAddMemAllocNode(&node, graph_, nullptr, 0, &exported), cudaErrorInvalidValue);

    cudaGraph_t clone = nullptr, parent = nullptr;
    EXPECT_EQ(cudaGraphClone(&clone, graph_), cudaErrorInvalidValue) << "cloned";
    ASSERT_EQ(cudaGraphCreate(&parent, 0), cudaSuccess);
    EXPECT_EQ(cudaGraphAddChildGraphNode(&node, parent, nullptr, 0, graph_), cudaErrorInvalidValue) << "a child";
    EXPECT_EQ(cudaGraphDestroy(parent), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroyNode(allocated_), cudaErrorInvalidValue) << "a node destroyed";
    cudaGraphNode_t roots[1] = {}, dependents[1] = {};
    std::size_t count = 1;
    ASSERT_EQ(cudaGraphGetRootNodes(graph_, roots, &count), cudaSuccess);
    ASSERT_EQ(cudaGraphNodeGetDependentNodes(roots[0], dependents, nullptr, &count), cudaSuccess);
    EXPECT_EQ(cudaGraphRemoveDependencies(graph_, roots, dependents, nullptr, 1), cudaErrorInvalidValue)
        << "an edge removed";
}

// A captured step that allocates, uses and frees its scratch memory becomes allocation, set, copy
// and free nodes; the address given during the capture is the one each launch allocates.
TEST_F(GraphMemory, ACaptureRecordsStreamOrderedAllocationsAsMemoryNodes) {
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    int* scratch = nullptr;
    cudaGraph_t captured = nullptr;
    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    ASSERT_EQ(cudaMallocAsync(&scratch, BYTES, stream), cudaSuccess);
    ASSERT_NE(scratch, nullptr);
    ASSERT_EQ(cudaMemsetAsync(scratch, 0x02, BYTES, stream), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(host_.data(), scratch, BYTES, cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaFreeAsync(scratch, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamEndCapture(stream, &captured), cudaSuccess);
    EXPECT_FALSE(IsDeviceStorage(scratch)) << "allocated during the capture";

    cudaGraphNode_t nodes[4] = {};
    std::size_t count = 4;
    ASSERT_EQ(cudaGraphGetNodes(captured, nodes, &count), cudaSuccess);
    ASSERT_EQ(count, 4u);
    const cudaGraphNodeType expected[] = {cudaGraphNodeTypeMemAlloc, cudaGraphNodeTypeMemset, cudaGraphNodeTypeMemcpy,
                                          cudaGraphNodeTypeMemFree};
    for (std::size_t i = 0; i < count; ++i) {
        cudaGraphNodeType type{};
        ASSERT_EQ(cudaGraphNodeGetType(nodes[i], &type), cudaSuccess);
        EXPECT_EQ(type, expected[i]) << "node " << i;
    }
    void* freed = nullptr;
    ASSERT_EQ(cudaGraphMemFreeNodeGetParams(nodes[3], &freed), cudaSuccess);
    EXPECT_EQ(freed, scratch);

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, captured, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    for (std::size_t i = 0; i < N; ++i) ASSERT_EQ(host_[i], 0x02020202) << "element " << i;
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroy(captured), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

}  // namespace
