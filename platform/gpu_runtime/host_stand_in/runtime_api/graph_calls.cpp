// Graphs built node by node on the host stand-in: the runtime's calls that make, copy, query,
// change and destroy graphs, their nodes and their edges, over the store that owns them.
#include <algorithm>
#include <span>
#include <utility>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::ChildWork;
using host_stand_in::CopyWork;
using host_stand_in::DefaultEdges;
using host_stand_in::EmptyWork;
using host_stand_in::EventRecordWork;
using host_stand_in::EventWaitWork;
using host_stand_in::Graph;
using host_stand_in::Graphs;
using host_stand_in::HostWork;
using host_stand_in::KernelWork;
using host_stand_in::Node;
using host_stand_in::NodeWork;
using host_stand_in::RecordError;
using host_stand_in::SetWork;

using Lock = std::lock_guard<std::mutex>;

bool IsEvent(cudaEvent_t event) {
    host_stand_in::Event found{};
    return host_stand_in::RuntimeState::Shared().Handles().Find(event, found);
}

cudaError_t AddWork(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies, std::size_t count,
                    NodeWork work) {
    if (node == nullptr || (count != 0 && dependencies == nullptr)) return RecordError(cudaErrorInvalidValue);
    return RecordError(Graphs().AddNode(node, graph, {dependencies, count}, std::move(work)));
}

// A node's work of one type; null for a node that is not one, or of another type. With the store's lock held.
template <typename Work>
Work* WorkOf(cudaGraphNode_t node) {
    Node* found = Graphs().FindNode(node);
    return found == nullptr ? nullptr : std::get_if<Work>(&found->work);
}

// Hands out a list as the queries do (graphs.h).
cudaError_t HandOut(std::span<const cudaGraphNode_t> all, cudaGraphNode_t* out, cudaGraphEdgeData* edgeData,
                    std::size_t* count) {
    if (count == nullptr || (out == nullptr && edgeData != nullptr)) return RecordError(cudaErrorInvalidValue);
    if (out == nullptr) {
        *count = all.size();
        return cudaSuccess;
    }
    const std::size_t filled = std::min(*count, all.size());
    for (std::size_t i = 0; i < *count; ++i) {
        out[i] = i < filled ? all[i] : nullptr;
        if (edgeData != nullptr) edgeData[i] = cudaGraphEdgeData{};
    }
    *count = filled;
    return cudaSuccess;
}

// A parameter of a node of type Work, handed out or replaced; the value is checked by the caller.
template <typename Work, typename Field>
cudaError_t GetField(cudaGraphNode_t node, Field* out, Field Work::*field) {
    if (out == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    const Work* work = WorkOf<Work>(node);
    if (work == nullptr) return RecordError(cudaErrorInvalidValue);
    *out = work->*field;
    return cudaSuccess;
}
template <typename Work, typename Field>
cudaError_t SetField(cudaGraphNode_t node, const Field& value, Field Work::*field) {
    const Lock lock(Graphs().Mutex());
    Work* work = WorkOf<Work>(node);
    if (work == nullptr) return RecordError(cudaErrorInvalidValue);
    work->*field = value;
    return cudaSuccess;
}

// The event nodes, recording or waiting for an event that exists.
template <typename Work>
cudaError_t AddEventNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                         std::size_t count, cudaEvent_t event) {
    if (!IsEvent(event)) return RecordError(cudaErrorInvalidResourceHandle);
    const Lock lock(Graphs().Mutex());
    return AddWork(node, graph, dependencies, count, Work{event});
}
template <typename Work>
cudaError_t SetEvent(cudaGraphNode_t node, cudaEvent_t event) {
    if (!IsEvent(event)) return RecordError(cudaErrorInvalidResourceHandle);
    return SetField(node, event, &Work::event);
}

}  // namespace

cudaError_t cudaGraphCreate(cudaGraph_t* graph, unsigned int flags) {
    if (graph == nullptr || flags != 0) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    *graph = Graphs().MakeGraph();
    return cudaSuccess;
}

// A child graph belongs to its node, which alone destroys it.
cudaError_t cudaGraphDestroy(cudaGraph_t graph) {
    const Lock lock(Graphs().Mutex());
    const Graph* found = Graphs().FindGraph(graph);
    if (found == nullptr || found->ownedByNode) return RecordError(cudaErrorInvalidValue);
    Graphs().DestroyGraph(graph);
    return cudaSuccess;
}

cudaError_t cudaGraphClone(cudaGraph_t* clone, cudaGraph_t original) {
    if (clone == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    if (Graphs().FindGraph(original) == nullptr || Graphs().HasMemoryNodes(original)) {
        return RecordError(cudaErrorInvalidValue);
    }
    *clone = Graphs().CloneGraph(original);
    return cudaSuccess;
}

cudaError_t cudaGraphNodeFindInClone(cudaGraphNode_t* node, cudaGraphNode_t originalNode, cudaGraph_t clone) {
    if (node == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    const Graph* found = Graphs().FindGraph(clone);
    if (found == nullptr) return RecordError(cudaErrorInvalidValue);
    const auto at = found->cloneOf.find(originalNode);
    if (at == found->cloneOf.end() || Graphs().FindNode(at->second) == nullptr) {
        return RecordError(cudaErrorInvalidValue);
    }
    *node = at->second;
    return cudaSuccess;
}

cudaError_t cudaGraphAddKernelNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                   std::size_t count, const cudaKernelNodeParams* parameters) {
    KernelWork made{};
    if (const cudaError_t refused = host_stand_in::CheckKernelWork(parameters, nullptr, made); refused != cudaSuccess) {
        return RecordError(refused);
    }
    const Lock lock(Graphs().Mutex());
    return AddWork(node, graph, dependencies, count, std::move(made));
}

cudaError_t cudaGraphKernelNodeGetParams(cudaGraphNode_t node, cudaKernelNodeParams* parameters) {
    if (parameters == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    KernelWork* work = WorkOf<KernelWork>(node);
    if (work == nullptr) return RecordError(cudaErrorInvalidValue);
    *parameters = cudaKernelNodeParams{const_cast<void*>(work->function), work->grid, work->block, work->sharedBytes,
                                       work->arguments.Addresses(),       nullptr};
    return cudaSuccess;
}

cudaError_t cudaGraphKernelNodeSetParams(cudaGraphNode_t node, const cudaKernelNodeParams* parameters) {
    const Lock lock(Graphs().Mutex());
    KernelWork* work = WorkOf<KernelWork>(node);
    if (work == nullptr) return RecordError(cudaErrorInvalidValue);
    KernelWork made{};
    if (const cudaError_t refused = host_stand_in::CheckKernelWork(parameters, work, made); refused != cudaSuccess) {
        return RecordError(refused);
    }
    *work = std::move(made);
    return cudaSuccess;
}

cudaError_t cudaGraphAddMemcpyNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                   std::size_t count, const cudaMemcpy3DParms* parameters) {
    if (const cudaError_t refused = host_stand_in::CheckCopyWork(parameters); refused != cudaSuccess) {
        return RecordError(refused);
    }
    const Lock lock(Graphs().Mutex());
    return AddWork(node, graph, dependencies, count, CopyWork{*parameters});
}

cudaError_t cudaGraphAddMemcpyNode1D(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                     std::size_t count, void* destination, const void* source, std::size_t bytes,
                                     cudaMemcpyKind kind) {
    const cudaMemcpy3DParms copy = host_stand_in::LinearCopy(destination, source, bytes, kind);
    return cudaGraphAddMemcpyNode(node, graph, dependencies, count, &copy);
}

cudaError_t cudaGraphMemcpyNodeGetParams(cudaGraphNode_t node, cudaMemcpy3DParms* parameters) {
    return GetField(node, parameters, &CopyWork::copy);
}

cudaError_t cudaGraphMemcpyNodeSetParams(cudaGraphNode_t node, const cudaMemcpy3DParms* parameters) {
    if (const cudaError_t refused = host_stand_in::CheckCopyWork(parameters); refused != cudaSuccess) {
        return RecordError(refused);
    }
    return SetField(node, *parameters, &CopyWork::copy);
}

cudaError_t cudaGraphMemcpyNodeSetParams1D(cudaGraphNode_t node, void* destination, const void* source,
                                           std::size_t bytes, cudaMemcpyKind kind) {
    const cudaMemcpy3DParms copy = host_stand_in::LinearCopy(destination, source, bytes, kind);
    return cudaGraphMemcpyNodeSetParams(node, &copy);
}

cudaError_t cudaGraphAddMemsetNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                   std::size_t count, const cudaMemsetParams* parameters) {
    if (const cudaError_t refused = host_stand_in::CheckSetWork(parameters); refused != cudaSuccess) {
        return RecordError(refused);
    }
    const Lock lock(Graphs().Mutex());
    return AddWork(node, graph, dependencies, count, SetWork{*parameters});
}

cudaError_t cudaGraphMemsetNodeGetParams(cudaGraphNode_t node, cudaMemsetParams* parameters) {
    return GetField(node, parameters, &SetWork::set);
}

cudaError_t cudaGraphMemsetNodeSetParams(cudaGraphNode_t node, const cudaMemsetParams* parameters) {
    if (const cudaError_t refused = host_stand_in::CheckSetWork(parameters); refused != cudaSuccess) {
        return RecordError(refused);
    }
    return SetField(node, *parameters, &SetWork::set);
}

cudaError_t cudaGraphAddHostNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                 std::size_t count, const cudaHostNodeParams* parameters) {
    if (parameters == nullptr || parameters->fn == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    return AddWork(node, graph, dependencies, count, HostWork{*parameters});
}

cudaError_t cudaGraphHostNodeGetParams(cudaGraphNode_t node, cudaHostNodeParams* parameters) {
    return GetField(node, parameters, &HostWork::host);
}

cudaError_t cudaGraphHostNodeSetParams(cudaGraphNode_t node, const cudaHostNodeParams* parameters) {
    if (parameters == nullptr || parameters->fn == nullptr) return RecordError(cudaErrorInvalidValue);
    return SetField(node, *parameters, &HostWork::host);
}

cudaError_t cudaGraphAddChildGraphNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                       std::size_t count, cudaGraph_t child) {
    const Lock lock(Graphs().Mutex());
    if (Graphs().FindGraph(child) == nullptr || child == graph || Graphs().HasMemoryNodes(child)) {
        return RecordError(cudaErrorInvalidValue);
    }
    // Refused before the copy is made, so that a refusal leaves nothing behind.
    if (node == nullptr || Graphs().FindGraph(graph) == nullptr || (count != 0 && dependencies == nullptr)) {
        return RecordError(cudaErrorInvalidValue);
    }
    const cudaGraph_t copy = Graphs().CloneGraph(child);
    Graphs().FindGraph(copy)->ownedByNode = true;
    const cudaError_t added = AddWork(node, graph, dependencies, count, ChildWork{copy});
    if (added != cudaSuccess) Graphs().DestroyGraph(copy);
    return added;
}

cudaError_t cudaGraphChildGraphNodeGetGraph(cudaGraphNode_t node, cudaGraph_t* child) {
    return GetField(node, child, &ChildWork::graph);
}

cudaError_t cudaGraphAddEmptyNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                  std::size_t count) {
    const Lock lock(Graphs().Mutex());
    return AddWork(node, graph, dependencies, count, EmptyWork{});
}

cudaError_t cudaGraphAddEventRecordNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                        std::size_t count, cudaEvent_t event) {
    return AddEventNode<EventRecordWork>(node, graph, dependencies, count, event);
}

cudaError_t cudaGraphEventRecordNodeGetEvent(cudaGraphNode_t node, cudaEvent_t* event) {
    return GetField(node, event, &EventRecordWork::event);
}

cudaError_t cudaGraphEventRecordNodeSetEvent(cudaGraphNode_t node, cudaEvent_t event) {
    return SetEvent<EventRecordWork>(node, event);
}

cudaError_t cudaGraphAddEventWaitNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                      std::size_t count, cudaEvent_t event) {
    return AddEventNode<EventWaitWork>(node, graph, dependencies, count, event);
}

cudaError_t cudaGraphEventWaitNodeGetEvent(cudaGraphNode_t node, cudaEvent_t* event) {
    return GetField(node, event, &EventWaitWork::event);
}

cudaError_t cudaGraphEventWaitNodeSetEvent(cudaGraphNode_t node, cudaEvent_t event) {
    return SetEvent<EventWaitWork>(node, event);
}

cudaError_t cudaGraphNodeGetType(cudaGraphNode_t node, cudaGraphNodeType* type) {
    if (type == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    const Node* found = Graphs().FindNode(node);
    if (found == nullptr) return RecordError(cudaErrorInvalidValue);
    *type = static_cast<cudaGraphNodeType>(found->work.index());
    return cudaSuccess;
}

cudaError_t cudaGraphGetNodes(cudaGraph_t graph, cudaGraphNode_t* nodes, std::size_t* count) {
    const Lock lock(Graphs().Mutex());
    const Graph* found = Graphs().FindGraph(graph);
    if (found == nullptr) return RecordError(cudaErrorInvalidValue);
    return HandOut(found->nodes, nodes, nullptr, count);
}

cudaError_t cudaGraphGetRootNodes(cudaGraph_t graph, cudaGraphNode_t* roots, std::size_t* count) {
    const Lock lock(Graphs().Mutex());
    const Graph* found = Graphs().FindGraph(graph);
    if (found == nullptr) return RecordError(cudaErrorInvalidValue);
    std::vector<cudaGraphNode_t> all;
    for (const cudaGraphNode_t node : found->nodes)
        if (Graphs().FindNode(node)->dependencies.empty()) all.push_back(node);
    return HandOut(all, roots, nullptr, count);
}

cudaError_t cudaGraphGetEdges(cudaGraph_t graph, cudaGraphNode_t* from, cudaGraphNode_t* to,
                              cudaGraphEdgeData* edgeData, std::size_t* count) {
    if (count == nullptr || (from == nullptr) != (to == nullptr)) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    const Graph* found = Graphs().FindGraph(graph);
    if (found == nullptr) return RecordError(cudaErrorInvalidValue);
    std::vector<cudaGraphNode_t> sources, targets;
    for (const cudaGraphNode_t node : found->nodes) {
        for (const cudaGraphNode_t dependency : Graphs().FindNode(node)->dependencies) {
            sources.push_back(dependency);
            targets.push_back(node);
        }
    }
    std::size_t room = *count;
    if (const cudaError_t refused = HandOut(sources, from, edgeData, &room); refused != cudaSuccess) return refused;
    return HandOut(targets, to, nullptr, count);
}

cudaError_t cudaGraphNodeGetDependencies(cudaGraphNode_t node, cudaGraphNode_t* dependencies,
                                         cudaGraphEdgeData* edgeData, std::size_t* count) {
    const Lock lock(Graphs().Mutex());
    const Node* found = Graphs().FindNode(node);
    if (found == nullptr) return RecordError(cudaErrorInvalidValue);
    return HandOut(found->dependencies, dependencies, edgeData, count);
}

cudaError_t cudaGraphNodeGetDependentNodes(cudaGraphNode_t node, cudaGraphNode_t* dependents,
                                           cudaGraphEdgeData* edgeData, std::size_t* count) {
    const Lock lock(Graphs().Mutex());
    const Node* found = Graphs().FindNode(node);
    if (found == nullptr) return RecordError(cudaErrorInvalidValue);
    std::vector<cudaGraphNode_t> all;
    for (const cudaGraphNode_t other : Graphs().FindGraph(found->graph)->nodes) {
        const std::vector<cudaGraphNode_t>& waits = Graphs().FindNode(other)->dependencies;
        if (std::find(waits.begin(), waits.end(), node) != waits.end()) all.push_back(other);
    }
    return HandOut(all, dependents, edgeData, count);
}

cudaError_t cudaGraphAddDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                                     const cudaGraphEdgeData* edgeData, std::size_t count) {
    if (count != 0 && (from == nullptr || to == nullptr)) return RecordError(cudaErrorInvalidValue);
    if (!DefaultEdges(edgeData, count)) return RecordError(cudaErrorNotSupported);
    const Lock lock(Graphs().Mutex());
    if (Graphs().FindGraph(graph) == nullptr) return RecordError(cudaErrorInvalidValue);
    // Every edge checked before any is added, so that a refusal changes nothing.
    for (std::size_t i = 0; i < count; ++i) {
        const Node* source = Graphs().FindNode(from[i]);
        const Node* target = Graphs().FindNode(to[i]);
        if (source == nullptr || target == nullptr || source->graph != graph || target->graph != graph ||
            from[i] == to[i] ||
            std::find(target->dependencies.begin(), target->dependencies.end(), from[i]) !=
                target->dependencies.end()) {
            return RecordError(cudaErrorInvalidValue);
        }
        for (std::size_t j = 0; j < i; ++j)
            if (from[j] == from[i] && to[j] == to[i]) return RecordError(cudaErrorInvalidValue);
    }
    for (std::size_t i = 0; i < count; ++i) Graphs().FindNode(to[i])->dependencies.push_back(from[i]);
    return cudaSuccess;
}

cudaError_t cudaGraphRemoveDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                                        const cudaGraphEdgeData* edgeData, std::size_t count) {
    if (count != 0 && (from == nullptr || to == nullptr)) return RecordError(cudaErrorInvalidValue);
    if (!DefaultEdges(edgeData, count)) return RecordError(cudaErrorNotSupported);
    const Lock lock(Graphs().Mutex());
    if (Graphs().FindGraph(graph) == nullptr || Graphs().HasMemoryNodes(graph))
        return RecordError(cudaErrorInvalidValue);
    for (std::size_t i = 0; i < count; ++i) {
        const Node* target = Graphs().FindNode(to[i]);
        if (target == nullptr || target->graph != graph ||
            std::find(target->dependencies.begin(), target->dependencies.end(), from[i]) ==
                target->dependencies.end()) {
            return RecordError(cudaErrorInvalidValue);
        }
    }
    for (std::size_t i = 0; i < count; ++i) std::erase(Graphs().FindNode(to[i])->dependencies, from[i]);
    return cudaSuccess;
}

cudaError_t cudaGraphDestroyNode(cudaGraphNode_t node) {
    const Lock lock(Graphs().Mutex());
    const Node* found = Graphs().FindNode(node);
    if (found == nullptr || Graphs().HasMemoryNodes(found->graph)) return RecordError(cudaErrorInvalidValue);
    Graphs().DestroyNode(node);
    return cudaSuccess;
}

namespace host_stand_in {

cudaError_t SymbolCopy(void* symbol, std::size_t symbolSize, void* hostEnd, std::size_t bytes, std::size_t offset,
                       cudaMemcpyKind kind, bool toSymbol, cudaMemcpy3DParms& copy) {
    if (offset > symbolSize || bytes > symbolSize - offset) return RecordError(cudaErrorInvalidValue);
    // The variable's storage is device storage to the copy, as to the symbol's other calls.
    AddDeviceSymbol(symbol, symbolSize);
    void* inSymbol = static_cast<char*>(symbol) + offset;
    copy = toSymbol ? LinearCopy(inSymbol, hostEnd, bytes, kind) : LinearCopy(hostEnd, inSymbol, bytes, kind);
    return cudaSuccess;
}

}  // namespace host_stand_in
