// The work of a graph's nodes on the host stand-in: the checks their parameters pass when they
// are given, and the running of an executable graph, node by node in dependency order.
#include <algorithm>
#include <cstring>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace host_stand_in {
namespace {

// Fills a box of elements of 1, 2 or 4 bytes with the value's low bytes, as a set node does.
void FillElements(const cudaMemsetParams& set) {
    unsigned char element[4];
    for (unsigned int byte = 0; byte < set.elementSize; ++byte) {
        element[byte] = static_cast<unsigned char>(set.value >> (8 * byte));  // little-endian, as the host is
    }
    for (std::size_t row = 0; row < set.height; ++row) {
        unsigned char* at = static_cast<unsigned char*>(set.dst) + row * set.pitch;
        for (std::size_t column = 0; column < set.width; ++column) {
            std::memcpy(at + column * set.elementSize, element, set.elementSize);
        }
    }
}

cudaError_t RunSet(const cudaMemsetParams& set) {
    if (const cudaError_t sticky = StickyFailure(); sticky != cudaSuccess) return sticky;
    // Checked again, as the storage may have been freed since the node was made.
    if (const cudaError_t refused = CheckSetWork(&set, true); refused != cudaSuccess) return RecordError(refused);
    FillElements(set);
    return cudaSuccess;
}

cudaError_t RunNode(ExecNode& node, cudaStream_t stream) {
    if (!node.enabled) return cudaSuccess;
    switch (node.work.index()) {
        case cudaGraphNodeTypeKernel: {
            auto& kernel = std::get<KernelWork>(node.work);
            return kernel.shape.launch(
                LaunchConfiguration{kernel.grid, kernel.block, kernel.sharedBytes, stream, kernel.cooperative},
                kernel.function, kernel.arguments.Addresses());
        }
        case cudaGraphNodeTypeMemcpy: return cudaMemcpy3DAsync(&std::get<CopyWork>(node.work).copy, stream);
        case cudaGraphNodeTypeMemset: return RunSet(std::get<SetWork>(node.work).set);
        case cudaGraphNodeTypeHost: {
            const cudaHostNodeParams& host = std::get<HostWork>(node.work).host;
            host.fn(host.userData);
            return cudaSuccess;
        }
        case cudaGraphNodeTypeGraph: return RunExecGraph(*node.child, stream);
        case cudaGraphNodeTypeEventRecord: return cudaEventRecord(std::get<EventRecordWork>(node.work).event, stream);
        case cudaGraphNodeTypeMemAlloc:
            return RecordError(
                RuntimeState::Shared().Memory().Commit(std::get<MemAllocWork>(node.work).allocation->Address()));
        case cudaGraphNodeTypeMemFree:
            return RecordError(RuntimeState::Shared().Memory().Free(std::get<MemFreeWork>(node.work).address));
        // An event's work is done before the call that recorded it returns: nothing to wait for.
        default: return cudaSuccess;
    }
}

}  // namespace

cudaError_t CheckKernelWork(const cudaKernelNodeParams* parameters, const KernelWork* current, KernelWork& made) {
    if (parameters == nullptr) return cudaErrorInvalidValue;
    if (parameters->func == nullptr) return cudaErrorInvalidDeviceFunction;
    // A packed argument buffer: the stand-in takes the arguments one by one, as cudaLaunchKernel does.
    if (parameters->extra != nullptr) return cudaErrorNotSupported;
    const KernelShape shape =
        current != nullptr && current->function == parameters->func ? current->shape : KnownKernel(parameters->func);
    if (shape.launch == nullptr) return cudaErrorInvalidDeviceFunction;
    if (shape.parameters->count != 0 && parameters->kernelParams == nullptr) return cudaErrorInvalidValue;
    // New parameters leave the node's attributes as they were.
    made = KernelWork{parameters->func,
                      shape,
                      parameters->gridDim,
                      parameters->blockDim,
                      parameters->sharedMemBytes,
                      KernelArguments(*shape.parameters, parameters->kernelParams),
                      current != nullptr && current->cooperative,
                      current != nullptr ? current->attributes : decltype(KernelWork::attributes){}};
    return cudaSuccess;
}

cudaError_t CheckCopyWork(const cudaMemcpy3DParms* parameters) {
    if (parameters == nullptr || parameters->srcArray != nullptr || parameters->dstArray != nullptr) {
        return cudaErrorInvalidValue;
    }
    if (!EndsOfCopy(parameters->kind, parameters->dstPtr.ptr, parameters->srcPtr.ptr)) {
        return cudaErrorInvalidMemcpyDirection;
    }
    if (parameters->extent.width > parameters->srcPtr.pitch || parameters->extent.width > parameters->dstPtr.pitch) {
        return cudaErrorInvalidPitchValue;
    }
    return cudaSuccess;
}

cudaError_t CheckSetWork(const cudaMemsetParams* parameters, bool allocatedNow) {
    if (parameters == nullptr) return cudaErrorInvalidValue;
    const cudaMemsetParams& set = *parameters;
    if (set.elementSize != 1 && set.elementSize != 2 && set.elementSize != 4) return cudaErrorInvalidValue;
    if (set.width == 0 || set.height == 0) return cudaSuccess;
    const std::size_t rowBytes = set.width * set.elementSize;
    if (set.width > SIZE_MAX / set.elementSize || (set.height > 1 && set.pitch < rowBytes)) {
        return cudaErrorInvalidValue;
    }
    if (set.height - 1 > (SIZE_MAX - rowBytes) / (set.pitch == 0 ? 1 : set.pitch)) return cudaErrorInvalidValue;
    const std::size_t span = (set.height - 1) * set.pitch + rowBytes;
    const bool device = allocatedNow ? IsDeviceRange(set.dst, span) : IsDeviceRangeOrKept(set.dst, span);
    return set.dst != nullptr && device ? cudaSuccess : cudaErrorInvalidValue;
}

bool DefaultEdges(const cudaGraphEdgeData* edgeData, std::size_t count) {
    if (edgeData == nullptr) return true;
    return std::all_of(edgeData, edgeData + count, [](const cudaGraphEdgeData& edge) {
        return edge.type == cudaGraphDependencyTypeDefault && edge.from_port == 0 && edge.to_port == 0;
    });
}

cudaMemcpy3DParms LinearCopy(void* destination, const void* source, std::size_t bytes, cudaMemcpyKind kind) {
    cudaMemcpy3DParms copy{};
    copy.srcPtr = make_cudaPitchedPtr(const_cast<void*>(source), bytes, bytes, 1);
    copy.dstPtr = make_cudaPitchedPtr(destination, bytes, bytes, 1);
    copy.extent = make_cudaExtent(bytes, 1, 1);
    copy.kind = kind;
    return copy;
}

cudaError_t RunExecGraph(ExecGraph& exec, cudaStream_t stream) {
    for (const std::size_t index : exec.order) {
        if (const cudaError_t failed = RunNode(exec.nodes[index], stream); failed != cudaSuccess) return failed;
    }
    return cudaSuccess;
}

}  // namespace host_stand_in
