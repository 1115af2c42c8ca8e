// A graph's kernel node's launch attributes on the host stand-in: set, read back and copied
// from node to node, with cooperative the one that changes how the node runs.
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::Graphs;
using host_stand_in::KernelWork;
using host_stand_in::RecordError;

using Lock = std::lock_guard<std::mutex>;

// A kernel node's work; null for a node that is not one. With the store's lock held.
KernelWork* KernelOf(cudaGraphNode_t node) {
    host_stand_in::Node* found = Graphs().FindNode(node);
    return found == nullptr ? nullptr : std::get_if<KernelWork>(&found->work);
}

// Whether a node keeps the attribute (cudaSuccess) or the error to return: a launch's events, its
// stream's synchronisation policy and its programmatic serialisation belong to a stream's launch,
// as a graph's edges order its nodes.
cudaError_t NodeKeeps(cudaLaunchAttributeID attribute) {
    switch (attribute) {
        case cudaLaunchAttributeAccessPolicyWindow:
        case cudaLaunchAttributeCooperative:
        case cudaLaunchAttributePriority:
        case cudaLaunchAttributeClusterDimension:
        case cudaLaunchAttributeClusterSchedulingPolicyPreference:
        case cudaLaunchAttributeMemSyncDomainMap:
        case cudaLaunchAttributeMemSyncDomain:
        case cudaLaunchAttributePreferredClusterDimension:
        case cudaLaunchAttributePreferredSharedMemoryCarveout: return cudaSuccess;
        // A node the device updates is one of a graph the device launches, which none is here.
        case cudaLaunchAttributeDeviceUpdatableKernelNode: return cudaErrorNotSupported;
        default: return cudaErrorInvalidValue;
    }
}

}  // namespace

cudaError_t cudaGraphKernelNodeSetAttribute(cudaGraphNode_t node, cudaLaunchAttributeID attribute,
                                            const cudaLaunchAttributeValue* value) {
    if (value == nullptr) return RecordError(cudaErrorInvalidValue);
    cudaError_t refused = NodeKeeps(attribute);
    if (refused == cudaSuccess) refused = host_stand_in::CheckLaunchAttribute(cudaLaunchAttribute{attribute, *value});
    if (refused != cudaSuccess) return RecordError(refused);
    const Lock lock(Graphs().Mutex());
    KernelWork* work = KernelOf(node);
    if (work == nullptr) return RecordError(cudaErrorInvalidValue);
    if (attribute == cudaLaunchAttributeCooperative) {
        work->cooperative = value->cooperative != 0;
    } else {
        work->attributes.insert_or_assign(attribute, *value);
    }
    return cudaSuccess;
}

cudaError_t cudaGraphKernelNodeGetAttribute(cudaGraphNode_t node, cudaLaunchAttributeID attribute,
                                            cudaLaunchAttributeValue* value) {
    if (value == nullptr) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = NodeKeeps(attribute); refused != cudaSuccess) return RecordError(refused);
    const Lock lock(Graphs().Mutex());
    const KernelWork* work = KernelOf(node);
    if (work == nullptr) return RecordError(cudaErrorInvalidValue);
    *value = cudaLaunchAttributeValue{};
    if (attribute == cudaLaunchAttributeCooperative) {
        value->cooperative = work->cooperative ? 1 : 0;
    } else if (const auto at = work->attributes.find(attribute); at != work->attributes.end()) {
        *value = at->second;
    }
    return cudaSuccess;
}

cudaError_t cudaGraphKernelNodeCopyAttributes(cudaGraphNode_t destination, cudaGraphNode_t source) {
    const Lock lock(Graphs().Mutex());
    const KernelWork* from = KernelOf(source);
    KernelWork* to = KernelOf(destination);
    if (from == nullptr || to == nullptr) return RecordError(cudaErrorInvalidValue);
    to->cooperative = from->cooperative;
    to->attributes = from->attributes;
    return cudaSuccess;
}
