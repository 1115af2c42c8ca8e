// The graphs, nodes and executable graphs made on the host stand-in, and their one owner. A
// node's work is one of the runtime's node types, with its parameters as the node keeps them;
// an executable graph is a copy of a graph's nodes in an order of their dependencies. Handles
// are never reused, so a destroyed one stays invalid.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/graph_store.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <variant>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/engine/launch.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/graphs.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/stream_ordered_memory.h"

namespace host_stand_in {

// A kernel's arguments as bytes, each at its parameter's alignment, and the array of their
// addresses that a launch takes.
class KernelArguments {
public:
    KernelArguments() = default;
    KernelArguments(const KernelParameterLayout& layout, void* const* values);
    KernelArguments(const KernelArguments& other);
    KernelArguments& operator=(const KernelArguments& other);
    void** Addresses() { return addresses_.empty() ? nullptr : addresses_.data(); }

private:
    struct alignas(64) Chunk {
        unsigned char bytes[64];
    };
    void Point();

    std::vector<Chunk> storage_;
    std::vector<std::size_t> offsets_;
    std::vector<void*> addresses_;
};

struct KernelWork {
    const void* function;
    KernelShape shape;
    dim3 grid, block;
    unsigned int sharedBytes;
    KernelArguments arguments;
    bool cooperative = false;  // a captured cooperative launch, replayed as one
    // The node's other launch attributes (cudaGraphKernelNodeSetAttribute): checked, kept and
    // read back, steering nothing a CPU has.
    std::map<cudaLaunchAttributeID, cudaLaunchAttributeValue> attributes{};
};
struct CopyWork {
    cudaMemcpy3DParms copy;
};
struct SetWork {
    cudaMemsetParams set;
};
struct HostWork {
    cudaHostNodeParams host;
};
// The child graph, owned by its node.
struct ChildWork {
    cudaGraph_t graph;
};
struct EmptyWork {};
struct EventWaitWork {
    cudaEvent_t event;
};
struct EventRecordWork {
    cudaEvent_t event;
};
// The external semaphore nodes, which the stand-in does not make, keep their types' places.
struct SemaphoreSignalWork {};
struct SemaphoreWaitWork {};

// An allocation node's address (graphs.h), kept from the node's making while any graph's or
// executable graph's node names it; device storage only from the node's run to its free.
class GraphAllocation {
public:
    // Null where the address space has no room.
    static std::shared_ptr<GraphAllocation> Reserve(std::size_t size);
    ~GraphAllocation();
    GraphAllocation(const GraphAllocation&) = delete;
    GraphAllocation& operator=(const GraphAllocation&) = delete;
    void* Address() const { return address_; }
    std::size_t Size() const { return size_; }

private:
    GraphAllocation(void* address, std::size_t size, unsigned long long id) : address_(address), size_(size), id_(id) {}
    void* address_;
    std::size_t size_;
    unsigned long long id_;
};
struct MemAllocWork {
    std::shared_ptr<GraphAllocation> allocation;
    cudaMemPoolProps poolProps;
    std::vector<cudaMemAccessDesc> access;
};
struct MemFreeWork {
    void* address;
};
// In the order of cudaGraphNodeType's values, so that a work's index is its node's type.
using NodeWork = std::variant<KernelWork, CopyWork, SetWork, HostWork, ChildWork, EmptyWork, EventWaitWork,
                              EventRecordWork, SemaphoreSignalWork, SemaphoreWaitWork, MemAllocWork, MemFreeWork>;
inline bool IsMemoryWork(const NodeWork& work) {
    return std::holds_alternative<MemAllocWork>(work) || std::holds_alternative<MemFreeWork>(work);
}

struct Node {
    cudaGraph_t graph;
    NodeWork work;
    std::vector<cudaGraphNode_t> dependencies;  // in the order added
};

struct Graph {
    std::vector<cudaGraphNode_t> nodes;  // in the order made
    // Of a clone: the node each of the original's became.
    std::map<cudaGraphNode_t, cudaGraphNode_t> cloneOf;
    bool ownedByNode = false;
};

// A node of an executable graph: its work, and for a child graph node the child's executable form.
struct ExecGraph;
struct ExecNode {
    cudaGraphNode_t madeFrom;
    NodeWork work;
    std::vector<std::size_t> dependencies;  // indices, in the order made
    bool enabled = true;
    std::shared_ptr<ExecGraph> child;
};
struct ExecGraph {
    std::vector<ExecNode> nodes;                     // in the order made
    std::vector<std::size_t> order;                  // the indices of nodes, dependencies first
    std::map<cudaGraphNode_t, std::size_t> indexOf;  // of the nodes it was made or updated from
    unsigned long long flags = 0;
    cudaGraph_t madeFrom = nullptr;
};

class GraphStore {
public:
    std::mutex& Mutex() { return mutex_; }

    // Each of these is called with Mutex() held.
    cudaGraph_t MakeGraph();
    Graph* FindGraph(cudaGraph_t graph);
    Node* FindNode(cudaGraphNode_t node);
    // A node of graph after dependencies, which must be nodes of graph (else cudaErrorInvalidValue).
    cudaError_t AddNode(cudaGraphNode_t* made, cudaGraph_t graph, std::span<const cudaGraphNode_t> dependencies,
                        NodeWork work);
    // A node, its edges both ways and, for a child graph node, the child.
    void DestroyNode(cudaGraphNode_t node);
    void DestroyGraph(cudaGraph_t graph);
    // A copy of graph, child graphs and all; the original's nodes mapped to the copy's.
    cudaGraph_t CloneGraph(cudaGraph_t graph);
    // A graph of an executable graph's nodes as they are now (a disabled one empty), owned by
    // the child graph node it is made for.
    cudaGraph_t GraphOf(const ExecGraph& exec);
    // The executable form of graph; nullptr for a cycle, with the node met in it.
    std::shared_ptr<ExecGraph> Instantiate(cudaGraph_t graph, cudaGraphNode_t& inCycle);

    // Whether a graph has allocation or free nodes, which keep it from being cloned, made a
    // child, losing nodes or edges, or instantiated while an executable graph of it exists.
    bool HasMemoryNodes(cudaGraph_t graph);
    bool HasExecOf(cudaGraph_t graph) const;

    cudaGraphExec_t AddExec(std::shared_ptr<ExecGraph> exec);
    std::shared_ptr<ExecGraph> FindExec(cudaGraphExec_t exec);
    bool DestroyExec(cudaGraphExec_t exec);

    void Clear();

private:
    // Above the special streams' values, and aligned as a pointer to an object would be.
    std::uintptr_t NextHandle() { return next_ += 16; }

    std::mutex mutex_;
    std::uintptr_t next_ = 0x100000;
    std::map<cudaGraph_t, Graph> graphs_;
    std::map<cudaGraphNode_t, Node> nodes_;
    std::map<cudaGraphExec_t, std::shared_ptr<ExecGraph>> execs_;
};

GraphStore& Graphs();

// The checks a node's parameters pass when they are given, the same for a graph's node, an
// executable graph's and a captured call's; cudaSuccess or the error to return.
cudaError_t CheckKernelWork(const cudaKernelNodeParams* parameters, const KernelWork* current, KernelWork& made);
cudaError_t CheckCopyWork(const cudaMemcpy3DParms* parameters);
// A set's storage must be allocated when it runs; before, it may be a graph allocation's kept address.
cudaError_t CheckSetWork(const cudaMemsetParams* parameters, bool allocatedNow = false);
// Whether edge data (null, or count entries) is all of the default kind, with the default
// ports: the one kind of edge the stand-in has.
bool DefaultEdges(const cudaGraphEdgeData* edgeData, std::size_t count);
// A linear copy as a copy node keeps it: a box one row high.
cudaMemcpy3DParms LinearCopy(void* destination, const void* source, std::size_t bytes, cudaMemcpyKind kind);

// Runs an executable graph's nodes in order, as work of stream; the first failure ends it.
cudaError_t RunExecGraph(ExecGraph& exec, cudaStream_t stream);

}  // namespace host_stand_in
