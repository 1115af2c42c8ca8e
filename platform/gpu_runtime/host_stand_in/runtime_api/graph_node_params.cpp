// Graph nodes described by a cudaGraphNodeParams on the host stand-in: made, and given new
// parameters in a graph or an executable graph, through the calls of each node type.
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::Graphs;
using host_stand_in::RecordError;

using Lock = std::lock_guard<std::mutex>;

cudaKernelNodeParams KernelOf(const cudaKernelNodeParamsV2& kernel) {
    return cudaKernelNodeParams{kernel.func,           kernel.gridDim,      kernel.blockDim,
                                kernel.sharedMemBytes, kernel.kernelParams, kernel.extra};
}

cudaMemsetParams SetOf(const cudaMemsetParamsV2& set) {
    return cudaMemsetParams{set.dst, set.pitch, set.value, set.elementSize, set.width, set.height};
}

// A copy node's flags name no option the stand-in has.
const cudaMemcpy3DParms* CopyOf(const cudaMemcpyNodeParams& copy) {
    return copy.flags == 0 ? &copy.copyParams : nullptr;
}

// The node's type, or cudaGraphNodeTypeCount for a handle that names no node.
cudaGraphNodeType TypeOf(cudaGraphNode_t node) {
    const Lock lock(Graphs().Mutex());
    const host_stand_in::Node* found = Graphs().FindNode(node);
    return found == nullptr ? cudaGraphNodeTypeCount : static_cast<cudaGraphNodeType>(found->work.index());
}

// A child graph moved into its node, which then owns it: the graph's own handle is the child's.
cudaError_t AddMovedChild(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                          std::size_t count, cudaGraph_t child) {
    const Lock lock(Graphs().Mutex());
    host_stand_in::Graph* moved = Graphs().FindGraph(child);
    // Its allocations would then be its parent's, which the stand-in does not follow into a child.
    if (moved == nullptr || moved->ownedByNode || child == graph || Graphs().HasExecOf(child)) {
        return RecordError(cudaErrorInvalidValue);
    }
    if (Graphs().HasMemoryNodes(child)) return RecordError(cudaErrorNotSupported);
    if (node == nullptr || (count != 0 && dependencies == nullptr)) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused =
            Graphs().AddNode(node, graph, {dependencies, count}, host_stand_in::ChildWork{child});
        refused != cudaSuccess) {
        return RecordError(refused);
    }
    moved->ownedByNode = true;
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaGraphAddNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                             const cudaGraphEdgeData* edgeData, std::size_t count, cudaGraphNodeParams* parameters) {
    if (parameters == nullptr) return RecordError(cudaErrorInvalidValue);
    if (!host_stand_in::DefaultEdges(edgeData, count)) return RecordError(cudaErrorNotSupported);
    switch (parameters->type) {
        case cudaGraphNodeTypeKernel: {
            const cudaKernelNodeParams kernel = KernelOf(parameters->kernel);
            return cudaGraphAddKernelNode(node, graph, dependencies, count, &kernel);
        }
        case cudaGraphNodeTypeMemcpy:
            return cudaGraphAddMemcpyNode(node, graph, dependencies, count, CopyOf(parameters->memcpy));
        case cudaGraphNodeTypeMemset: {
            const cudaMemsetParams set = SetOf(parameters->memset);
            return cudaGraphAddMemsetNode(node, graph, dependencies, count, &set);
        }
        case cudaGraphNodeTypeHost: {
            const cudaHostNodeParams host{parameters->host.fn, parameters->host.userData};
            return cudaGraphAddHostNode(node, graph, dependencies, count, &host);
        }
        case cudaGraphNodeTypeGraph:
            if (parameters->graph.ownership == cudaGraphChildGraphOwnershipMove) {
                return AddMovedChild(node, graph, dependencies, count, parameters->graph.graph);
            }
            if (parameters->graph.ownership != cudaGraphChildGraphOwnershipClone) {
                return RecordError(cudaErrorInvalidValue);
            }
            return cudaGraphAddChildGraphNode(node, graph, dependencies, count, parameters->graph.graph);
        case cudaGraphNodeTypeEmpty: return cudaGraphAddEmptyNode(node, graph, dependencies, count);
        case cudaGraphNodeTypeWaitEvent:
            return cudaGraphAddEventWaitNode(node, graph, dependencies, count, parameters->eventWait.event);
        case cudaGraphNodeTypeEventRecord:
            return cudaGraphAddEventRecordNode(node, graph, dependencies, count, parameters->eventRecord.event);
        case cudaGraphNodeTypeMemAlloc: {
            const cudaMemAllocNodeParamsV2& asked = parameters->alloc;
            cudaMemAllocNodeParams allocation{asked.poolProps, asked.accessDescs, asked.accessDescCount, asked.bytesize,
                                              nullptr};
            const cudaError_t added = cudaGraphAddMemAllocNode(node, graph, dependencies, count, &allocation);
            if (added == cudaSuccess) parameters->alloc.dptr = allocation.dptr;
            return added;
        }
        case cudaGraphNodeTypeMemFree:
            return cudaGraphAddMemFreeNode(node, graph, dependencies, count, parameters->free.dptr);
        // External semaphores and conditions, which the stand-in does not offer.
        case cudaGraphNodeTypeExtSemaphoreSignal:
        case cudaGraphNodeTypeExtSemaphoreWait:
        case cudaGraphNodeTypeConditional: return RecordError(cudaErrorNotSupported);
        default: return RecordError(cudaErrorInvalidValue);
    }
}

// The node keeps its type: parameters of another are cudaErrorInvalidValue. A child graph's and
// the memory nodes' parameters are fixed once made, as the runtime has them.
cudaError_t cudaGraphNodeSetParams(cudaGraphNode_t node, cudaGraphNodeParams* parameters) {
    if (parameters == nullptr || TypeOf(node) != parameters->type) return RecordError(cudaErrorInvalidValue);
    switch (parameters->type) {
        case cudaGraphNodeTypeKernel: {
            const cudaKernelNodeParams kernel = KernelOf(parameters->kernel);
            return cudaGraphKernelNodeSetParams(node, &kernel);
        }
        case cudaGraphNodeTypeMemcpy: return cudaGraphMemcpyNodeSetParams(node, CopyOf(parameters->memcpy));
        case cudaGraphNodeTypeMemset: {
            const cudaMemsetParams set = SetOf(parameters->memset);
            return cudaGraphMemsetNodeSetParams(node, &set);
        }
        case cudaGraphNodeTypeHost: {
            const cudaHostNodeParams host{parameters->host.fn, parameters->host.userData};
            return cudaGraphHostNodeSetParams(node, &host);
        }
        case cudaGraphNodeTypeEmpty: return cudaSuccess;
        case cudaGraphNodeTypeWaitEvent: return cudaGraphEventWaitNodeSetEvent(node, parameters->eventWait.event);
        case cudaGraphNodeTypeEventRecord: return cudaGraphEventRecordNodeSetEvent(node, parameters->eventRecord.event);
        default: return RecordError(cudaErrorInvalidValue);
    }
}

cudaError_t cudaGraphExecNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node, cudaGraphNodeParams* parameters) {
    if (parameters == nullptr || TypeOf(node) != parameters->type) return RecordError(cudaErrorInvalidValue);
    switch (parameters->type) {
        case cudaGraphNodeTypeKernel: {
            const cudaKernelNodeParams kernel = KernelOf(parameters->kernel);
            return cudaGraphExecKernelNodeSetParams(exec, node, &kernel);
        }
        case cudaGraphNodeTypeMemcpy: return cudaGraphExecMemcpyNodeSetParams(exec, node, CopyOf(parameters->memcpy));
        case cudaGraphNodeTypeMemset: {
            const cudaMemsetParams set = SetOf(parameters->memset);
            return cudaGraphExecMemsetNodeSetParams(exec, node, &set);
        }
        case cudaGraphNodeTypeHost: {
            const cudaHostNodeParams host{parameters->host.fn, parameters->host.userData};
            return cudaGraphExecHostNodeSetParams(exec, node, &host);
        }
        case cudaGraphNodeTypeGraph: return cudaGraphExecChildGraphNodeSetParams(exec, node, parameters->graph.graph);
        case cudaGraphNodeTypeWaitEvent:
            return cudaGraphExecEventWaitNodeSetEvent(exec, node, parameters->eventWait.event);
        case cudaGraphNodeTypeEventRecord:
            return cudaGraphExecEventRecordNodeSetEvent(exec, node, parameters->eventRecord.event);
        default: return RecordError(cudaErrorInvalidValue);
    }
}
