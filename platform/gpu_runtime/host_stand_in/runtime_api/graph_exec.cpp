// Executable graphs on the host stand-in: instantiation, launch on a stream, the parameters of
// their nodes set one by one or updated from a graph of the same shape, and destruction.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::ChildWork;
using host_stand_in::CopyWork;
using host_stand_in::EventRecordWork;
using host_stand_in::EventWaitWork;
using host_stand_in::ExecGraph;
using host_stand_in::ExecNode;
using host_stand_in::Graphs;
using host_stand_in::HostWork;
using host_stand_in::KernelWork;
using host_stand_in::RecordError;
using host_stand_in::SetWork;

using Lock = std::lock_guard<std::mutex>;

constexpr unsigned long long KNOWN_FLAGS = cudaGraphInstantiateFlagAutoFreeOnLaunch | cudaGraphInstantiateFlagUpload |
                                           cudaGraphInstantiateFlagDeviceLaunch |
                                           cudaGraphInstantiateFlagUseNodePriority;

cudaError_t Instantiate(cudaGraphExec_t* exec, cudaGraph_t graph, unsigned long long flags,
                        cudaGraphInstantiateResult& result, cudaGraphNode_t& failedNode) {
    result = cudaGraphInstantiateError;
    if (exec == nullptr || (flags & ~KNOWN_FLAGS) != 0) return RecordError(cudaErrorInvalidValue);
    // A graph the device launches itself: no device code launches anything here.
    if ((flags & cudaGraphInstantiateFlagDeviceLaunch) != 0) {
        result = cudaGraphInstantiateNodeOperationNotSupported;
        return RecordError(cudaErrorNotSupported);
    }
    const Lock lock(Graphs().Mutex());
    if (Graphs().FindGraph(graph) == nullptr) return RecordError(cudaErrorInvalidValue);
    // A graph's allocations have one address each: one executable graph of it at a time.
    if (Graphs().HasMemoryNodes(graph) && Graphs().HasExecOf(graph)) return RecordError(cudaErrorInvalidValue);
    std::shared_ptr<ExecGraph> made = Graphs().Instantiate(graph, failedNode);
    if (made == nullptr) {
        result = cudaGraphInstantiateInvalidStructure;
        return RecordError(cudaErrorInvalidValue);
    }
    made->flags = flags;
    made->madeFrom = graph;
    *exec = Graphs().AddExec(std::move(made));
    result = cudaGraphInstantiateSuccess;
    return cudaSuccess;
}

// The node of an executable graph that node was instantiated (or updated) from, if it is of type Work.
template <typename Work>
std::pair<std::shared_ptr<ExecGraph>, ExecNode*> ExecNodeOf(cudaGraphExec_t exec, cudaGraphNode_t node) {
    std::shared_ptr<ExecGraph> found = Graphs().FindExec(exec);
    if (found == nullptr) return {nullptr, nullptr};
    const auto at = found->indexOf.find(node);
    if (at == found->indexOf.end()) return {found, nullptr};
    ExecNode& execNode = found->nodes[at->second];
    return {found, std::holds_alternative<Work>(execNode.work) ? &execNode : nullptr};
}

// Sets the work of an executable graph's node of type Work with what check makes of it.
template <typename Work, typename Check>
cudaError_t SetExecWork(cudaGraphExec_t exec, cudaGraphNode_t node, Check check) {
    const Lock lock(Graphs().Mutex());
    auto [graph, execNode] = ExecNodeOf<Work>(exec, node);
    if (graph == nullptr) return RecordError(cudaErrorInvalidResourceHandle);
    if (execNode == nullptr) return RecordError(cudaErrorInvalidValue);
    Work made{};
    if (const cudaError_t refused = check(std::get<Work>(execNode->work), made); refused != cudaSuccess) {
        return RecordError(refused);
    }
    execNode->work = std::move(made);
    return cudaSuccess;
}

// Before a launch: an allocation of the last one still allocated is freed, if the executable
// graph was made to, else the launch is refused.
cudaError_t FreeLastAllocations(const ExecGraph& exec) {
    host_stand_in::DeviceMemory& memory = host_stand_in::RuntimeState::Shared().Memory();
    const bool autoFree = (exec.flags & cudaGraphInstantiateFlagAutoFreeOnLaunch) != 0;
    for (const ExecNode& node : exec.nodes) {
        const auto* allocation = std::get_if<host_stand_in::MemAllocWork>(&node.work);
        if (allocation == nullptr || !memory.IsAllocated(allocation->allocation->Address())) continue;
        if (!autoFree) return cudaErrorInvalidValue;
        memory.Free(allocation->allocation->Address());
    }
    return cudaSuccess;
}

// Whether a graph pairs with an executable graph (graphs.h), and the first node that does not.
struct Pairing {
    cudaGraphExecUpdateResult result;
    cudaGraphNode_t node;
};
Pairing Pair(const ExecGraph& exec, cudaGraph_t graph) {
    const std::vector<cudaGraphNode_t>& nodes = Graphs().FindGraph(graph)->nodes;
    if (nodes.size() != exec.nodes.size()) return {cudaGraphExecUpdateErrorTopologyChanged, nullptr};
    std::map<cudaGraphNode_t, std::size_t> indexOf;
    for (std::size_t i = 0; i < nodes.size(); ++i) indexOf.emplace(nodes[i], i);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const host_stand_in::Node& node = *Graphs().FindNode(nodes[i]);
        const ExecNode& execNode = exec.nodes[i];
        if (node.work.index() != execNode.work.index()) return {cudaGraphExecUpdateErrorNodeTypeChanged, nodes[i]};
        std::vector<std::size_t> dependencies;
        for (const cudaGraphNode_t dependency : node.dependencies) dependencies.push_back(indexOf.at(dependency));
        std::sort(dependencies.begin(), dependencies.end());
        std::vector<std::size_t> execDependencies = execNode.dependencies;
        std::sort(execDependencies.begin(), execDependencies.end());
        if (dependencies != execDependencies) return {cudaGraphExecUpdateErrorTopologyChanged, nodes[i]};
        if (const auto* child = std::get_if<ChildWork>(&node.work)) {
            const Pairing inChild = Pair(*execNode.child, child->graph);
            if (inChild.result != cudaGraphExecUpdateSuccess) return {inChild.result, nodes[i]};
        }
    }
    return {cudaGraphExecUpdateSuccess, nullptr};
}

// Takes every node's work from a graph that pairs with the executable graph.
void TakeWork(ExecGraph& exec, cudaGraph_t graph) {
    const std::vector<cudaGraphNode_t>& nodes = Graphs().FindGraph(graph)->nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const host_stand_in::Node& node = *Graphs().FindNode(nodes[i]);
        ExecNode& execNode = exec.nodes[i];
        execNode.work = node.work;
        exec.indexOf[nodes[i]] = i;
        if (const auto* child = std::get_if<ChildWork>(&node.work)) TakeWork(*execNode.child, child->graph);
    }
}

}  // namespace

cudaError_t cudaGraphInstantiate(cudaGraphExec_t* exec, cudaGraph_t graph, unsigned long long flags) {
    cudaGraphInstantiateResult result{};
    cudaGraphNode_t failedNode = nullptr;
    return Instantiate(exec, graph, flags, result, failedNode);
}

cudaError_t cudaGraphInstantiateWithFlags(cudaGraphExec_t* exec, cudaGraph_t graph, unsigned long long flags) {
    return cudaGraphInstantiate(exec, graph, flags);
}

cudaError_t cudaGraphInstantiateWithParams(cudaGraphExec_t* exec, cudaGraph_t graph,
                                           cudaGraphInstantiateParams* parameters) {
    if (parameters == nullptr) return RecordError(cudaErrorInvalidValue);
    parameters->errNode_out = nullptr;
    const bool upload = (parameters->flags & cudaGraphInstantiateFlagUpload) != 0;
    if (upload) {
        if (const cudaError_t refused = host_stand_in::CheckStream(parameters->uploadStream); refused != cudaSuccess) {
            return refused;
        }
    }
    return Instantiate(exec, graph, parameters->flags, parameters->result_out, parameters->errNode_out);
}

cudaError_t cudaGraphExecGetFlags(cudaGraphExec_t exec, unsigned long long* flags) {
    if (flags == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    const std::shared_ptr<ExecGraph> found = Graphs().FindExec(exec);
    if (found == nullptr) return RecordError(cudaErrorInvalidResourceHandle);
    *flags = found->flags;
    return cudaSuccess;
}

cudaError_t cudaGraphLaunch(cudaGraphExec_t exec, cudaStream_t stream) {
    if (exec == nullptr) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    std::shared_ptr<ExecGraph> found;
    {
        const Lock lock(Graphs().Mutex());
        found = Graphs().FindExec(exec);
    }
    if (found == nullptr) return RecordError(cudaErrorInvalidResourceHandle);
    if (host_stand_in::StreamCaptures(stream)) return host_stand_in::CaptureGraphLaunch(stream, *found);
    if (const cudaError_t refused = FreeLastAllocations(*found); refused != cudaSuccess) return RecordError(refused);
    // Run outside the store's lock: a host node may make calls of its own. The executable graph
    // lives on until the launch ends, as on a GPU, even if it is destroyed meanwhile.
    return RecordError(host_stand_in::RunExecGraph(*found, stream));
}

cudaError_t cudaGraphUpload(cudaGraphExec_t exec, cudaStream_t stream) {
    if (exec == nullptr) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    const Lock lock(Graphs().Mutex());
    return Graphs().FindExec(exec) != nullptr ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaGraphExecDestroy(cudaGraphExec_t exec) {
    const Lock lock(Graphs().Mutex());
    return Graphs().DestroyExec(exec) ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaGraphExecKernelNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node,
                                             const cudaKernelNodeParams* parameters) {
    return SetExecWork<KernelWork>(exec, node, [&](const KernelWork& current, KernelWork& made) {
        return host_stand_in::CheckKernelWork(parameters, &current, made);
    });
}

cudaError_t cudaGraphExecMemcpyNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node,
                                             const cudaMemcpy3DParms* parameters) {
    return SetExecWork<CopyWork>(exec, node, [&](const CopyWork&, CopyWork& made) {
        const cudaError_t refused = host_stand_in::CheckCopyWork(parameters);
        if (refused == cudaSuccess) made.copy = *parameters;
        return refused;
    });
}

cudaError_t cudaGraphExecMemcpyNodeSetParams1D(cudaGraphExec_t exec, cudaGraphNode_t node, void* destination,
                                               const void* source, std::size_t bytes, cudaMemcpyKind kind) {
    const cudaMemcpy3DParms copy = host_stand_in::LinearCopy(destination, source, bytes, kind);
    return cudaGraphExecMemcpyNodeSetParams(exec, node, &copy);
}

cudaError_t cudaGraphExecMemsetNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node,
                                             const cudaMemsetParams* parameters) {
    return SetExecWork<SetWork>(exec, node, [&](const SetWork&, SetWork& made) {
        const cudaError_t refused = host_stand_in::CheckSetWork(parameters);
        if (refused == cudaSuccess) made.set = *parameters;
        return refused;
    });
}

cudaError_t cudaGraphExecHostNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node,
                                           const cudaHostNodeParams* parameters) {
    return SetExecWork<HostWork>(exec, node, [&](const HostWork&, HostWork& made) {
        if (parameters == nullptr || parameters->fn == nullptr) return cudaErrorInvalidValue;
        made.host = *parameters;
        return cudaSuccess;
    });
}

cudaError_t cudaGraphExecChildGraphNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node, cudaGraph_t child) {
    const Lock lock(Graphs().Mutex());
    auto [graph, execNode] = ExecNodeOf<ChildWork>(exec, node);
    if (graph == nullptr) return RecordError(cudaErrorInvalidResourceHandle);
    if (execNode == nullptr || Graphs().FindGraph(child) == nullptr) return RecordError(cudaErrorInvalidValue);
    if (Pair(*execNode->child, child).result != cudaGraphExecUpdateSuccess) return RecordError(cudaErrorInvalidValue);
    TakeWork(*execNode->child, child);
    return cudaSuccess;
}

namespace {

template <typename Work>
cudaError_t SetExecEvent(cudaGraphExec_t exec, cudaGraphNode_t node, cudaEvent_t event) {
    host_stand_in::Event found{};
    if (!host_stand_in::RuntimeState::Shared().Handles().Find(event, found)) {
        return RecordError(cudaErrorInvalidResourceHandle);
    }
    return SetExecWork<Work>(exec, node, [&](const Work&, Work& made) {
        made.event = event;
        return cudaSuccess;
    });
}

}  // namespace

cudaError_t cudaGraphExecEventRecordNodeSetEvent(cudaGraphExec_t exec, cudaGraphNode_t node, cudaEvent_t event) {
    return SetExecEvent<EventRecordWork>(exec, node, event);
}

cudaError_t cudaGraphExecEventWaitNodeSetEvent(cudaGraphExec_t exec, cudaGraphNode_t node, cudaEvent_t event) {
    return SetExecEvent<EventWaitWork>(exec, node, event);
}

namespace {

// Only kernel, copy and set nodes may be disabled, as the runtime allows.
ExecNode* SwitchableNode(cudaGraphExec_t exec, cudaGraphNode_t node, cudaError_t& refused) {
    std::shared_ptr<ExecGraph> found = Graphs().FindExec(exec);
    refused = cudaErrorInvalidResourceHandle;
    if (found == nullptr) return nullptr;
    refused = cudaErrorInvalidValue;
    const auto at = found->indexOf.find(node);
    if (at == found->indexOf.end()) return nullptr;
    ExecNode& execNode = found->nodes[at->second];
    const auto type = execNode.work.index();
    if (type != cudaGraphNodeTypeKernel && type != cudaGraphNodeTypeMemcpy && type != cudaGraphNodeTypeMemset) {
        return nullptr;
    }
    refused = cudaSuccess;
    return &execNode;
}

}  // namespace

cudaError_t cudaGraphNodeSetEnabled(cudaGraphExec_t exec, cudaGraphNode_t node, unsigned int isEnabled) {
    const Lock lock(Graphs().Mutex());
    cudaError_t refused = cudaSuccess;
    ExecNode* execNode = SwitchableNode(exec, node, refused);
    if (execNode == nullptr) return RecordError(refused);
    execNode->enabled = isEnabled != 0;
    return cudaSuccess;
}

cudaError_t cudaGraphNodeGetEnabled(cudaGraphExec_t exec, cudaGraphNode_t node, unsigned int* isEnabled) {
    if (isEnabled == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    cudaError_t refused = cudaSuccess;
    const ExecNode* execNode = SwitchableNode(exec, node, refused);
    if (execNode == nullptr) return RecordError(refused);
    *isEnabled = execNode->enabled ? 1 : 0;
    return cudaSuccess;
}

cudaError_t cudaGraphExecUpdate(cudaGraphExec_t exec, cudaGraph_t graph, cudaGraphExecUpdateResultInfo* result) {
    if (result == nullptr) return RecordError(cudaErrorInvalidValue);
    *result = cudaGraphExecUpdateResultInfo{cudaGraphExecUpdateError, nullptr, nullptr};
    const Lock lock(Graphs().Mutex());
    const std::shared_ptr<ExecGraph> found = Graphs().FindExec(exec);
    if (found == nullptr) return RecordError(cudaErrorInvalidResourceHandle);
    if (Graphs().FindGraph(graph) == nullptr) return RecordError(cudaErrorInvalidValue);
    const Pairing pairing = Pair(*found, graph);
    result->result = pairing.result;
    result->errorNode = pairing.node;
    if (pairing.result != cudaGraphExecUpdateSuccess) return RecordError(cudaErrorGraphExecUpdateFailure);
    TakeWork(*found, graph);
    return cudaSuccess;
}
