// The stand-in's graphs built node by node: their nodes run in dependency order and again the
// same on each launch, an executable graph's nodes take new parameters one by one or from an
// updated graph, and what the runtime refuses is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

__global__ void AddTo(int* values, int amount) { values[threadIdx.x] += amount; }

// Host nodes append their name to a log, so that the order they ran in shows.
struct LogEntry {
    std::vector<std::string>* log;
    const char* name;
};
void CUDART_CB Append(void* entry) {
    const auto* e = static_cast<const LogEntry*>(entry);
    e->log->push_back(e->name);
}

cudaGraphNode_t AddHost(cudaGraph_t graph, LogEntry& entry, std::vector<cudaGraphNode_t> after = {}) {
    const cudaHostNodeParams host{Append, &entry};
    cudaGraphNode_t node = nullptr;
    EXPECT_EQ(cudaGraphAddHostNode(&node, graph, after.data(), after.size(), &host), cudaSuccess);
    return node;
}

// A kernel node of AddTo over n values, the kernel known by its address from a typed call.
cudaGraphNode_t AddKernel(cudaGraph_t graph, int* values, int& amount, unsigned int n,
                          std::vector<cudaGraphNode_t> after = {}) {
    cudaFuncAttributes attributes{};
    EXPECT_EQ(cudaFuncGetAttributes(&attributes, AddTo), cudaSuccess);
    void* args[] = {&values, &amount};
    const cudaKernelNodeParams kernel{reinterpret_cast<void*>(AddTo), dim3(1), dim3(n), 0, args, nullptr};
    cudaGraphNode_t node = nullptr;
    EXPECT_EQ(cudaGraphAddKernelNode(&node, graph, after.data(), after.size(), &kernel), cudaSuccess);
    return node;
}

class Graphs : public testing::Test {
protected:
    static constexpr unsigned int N = 8;
    void SetUp() override {
        ASSERT_EQ(cudaMalloc(&device_, N * sizeof(int)), cudaSuccess);
        ASSERT_EQ(cudaGraphCreate(&graph_, 0), cudaSuccess);
    }
    void TearDown() override {
        EXPECT_EQ(cudaGraphDestroy(graph_), cudaSuccess);
        EXPECT_EQ(cudaFree(device_), cudaSuccess);
    }
    int* device_ = nullptr;
    cudaGraph_t graph_ = nullptr;
    std::vector<std::string> log_;
};

// set -> kernel -> copy back -> "read", with "first" before all and "last" after all; the
// nodes are made in another order than they must run in, and "last"'s edges added afterwards.
TEST_F(Graphs, RunNodesInDependencyOrderAndTheSameOnEachLaunch) {
    std::vector<int> host(N, -1);
    int amount = 5;
    LogEntry first{&log_, "first"}, last{&log_, "last"}, read{&log_, "read"};
    const cudaGraphNode_t lastNode = AddHost(graph_, last);
    const cudaGraphNode_t firstNode = AddHost(graph_, first);
    const cudaMemsetParams zero{device_, N * sizeof(int), 0, 4, N, 1};
    cudaGraphNode_t set = nullptr, copy = nullptr;
    ASSERT_EQ(cudaGraphAddMemsetNode(&set, graph_, &firstNode, 1, &zero), cudaSuccess);
    const cudaGraphNode_t kernel = AddKernel(graph_, device_, amount, N, {set});
    ASSERT_EQ(cudaGraphAddMemcpyNode1D(&copy, graph_, &kernel, 1, host.data(), device_, N * sizeof(int),
                                       cudaMemcpyDeviceToHost),
              cudaSuccess);
    const cudaGraphNode_t readNode = AddHost(graph_, read, {copy});
    const cudaGraphNode_t before[] = {readNode, firstNode}, afters[] = {lastNode, lastNode};
    ASSERT_EQ(cudaGraphAddDependencies(graph_, before, afters, nullptr, 2), cudaSuccess);
    amount = 99;  // the node copied its arguments when it was made

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph_, 0), cudaSuccess);
    EXPECT_TRUE(log_.empty()) << "instantiation runs nothing";
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        std::fill(host.begin(), host.end(), -1);
        ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
        ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
        for (unsigned int i = 0; i < N; ++i) ASSERT_EQ(host[i], 5) << "element " << i;
    }
    EXPECT_EQ(log_, (std::vector<std::string>{"first", "read", "last", "first", "read", "last"}));

    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

TEST_F(Graphs, QueriesSeeTheNodesAndEdgesAsBuilt) {
    int amount = 1;
    const cudaGraphNode_t kernel = AddKernel(graph_, device_, amount, N);
    cudaGraphNode_t empty = nullptr, join = nullptr;
    ASSERT_EQ(cudaGraphAddEmptyNode(&empty, graph_, nullptr, 0), cudaSuccess);
    const cudaGraphNode_t both[] = {kernel, empty};
    ASSERT_EQ(cudaGraphAddEmptyNode(&join, graph_, both, 2), cudaSuccess);

    std::size_t count = 0;
    ASSERT_EQ(cudaGraphGetNodes(graph_, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 3u);
    cudaGraphNode_t roots[3] = {};
    count = 3;
    ASSERT_EQ(cudaGraphGetRootNodes(graph_, roots, &count), cudaSuccess);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(roots[0], kernel);
    EXPECT_EQ(roots[1], empty);
    EXPECT_EQ(roots[2], nullptr) << "the room beyond the roots is nulled";
    cudaGraphNode_t from[2] = {}, to[2] = {};
    count = 2;
    ASSERT_EQ(cudaGraphGetEdges(graph_, from, to, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(from[0], kernel);
    EXPECT_EQ(to[1], join);
    ASSERT_EQ(cudaGraphNodeGetDependentNodes(kernel, nullptr, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 1u);
    cudaGraphNodeType type{};
    ASSERT_EQ(cudaGraphNodeGetType(kernel, &type), cudaSuccess);
    EXPECT_EQ(type, cudaGraphNodeTypeKernel);
    ASSERT_EQ(cudaGraphNodeGetType(join, &type), cudaSuccess);
    EXPECT_EQ(type, cudaGraphNodeTypeEmpty);

    ASSERT_EQ(cudaGraphRemoveDependencies(graph_, &kernel, &join, nullptr, 1), cudaSuccess);
    ASSERT_EQ(cudaGraphNodeGetDependencies(join, nullptr, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(cudaGraphDestroyNode(empty), cudaSuccess);
    ASSERT_EQ(cudaGraphNodeGetDependencies(join, nullptr, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 0u) << "a destroyed node's edges go with it";
}

// A clone and a child graph node each hold a copy, and run as the original does.
TEST_F(Graphs, ACloneAndAChildGraphRunAsTheOriginal) {
    int amount = 3;
    const cudaGraphNode_t kernel = AddKernel(graph_, device_, amount, N);
    cudaGraph_t clone = nullptr, outer = nullptr;
    ASSERT_EQ(cudaGraphClone(&clone, graph_), cudaSuccess);
    cudaGraphNode_t inClone = nullptr, child = nullptr;
    ASSERT_EQ(cudaGraphNodeFindInClone(&inClone, kernel, clone), cudaSuccess);
    EXPECT_NE(inClone, kernel);
    ASSERT_EQ(cudaGraphCreate(&outer, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphAddChildGraphNode(&child, outer, nullptr, 0, clone), cudaSuccess);
    ASSERT_EQ(cudaGraphDestroy(clone), cudaSuccess) << "the child node holds a copy of its own";

    ASSERT_EQ(cudaMemset(device_, 0, N * sizeof(int)), cudaSuccess);
    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, outer, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    std::vector<int> host(N);
    ASSERT_EQ(cudaMemcpy(host.data(), device_, N * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    for (unsigned int i = 0; i < N; ++i) EXPECT_EQ(host[i], 6) << "element " << i << ", two launches of +3";
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroy(outer), cudaSuccess);
}

TEST_F(Graphs, AnExecutableGraphTakesNewKernelArgumentsAndUpdates) {
    int amount = 1;
    const cudaGraphNode_t kernel = AddKernel(graph_, device_, amount, N);
    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph_, 0), cudaSuccess);
    std::vector<int> host(N);
    const auto launchedFromZero = [&] {
        EXPECT_EQ(cudaMemset(device_, 0, N * sizeof(int)), cudaSuccess);
        EXPECT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
        EXPECT_EQ(cudaMemcpy(host.data(), device_, N * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
        return host[N - 1];
    };

    // One node's arguments, in the executable graph alone.
    cudaKernelNodeParams parameters{};
    ASSERT_EQ(cudaGraphKernelNodeGetParams(kernel, &parameters), cudaSuccess);
    int changed = 40;
    void* args[] = {&device_, &changed};
    parameters.kernelParams = args;
    ASSERT_EQ(cudaGraphExecKernelNodeSetParams(exec, kernel, &parameters), cudaSuccess);
    EXPECT_EQ(launchedFromZero(), 40);
    ASSERT_EQ(cudaGraphKernelNodeGetParams(kernel, &parameters), cudaSuccess);
    EXPECT_EQ(*static_cast<int*>(parameters.kernelParams[1]), 1) << "the graph's node keeps its own";

    // The whole graph, from one of the same shape.
    int updated = 7;
    void* updatedArgs[] = {&device_, &updated};
    parameters.kernelParams = updatedArgs;
    ASSERT_EQ(cudaGraphKernelNodeSetParams(kernel, &parameters), cudaSuccess);
    cudaGraphExecUpdateResultInfo result{};
    ASSERT_EQ(cudaGraphExecUpdate(exec, graph_, &result), cudaSuccess);
    EXPECT_EQ(result.result, cudaGraphExecUpdateSuccess);
    EXPECT_EQ(launchedFromZero(), 7);

    // One of another shape changes nothing.
    cudaGraphNode_t extra = nullptr;
    ASSERT_EQ(cudaGraphAddEmptyNode(&extra, graph_, &kernel, 1), cudaSuccess);
    EXPECT_EQ(cudaGraphExecUpdate(exec, graph_, &result), cudaErrorGraphExecUpdateFailure);
    EXPECT_EQ(result.result, cudaGraphExecUpdateErrorTopologyChanged);
    EXPECT_EQ(launchedFromZero(), 7);
    EXPECT_EQ(cudaGetLastError(), cudaErrorGraphExecUpdateFailure);
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
}

__device__ int deviceValues[4];

// A copy into a variable and back out of it; then, in the executable graph alone, the copy out
// of it moved to the variable's second and third elements.
TEST_F(Graphs, CopyNodesReachAVariableByItsSymbol) {
    const int values[4] = {10, 20, 30, 40};
    int back[4] = {};
    cudaGraphNode_t in = nullptr, out = nullptr;
    ASSERT_EQ(cudaGraphAddMemcpyNodeToSymbol(&in, graph_, nullptr, 0, deviceValues, values, sizeof values),
              cudaSuccess);
    ASSERT_EQ(cudaGraphAddMemcpyNodeFromSymbol(&out, graph_, &in, 1, back, deviceValues, sizeof back), cudaSuccess);
    EXPECT_EQ(cudaGraphAddMemcpyNodeToSymbol(&in, graph_, nullptr, 0, deviceValues, values, sizeof values, 4),
              cudaErrorInvalidValue)
        << "a copy past the variable's end";

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph_, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], values[i]) << "element " << i;

    int middle[2] = {};
    ASSERT_EQ(cudaGraphExecMemcpyNodeSetParamsFromSymbol(exec, out, middle, deviceValues, sizeof middle, sizeof(int)),
              cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    EXPECT_EQ(middle[0], 20);
    EXPECT_EQ(middle[1], 30);
    cudaMemcpy3DParms inGraph{};
    ASSERT_EQ(cudaGraphMemcpyNodeGetParams(out, &inGraph), cudaSuccess);
    EXPECT_EQ(inGraph.dstPtr.ptr, back) << "the graph's node keeps its own";
    cudaGetLastError();
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
}

TEST_F(Graphs, WhatTheRuntimeRefusesIsRefused) {
    cudaGraphNode_t a = nullptr, b = nullptr;
    ASSERT_EQ(cudaGraphAddEmptyNode(&a, graph_, nullptr, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphAddEmptyNode(&b, graph_, &a, 1), cudaSuccess);
    EXPECT_EQ(cudaGraphAddDependencies(graph_, &a, &b, nullptr, 1), cudaErrorInvalidValue) << "an edge twice";

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph_, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    EXPECT_EQ(cudaGraphLaunch(exec, nullptr), cudaErrorInvalidResourceHandle) << "a destroyed executable graph";
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaErrorInvalidResourceHandle);

    ASSERT_EQ(cudaGraphAddDependencies(graph_, &b, &a, nullptr, 1), cudaSuccess);
    cudaGraphInstantiateParams parameters{};
    EXPECT_EQ(cudaGraphInstantiateWithParams(&exec, graph_, &parameters), cudaErrorInvalidValue) << "a cycle";
    EXPECT_EQ(parameters.result_out, cudaGraphInstantiateInvalidStructure);

    // A function the stand-in has not seen as a kernel, as for cudaLaunchKernel's untyped form.
    int notAKernel = 0;
    const cudaKernelNodeParams kernel{&notAKernel, dim3(1), dim3(1), 0, nullptr, nullptr};
    cudaGraphNode_t node = nullptr;
    EXPECT_EQ(cudaGraphAddKernelNode(&node, graph_, nullptr, 0, &kernel), cudaErrorInvalidDeviceFunction);
    const cudaMemsetParams wide{device_, 0, 0, 3, N, 1};
    EXPECT_EQ(cudaGraphAddMemsetNode(&node, graph_, nullptr, 0, &wide), cudaErrorInvalidValue) << "3-byte elements";
    const cudaMemsetParams beyond{device_, 0, 0, 4, N + 1, 1};
    EXPECT_EQ(cudaGraphAddMemsetNode(&node, graph_, nullptr, 0, &beyond), cudaErrorInvalidValue)
        << "past the allocation";
    cudaGetLastError();
}

// A kernel node keeps the launch attributes a node may have and reads them back, from a copy too
// and across new parameters; cooperative makes its launch cooperative, so that a grid larger
// than the blocks that can run at once is refused as it runs.
TEST_F(Graphs, AKernelNodeKeepsItsLaunchAttributes) {
    int amount = 1;
    const cudaGraphNode_t node = AddKernel(graph_, device_, amount, N), copy = AddKernel(graph_, device_, amount, N);
    cudaLaunchAttributeValue set{};
    set.accessPolicyWindow = cudaAccessPolicyWindow{device_, N * sizeof(int), 0.5f, cudaAccessPropertyPersisting,
                                                    cudaAccessPropertyStreaming};
    ASSERT_EQ(cudaGraphKernelNodeSetAttribute(node, cudaKernelNodeAttributeAccessPolicyWindow, &set), cudaSuccess);
    set.cooperative = 1;
    ASSERT_EQ(cudaGraphKernelNodeSetAttribute(node, cudaKernelNodeAttributeCooperative, &set), cudaSuccess);
    ASSERT_EQ(cudaGraphKernelNodeCopyAttributes(copy, node), cudaSuccess);

    int bigger = 2;
    void* args[] = {&device_, &bigger};
    const cudaKernelNodeParams kernel{reinterpret_cast<void*>(AddTo), dim3(4096), dim3(N), 0, args, nullptr};
    ASSERT_EQ(cudaGraphKernelNodeSetParams(copy, &kernel), cudaSuccess);
    for (const cudaGraphNode_t read : {node, copy}) {
        cudaLaunchAttributeValue got{};
        ASSERT_EQ(cudaGraphKernelNodeGetAttribute(read, cudaKernelNodeAttributeAccessPolicyWindow, &got), cudaSuccess);
        EXPECT_EQ(got.accessPolicyWindow.base_ptr, device_);
        EXPECT_EQ(got.accessPolicyWindow.num_bytes, N * sizeof(int));
        EXPECT_EQ(got.accessPolicyWindow.hitRatio, 0.5f);
        EXPECT_EQ(got.accessPolicyWindow.hitProp, cudaAccessPropertyPersisting);
        ASSERT_EQ(cudaGraphKernelNodeGetAttribute(read, cudaKernelNodeAttributeCooperative, &got), cudaSuccess);
        EXPECT_EQ(got.cooperative, 1);
        ASSERT_EQ(cudaGraphKernelNodeGetAttribute(read, cudaKernelNodeAttributePriority, &got), cudaSuccess);
        EXPECT_EQ(got.priority, 0) << "an attribute never set";
    }

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph_, 0), cudaSuccess);
    EXPECT_EQ(cudaGraphLaunch(exec, nullptr), cudaErrorCooperativeLaunchTooLarge) << "4096 blocks at once";
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    set.cooperative = 0;
    ASSERT_EQ(cudaGraphKernelNodeSetAttribute(copy, cudaKernelNodeAttributeCooperative, &set), cudaSuccess);
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph_, 0), cudaSuccess);
    EXPECT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    cudaGetLastError();
}

// What no kernel node takes: an attribute of a stream's launch, a value out of range, a node of
// another type, one the device would update.
TEST_F(Graphs, AKernelNodeRefusesWhatNoNodeTakes) {
    int amount = 1;
    const cudaGraphNode_t node = AddKernel(graph_, device_, amount, N);
    cudaGraphNode_t empty = nullptr;
    ASSERT_EQ(cudaGraphAddEmptyNode(&empty, graph_, nullptr, 0), cudaSuccess);
    cudaLaunchAttributeValue value{};
    EXPECT_EQ(cudaGraphKernelNodeSetAttribute(node, cudaLaunchAttributeSynchronizationPolicy, &value),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaGraphKernelNodeGetAttribute(node, cudaLaunchAttributeLaunchCompletionEvent, &value),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaGraphKernelNodeSetAttribute(node, cudaKernelNodeAttributeDeviceUpdatableKernelNode, &value),
              cudaErrorNotSupported);
    value.clusterDim = {2, 1, 1};
    EXPECT_EQ(cudaGraphKernelNodeSetAttribute(node, cudaKernelNodeAttributeClusterDimension, &value),
              cudaErrorNotSupported);
    value.accessPolicyWindow =
        cudaAccessPolicyWindow{device_, 4, 1.5f, cudaAccessPropertyNormal, cudaAccessPropertyNormal};
    EXPECT_EQ(cudaGraphKernelNodeSetAttribute(node, cudaKernelNodeAttributeAccessPolicyWindow, &value),
              cudaErrorInvalidValue);
    value.priority = 0;
    EXPECT_EQ(cudaGraphKernelNodeSetAttribute(empty, cudaKernelNodeAttributePriority, &value), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGraphKernelNodeCopyAttributes(empty, node), cudaErrorInvalidValue);
    cudaGetLastError();
}

// Nodes made from one record of their type run as those made by their own calls; a child graph
// moved into its node is the node's, under its own handle; new parameters come the same way.
TEST_F(Graphs, NodesMadeFromTheirParametersRecordRunAsTheirOwnCallsMakeThem) {
    ASSERT_EQ(cudaMemset(device_, 0, N * sizeof(int)), cudaSuccess);
    std::vector<std::string> log;
    LogEntry inChild{&log, "child"};
    cudaGraph_t child = nullptr;
    ASSERT_EQ(cudaGraphCreate(&child, 0), cudaSuccess);
    AddHost(child, inChild);

    cudaFuncAttributes attributes{};
    ASSERT_EQ(cudaFuncGetAttributes(&attributes, AddTo), cudaSuccess);
    int amount = 3;
    void* args[] = {&device_, &amount};
    cudaGraphNodeParams kernel{};
    kernel.type = cudaGraphNodeTypeKernel;
    kernel.kernel = cudaKernelNodeParamsV2{reinterpret_cast<void*>(AddTo), dim3(1), dim3(N), 0, args, nullptr};
    cudaGraphNodeParams moved{};
    moved.type = cudaGraphNodeTypeGraph;
    moved.graph = cudaChildGraphNodeParams{child, cudaGraphChildGraphOwnershipMove};
    cudaGraphNode_t kernelNode = nullptr, childNode = nullptr;
    ASSERT_EQ(cudaGraphAddNode(&kernelNode, graph_, nullptr, nullptr, 0, &kernel), cudaSuccess);
    ASSERT_EQ(cudaGraphAddNode(&childNode, graph_, &kernelNode, nullptr, 1, &moved), cudaSuccess);
    cudaGraph_t owned = nullptr;
    ASSERT_EQ(cudaGraphChildGraphNodeGetGraph(childNode, &owned), cudaSuccess);
    EXPECT_EQ(owned, child) << "a moved child keeps its handle";
    EXPECT_EQ(cudaGraphDestroy(child), cudaErrorInvalidValue) << "a moved child is its node's to destroy";

    amount = 4;
    ASSERT_EQ(cudaGraphNodeSetParams(kernelNode, &kernel), cudaSuccess);
    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph_, 0), cudaSuccess);
    amount = 10;
    ASSERT_EQ(cudaGraphExecNodeSetParams(exec, kernelNode, &kernel), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, nullptr), cudaSuccess);
    int values[N] = {};
    ASSERT_EQ(cudaMemcpy(values, device_, sizeof values, cudaMemcpyDeviceToHost), cudaSuccess);
    for (unsigned int i = 0; i < N; ++i) ASSERT_EQ(values[i], 10) << "element " << i;
    EXPECT_EQ(log, std::vector<std::string>{"child"});

    cudaGraphNodeParams other{};
    other.type = cudaGraphNodeTypeEmpty;
    EXPECT_EQ(cudaGraphNodeSetParams(kernelNode, &other), cudaErrorInvalidValue) << "another type";
    other.type = cudaGraphNodeTypeConditional;
    cudaGraphNode_t node = nullptr;
    EXPECT_EQ(cudaGraphAddNode(&node, graph_, nullptr, nullptr, 0, &other), cudaErrorNotSupported);
    const cudaGraphEdgeData programmatic{0, 0, cudaGraphDependencyTypeProgrammatic, {}};
    EXPECT_EQ(cudaGraphAddNode(&node, graph_, &kernelNode, &programmatic, 1, &kernel), cudaErrorNotSupported);
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    cudaGetLastError();
}

// One box a node and one arrow an edge, in Graphviz's DOT language.
TEST_F(Graphs, ADotDescriptionHasABoxForEachNodeAndAnArrowForEachEdge) {
    cudaGraphNode_t a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(cudaGraphAddEmptyNode(&a, graph_, nullptr, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphAddEmptyNode(&b, graph_, &a, 1), cudaSuccess);
    const cudaMemsetParams zero{device_, N * sizeof(int), 0, 4, N, 1};
    ASSERT_EQ(cudaGraphAddMemsetNode(&c, graph_, &a, 1, &zero), cudaSuccess);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("ostrel_graph_" + std::to_string(getpid()) + ".dot");

    ASSERT_EQ(cudaGraphDebugDotPrint(graph_, path.c_str(), cudaGraphDebugDotFlagsVerbose), cudaSuccess);
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    const auto count = [&](const std::string& word) {
        std::size_t found = 0;
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(text.rfind("digraph", 0), 0u) << text;
    EXPECT_EQ(count("shape=box"), 3u) << text;
    EXPECT_EQ(count(" -> "), 2u) << text;
    EXPECT_EQ(count("memset"), 1u) << text;
    EXPECT_EQ(cudaGraphDebugDotPrint(graph_, "/nonexistent-folder/graph.dot", 0), cudaErrorOperatingSystem);
    cudaGetLastError();
}

}  // namespace
