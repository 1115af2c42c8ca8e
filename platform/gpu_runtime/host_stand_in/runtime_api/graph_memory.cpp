// Graph memory nodes on the host stand-in: the allocation and free nodes a graph is built with
// or a capture records (cudaMallocAsync, cudaFreeAsync), their parameters, and the device's
// counts of the memory graphs use.
#include <cstdint>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::GraphAllocation;
using host_stand_in::Graphs;
using host_stand_in::MemAllocWork;
using host_stand_in::MemFreeWork;
using host_stand_in::RecordError;

using Lock = std::lock_guard<std::mutex>;

host_stand_in::DeviceMemory& Memory() { return host_stand_in::RuntimeState::Shared().Memory(); }

// An allocation node's parameters: pinned memory of the one device, which it reads and writes;
// the pool's other fields (a maximum size, an export) are not an allocation node's.
cudaError_t CheckAllocation(const cudaMemAllocNodeParams& parameters) {
    if (parameters.bytesize == 0) return cudaErrorInvalidValue;
    const cudaMemPoolProps& pool = parameters.poolProps;
    if (pool.allocType != cudaMemAllocationTypePinned || pool.handleTypes != cudaMemHandleTypeNone ||
        pool.location.type != cudaMemLocationTypeDevice) {
        return cudaErrorInvalidValue;
    }
    if (pool.location.id != 0) return cudaErrorInvalidDevice;
    if (parameters.accessDescCount > 0 && parameters.accessDescs == nullptr) return cudaErrorInvalidValue;
    for (std::size_t i = 0; i < parameters.accessDescCount; ++i) {
        const cudaMemAccessDesc& access = parameters.accessDescs[i];
        if (access.location.type != cudaMemLocationTypeDevice) return cudaErrorInvalidValue;
        if (access.location.id != 0) return cudaErrorInvalidDevice;
        if (access.flags != cudaMemAccessFlagsProtReadWrite) return cudaErrorInvalidValue;
    }
    return cudaSuccess;
}

// The address an allocation node of this many bytes keeps for all its graph's launches.
cudaError_t MakeAllocation(const cudaMemAllocNodeParams& parameters, MemAllocWork& made) {
    if (const cudaError_t refused = CheckAllocation(parameters); refused != cudaSuccess) return refused;
    std::shared_ptr<GraphAllocation> allocation = GraphAllocation::Reserve(parameters.bytesize);
    if (allocation == nullptr) return cudaErrorMemoryAllocation;
    made = MemAllocWork{std::move(allocation),
                        parameters.poolProps,
                        {parameters.accessDescs, parameters.accessDescs + parameters.accessDescCount}};
    return cudaSuccess;
}

// A free node frees an address an allocation node gave (of any graph), once in a graph.
cudaError_t CheckFree(cudaGraph_t graph, void* address) {
    if (!Memory().IsGraphAllocation(address)) return cudaErrorInvalidValue;
    const host_stand_in::Graph* found = Graphs().FindGraph(graph);
    if (found == nullptr) return cudaErrorInvalidValue;
    for (const cudaGraphNode_t node : found->nodes) {
        const auto* freed = std::get_if<MemFreeWork>(&Graphs().FindNode(node)->work);
        if (freed != nullptr && freed->address == address) return cudaErrorInvalidValue;
    }
    return cudaSuccess;
}

}  // namespace

namespace host_stand_in {

cudaError_t CaptureAllocation(void** devicePointer, std::size_t size, cudaStream_t stream) {
    cudaMemAllocNodeParams parameters{};
    parameters.poolProps.allocType = cudaMemAllocationTypePinned;
    parameters.poolProps.location = cudaMemLocation{cudaMemLocationTypeDevice, 0};
    parameters.bytesize = size;
    MemAllocWork made;
    if (const cudaError_t refused = MakeAllocation(parameters, made); refused != cudaSuccess) {
        return RecordError(refused);
    }
    void* const address = made.allocation->Address();
    const cudaError_t captured = CaptureWork(stream, std::move(made));
    if (captured == cudaSuccess) *devicePointer = address;
    return captured;
}

cudaError_t CaptureFree(void* devicePointer, cudaStream_t stream) {
    cudaGraph_t graph = nullptr;
    cudaStreamCaptureStatus status{};
    if (const cudaError_t refused = cudaStreamGetCaptureInfo(stream, &status, nullptr, &graph);
        refused != cudaSuccess) {
        return refused;
    }
    {
        const Lock lock(Graphs().Mutex());
        if (graph != nullptr) {
            if (const cudaError_t refused = CheckFree(graph, devicePointer); refused != cudaSuccess) {
                return RecordError(refused);
            }
        }
    }
    return CaptureWork(stream, MemFreeWork{devicePointer});
}

}  // namespace host_stand_in

cudaError_t cudaGraphAddMemAllocNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                     std::size_t count, cudaMemAllocNodeParams* parameters) {
    if (node == nullptr || parameters == nullptr || (count != 0 && dependencies == nullptr)) {
        return RecordError(cudaErrorInvalidValue);
    }
    MemAllocWork made;
    if (const cudaError_t refused = MakeAllocation(*parameters, made); refused != cudaSuccess) {
        return RecordError(refused);
    }
    void* const address = made.allocation->Address();
    const Lock lock(Graphs().Mutex());
    if (const cudaError_t refused = Graphs().AddNode(node, graph, {dependencies, count}, std::move(made));
        refused != cudaSuccess) {
        return RecordError(refused);
    }
    parameters->dptr = address;
    return cudaSuccess;
}

cudaError_t cudaGraphAddMemFreeNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                    std::size_t count, void* devicePointer) {
    if (node == nullptr || (count != 0 && dependencies == nullptr)) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    if (const cudaError_t refused = CheckFree(graph, devicePointer); refused != cudaSuccess) {
        return RecordError(refused);
    }
    return RecordError(Graphs().AddNode(node, graph, {dependencies, count}, MemFreeWork{devicePointer}));
}

// The access descriptions handed out stay valid while the node lives.
cudaError_t cudaGraphMemAllocNodeGetParams(cudaGraphNode_t node, cudaMemAllocNodeParams* parameters) {
    if (parameters == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    const host_stand_in::Node* found = Graphs().FindNode(node);
    const auto* work = found == nullptr ? nullptr : std::get_if<MemAllocWork>(&found->work);
    if (work == nullptr) return RecordError(cudaErrorInvalidValue);
    *parameters = cudaMemAllocNodeParams{work->poolProps, work->access.empty() ? nullptr : work->access.data(),
                                         work->access.size(), work->allocation->Size(), work->allocation->Address()};
    return cudaSuccess;
}

cudaError_t cudaGraphMemFreeNodeGetParams(cudaGraphNode_t node, void* devicePointer) {
    if (devicePointer == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(Graphs().Mutex());
    const host_stand_in::Node* found = Graphs().FindNode(node);
    const auto* work = found == nullptr ? nullptr : std::get_if<MemFreeWork>(&found->work);
    if (work == nullptr) return RecordError(cudaErrorInvalidValue);
    *static_cast<void**>(devicePointer) = work->address;
    return cudaSuccess;
}

cudaError_t cudaDeviceGraphMemTrim(int device) {
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    Memory().TrimGraphMemory();
    return cudaSuccess;
}

// Each a 64-bit count of bytes.
cudaError_t cudaDeviceGetGraphMemAttribute(int device, cudaGraphMemAttributeType attribute, void* value) {
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    if (value == nullptr) return RecordError(cudaErrorInvalidValue);
    const host_stand_in::GraphMemoryCounts counts = Memory().GraphMemory();
    std::uint64_t bytes = 0;
    switch (attribute) {
        case cudaGraphMemAttrUsedMemCurrent: bytes = counts.used; break;
        case cudaGraphMemAttrUsedMemHigh: bytes = counts.usedHigh; break;
        case cudaGraphMemAttrReservedMemCurrent: bytes = counts.reserved; break;
        case cudaGraphMemAttrReservedMemHigh: bytes = counts.reservedHigh; break;
        default: return RecordError(cudaErrorInvalidValue);
    }
    *static_cast<std::uint64_t*>(value) = bytes;
    return cudaSuccess;
}

// Only the high marks may be set, and only to 0, which starts them again from the counts as they are.
cudaError_t cudaDeviceSetGraphMemAttribute(int device, cudaGraphMemAttributeType attribute, void* value) {
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    if (value == nullptr || *static_cast<const std::uint64_t*>(value) != 0) return RecordError(cudaErrorInvalidValue);
    if (attribute != cudaGraphMemAttrUsedMemHigh && attribute != cudaGraphMemAttrReservedMemHigh) {
        return RecordError(cudaErrorInvalidValue);
    }
    Memory().ResetGraphMemoryHigh(attribute == cudaGraphMemAttrUsedMemHigh);
    return cudaSuccess;
}
