// Graphs under the runtime's names: graphs built node by node (kernel, copy, set, host, empty,
// child graph, event record and wait nodes) and their edges, the queries of both, instantiation
// into an executable graph, its launch on a stream (its nodes run in dependency order, after the
// work before it on the stream and before the work after it), its update, and destruction.
// Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/graphs.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/launch_config.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_2d_3d.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/stream_ordered_memory.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/streams_events.h"

// The handles, as the runtime spells them: pointers to types it never defines.
struct CUgraph_st;
struct CUgraphNode_st;
struct CUgraphExec_st;
using cudaGraph_t = CUgraph_st*;
using cudaGraphNode_t = CUgraphNode_st*;
using cudaGraphExec_t = CUgraphExec_st*;

enum cudaGraphNodeType : int {
    cudaGraphNodeTypeKernel = 0x00,
    cudaGraphNodeTypeMemcpy = 0x01,
    cudaGraphNodeTypeMemset = 0x02,
    cudaGraphNodeTypeHost = 0x03,
    cudaGraphNodeTypeGraph = 0x04,
    cudaGraphNodeTypeEmpty = 0x05,
    cudaGraphNodeTypeWaitEvent = 0x06,
    cudaGraphNodeTypeEventRecord = 0x07,
    cudaGraphNodeTypeExtSemaphoreSignal = 0x08,
    cudaGraphNodeTypeExtSemaphoreWait = 0x09,
    cudaGraphNodeTypeMemAlloc = 0x0a,
    cudaGraphNodeTypeMemFree = 0x0b,
    cudaGraphNodeTypeConditional = 0x0d,
    cudaGraphNodeTypeCount,
};

// An edge's data: the stand-in's edges are all of the default kind, with the default ports.
inline constexpr unsigned char cudaGraphDependencyTypeDefault = 0, cudaGraphDependencyTypeProgrammatic = 1,
                               cudaGraphKernelNodePortDefault = 0;
struct cudaGraphEdgeData {
    unsigned char from_port;
    unsigned char to_port;
    unsigned char type;
    unsigned char reserved[5];
};

struct cudaKernelNodeParams {
    void* func;
    dim3 gridDim;
    dim3 blockDim;
    unsigned int sharedMemBytes;
    void** kernelParams;  // the addresses of the arguments, one a parameter, as cudaLaunchKernel takes them
    void** extra;         // a packed argument buffer, which the stand-in does not take: null
};

// elementSize is 1, 2 or 4 bytes; width counts elements, pitch bytes.
struct cudaMemsetParams {
    void* dst;
    std::size_t pitch;
    unsigned int value;
    unsigned int elementSize;
    std::size_t width;
    std::size_t height;
};

struct cudaHostNodeParams {
    cudaHostFn_t fn;
    void* userData;
};

enum cudaGraphExecUpdateResult : int {
    cudaGraphExecUpdateSuccess = 0x0,
    cudaGraphExecUpdateError = 0x1,
    cudaGraphExecUpdateErrorTopologyChanged = 0x2,
    cudaGraphExecUpdateErrorNodeTypeChanged = 0x3,
    cudaGraphExecUpdateErrorFunctionChanged = 0x4,
    cudaGraphExecUpdateErrorParametersChanged = 0x5,
    cudaGraphExecUpdateErrorNotSupported = 0x6,
    cudaGraphExecUpdateErrorUnsupportedFunctionChange = 0x7,
    cudaGraphExecUpdateErrorAttributesChanged = 0x8,
};
struct cudaGraphExecUpdateResultInfo {
    cudaGraphExecUpdateResult result;
    cudaGraphNode_t errorNode;
    cudaGraphNode_t errorFromNode;
};

// Instantiation's flags: each is taken and kept, with nothing to change on one CPU device,
// except a launch from the device, which the stand-in has not.
enum cudaGraphInstantiateFlags : int {
    cudaGraphInstantiateFlagAutoFreeOnLaunch = 1,
    cudaGraphInstantiateFlagUpload = 2,
    cudaGraphInstantiateFlagDeviceLaunch = 4,
    cudaGraphInstantiateFlagUseNodePriority = 8,
};
enum cudaGraphInstantiateResult : int {
    cudaGraphInstantiateSuccess = 0,
    cudaGraphInstantiateError = 1,
    cudaGraphInstantiateInvalidStructure = 2,
    cudaGraphInstantiateNodeOperationNotSupported = 3,
    cudaGraphInstantiateMultipleDevicesNotSupported = 4,
    cudaGraphInstantiateConditionalHandleUnused = 5,
};
struct cudaGraphInstantiateParams {
    unsigned long long flags;
    cudaStream_t uploadStream;
    cudaGraphNode_t errNode_out;
    cudaGraphInstantiateResult result_out;
};

// A graph and its nodes. Dependencies are given as an array of nodes of the same graph, which
// the node waits for; a null array with a count of 0 is none.
extern "C" cudaError_t cudaGraphCreate(cudaGraph_t* graph, unsigned int flags);
extern "C" cudaError_t cudaGraphDestroy(cudaGraph_t graph);
extern "C" cudaError_t cudaGraphClone(cudaGraph_t* clone, cudaGraph_t original);
extern "C" cudaError_t cudaGraphNodeFindInClone(cudaGraphNode_t* node, cudaGraphNode_t originalNode, cudaGraph_t clone);

// A kernel node's function is a kernel the stand-in knows by its address (see cudaLaunchKernel):
// launched before, or named to a typed call; its arguments are copied when the node is made.
extern "C" cudaError_t cudaGraphAddKernelNode(cudaGraphNode_t* node, cudaGraph_t graph,
                                              const cudaGraphNode_t* dependencies, std::size_t count,
                                              const cudaKernelNodeParams* parameters);
extern "C" cudaError_t cudaGraphKernelNodeGetParams(cudaGraphNode_t node, cudaKernelNodeParams* parameters);
extern "C" cudaError_t cudaGraphKernelNodeSetParams(cudaGraphNode_t node, const cudaKernelNodeParams* parameters);

// A kernel node's launch attributes, those cudaLaunchKernelEx takes that a graph's node keeps,
// each checked as a launch checks it (the events a launch records, a stream's synchronisation
// policy and programmatic serialisation are no node's: cudaErrorInvalidValue). Cooperative makes
// the node's launch cooperative; the rest read back as set. A device-updatable node is
// cudaErrorNotSupported, as no graph is launched from the device here.
#define cudaKernelNodeAttrID cudaLaunchAttributeID
#define cudaKernelNodeAttrValue cudaLaunchAttributeValue
#define cudaKernelNodeAttributeAccessPolicyWindow cudaLaunchAttributeAccessPolicyWindow
#define cudaKernelNodeAttributeCooperative cudaLaunchAttributeCooperative
#define cudaKernelNodeAttributePriority cudaLaunchAttributePriority
#define cudaKernelNodeAttributeClusterDimension cudaLaunchAttributeClusterDimension
#define cudaKernelNodeAttributeClusterSchedulingPolicyPreference cudaLaunchAttributeClusterSchedulingPolicyPreference
#define cudaKernelNodeAttributeMemSyncDomainMap cudaLaunchAttributeMemSyncDomainMap
#define cudaKernelNodeAttributeMemSyncDomain cudaLaunchAttributeMemSyncDomain
#define cudaKernelNodeAttributePreferredSharedMemoryCarveout cudaLaunchAttributePreferredSharedMemoryCarveout
#define cudaKernelNodeAttributeDeviceUpdatableKernelNode cudaLaunchAttributeDeviceUpdatableKernelNode
extern "C" cudaError_t cudaGraphKernelNodeSetAttribute(cudaGraphNode_t node, cudaLaunchAttributeID attribute,
                                                       const cudaLaunchAttributeValue* value);
// An attribute never set reads as zero.
extern "C" cudaError_t cudaGraphKernelNodeGetAttribute(cudaGraphNode_t node, cudaLaunchAttributeID attribute,
                                                       cudaLaunchAttributeValue* value);
extern "C" cudaError_t cudaGraphKernelNodeCopyAttributes(cudaGraphNode_t destination, cudaGraphNode_t source);

extern "C" cudaError_t cudaGraphAddMemcpyNode(cudaGraphNode_t* node, cudaGraph_t graph,
                                              const cudaGraphNode_t* dependencies, std::size_t count,
                                              const cudaMemcpy3DParms* parameters);
extern "C" cudaError_t cudaGraphAddMemcpyNode1D(cudaGraphNode_t* node, cudaGraph_t graph,
                                                const cudaGraphNode_t* dependencies, std::size_t count,
                                                void* destination, const void* source, std::size_t bytes,
                                                cudaMemcpyKind kind);
extern "C" cudaError_t cudaGraphMemcpyNodeGetParams(cudaGraphNode_t node, cudaMemcpy3DParms* parameters);
extern "C" cudaError_t cudaGraphMemcpyNodeSetParams(cudaGraphNode_t node, const cudaMemcpy3DParms* parameters);
extern "C" cudaError_t cudaGraphMemcpyNodeSetParams1D(cudaGraphNode_t node, void* destination, const void* source,
                                                      std::size_t bytes, cudaMemcpyKind kind);

extern "C" cudaError_t cudaGraphAddMemsetNode(cudaGraphNode_t* node, cudaGraph_t graph,
                                              const cudaGraphNode_t* dependencies, std::size_t count,
                                              const cudaMemsetParams* parameters);
extern "C" cudaError_t cudaGraphMemsetNodeGetParams(cudaGraphNode_t node, cudaMemsetParams* parameters);
extern "C" cudaError_t cudaGraphMemsetNodeSetParams(cudaGraphNode_t node, const cudaMemsetParams* parameters);

extern "C" cudaError_t cudaGraphAddHostNode(cudaGraphNode_t* node, cudaGraph_t graph,
                                            const cudaGraphNode_t* dependencies, std::size_t count,
                                            const cudaHostNodeParams* parameters);
extern "C" cudaError_t cudaGraphHostNodeGetParams(cudaGraphNode_t node, cudaHostNodeParams* parameters);
extern "C" cudaError_t cudaGraphHostNodeSetParams(cudaGraphNode_t node, const cudaHostNodeParams* parameters);

// The child is copied into the node; the graph the node returns is that copy, the node's own.
extern "C" cudaError_t cudaGraphAddChildGraphNode(cudaGraphNode_t* node, cudaGraph_t graph,
                                                  const cudaGraphNode_t* dependencies, std::size_t count,
                                                  cudaGraph_t child);
extern "C" cudaError_t cudaGraphChildGraphNodeGetGraph(cudaGraphNode_t node, cudaGraph_t* child);

extern "C" cudaError_t cudaGraphAddEmptyNode(cudaGraphNode_t* node, cudaGraph_t graph,
                                             const cudaGraphNode_t* dependencies, std::size_t count);

extern "C" cudaError_t cudaGraphAddEventRecordNode(cudaGraphNode_t* node, cudaGraph_t graph,
                                                   const cudaGraphNode_t* dependencies, std::size_t count,
                                                   cudaEvent_t event);
extern "C" cudaError_t cudaGraphEventRecordNodeGetEvent(cudaGraphNode_t node, cudaEvent_t* event);
extern "C" cudaError_t cudaGraphEventRecordNodeSetEvent(cudaGraphNode_t node, cudaEvent_t event);
extern "C" cudaError_t cudaGraphAddEventWaitNode(cudaGraphNode_t* node, cudaGraph_t graph,
                                                 const cudaGraphNode_t* dependencies, std::size_t count,
                                                 cudaEvent_t event);
extern "C" cudaError_t cudaGraphEventWaitNodeGetEvent(cudaGraphNode_t node, cudaEvent_t* event);
extern "C" cudaError_t cudaGraphEventWaitNodeSetEvent(cudaGraphNode_t node, cudaEvent_t event);

// Graph memory: an allocation node's address is given in parameters->dptr when the node is made,
// and is the same on every launch of every executable graph made from its graph; its storage
// exists from the node's run until a free node frees it (in its graph, or in another), or
// cudaFree or cudaFreeAsync does, and an access outside that span fails as one past any
// allocation does. A free node frees an address an allocation node gave, once in a graph
// (cudaErrorInvalidValue otherwise). A graph with either node cannot be cloned, be a child,
// lose nodes or edges, or be instantiated while an executable graph of it exists; a launch whose
// allocations from its last launch are not yet freed is cudaErrorInvalidValue, unless it was
// instantiated with cudaGraphInstantiateFlagAutoFreeOnLaunch, which frees them first. On a
// capturing stream, cudaMallocAsync and cudaFreeAsync are recorded as these nodes.
struct cudaMemAllocNodeParams {
    cudaMemPoolProps poolProps;  // pinned memory of device 0, exported through no handle
    const cudaMemAccessDesc* accessDescs;
    std::size_t accessDescCount;
    std::size_t bytesize;
    void* dptr;  // out
};
enum cudaGraphMemAttributeType : int {
    cudaGraphMemAttrUsedMemCurrent = 0x0,
    cudaGraphMemAttrUsedMemHigh = 0x1,
    cudaGraphMemAttrReservedMemCurrent = 0x2,
    cudaGraphMemAttrReservedMemHigh = 0x3,
};
extern "C" cudaError_t cudaGraphAddMemAllocNode(cudaGraphNode_t* node, cudaGraph_t graph,
                                                const cudaGraphNode_t* dependencies, std::size_t count,
                                                cudaMemAllocNodeParams* parameters);
extern "C" cudaError_t cudaGraphMemAllocNodeGetParams(cudaGraphNode_t node, cudaMemAllocNodeParams* parameters);
extern "C" cudaError_t cudaGraphAddMemFreeNode(cudaGraphNode_t* node, cudaGraph_t graph,
                                               const cudaGraphNode_t* dependencies, std::size_t count,
                                               void* devicePointer);
// Writes the address the node frees to *(void**)devicePointer.
extern "C" cudaError_t cudaGraphMemFreeNodeGetParams(cudaGraphNode_t node, void* devicePointer);
// The device's bytes of graph allocations, each a 64-bit count: used (allocated now), reserved
// (those and the freed ones kept for the graphs' launches until cudaDeviceGraphMemTrim) and the
// highest of each, which alone may be set, to 0, starting it again from the count as it is.
extern "C" cudaError_t cudaDeviceGetGraphMemAttribute(int device, cudaGraphMemAttributeType attribute, void* value);
extern "C" cudaError_t cudaDeviceSetGraphMemAttribute(int device, cudaGraphMemAttributeType attribute, void* value);
extern "C" cudaError_t cudaDeviceGraphMemTrim(int device);

// A node of any offered type described by one record (CUDA 12.2's form): its type, and in the
// union the parameters of that type, as the type's own calls take them. Edge data other than the
// default is cudaErrorNotSupported; a copy node's flags must be 0. A child graph is cloned into
// its node, or, with cudaGraphChildGraphOwnershipMove, moved: the node then owns the graph, whose
// handle is the child's (one with memory nodes is cudaErrorNotSupported). External semaphore and
// conditional nodes are cudaErrorNotSupported.
struct cudaKernelNodeParamsV2 {
    void* func;
    dim3 gridDim;
    dim3 blockDim;
    unsigned int sharedMemBytes;
    void** kernelParams;
    void** extra;
};
struct cudaMemcpyNodeParams {
    int flags;
    int reserved[3];
    cudaMemcpy3DParms copyParams;
};
struct cudaMemsetParamsV2 {
    void* dst;
    std::size_t pitch;
    unsigned int value;
    unsigned int elementSize;
    std::size_t width;
    std::size_t height;
};
struct cudaHostNodeParamsV2 {
    cudaHostFn_t fn;
    void* userData;
};
enum cudaGraphChildGraphNodeOwnership : int {
    cudaGraphChildGraphOwnershipClone = 0,
    cudaGraphChildGraphOwnershipMove = 1,
};
struct cudaChildGraphNodeParams {
    cudaGraph_t graph;
    cudaGraphChildGraphNodeOwnership ownership;
};
struct cudaEventWaitNodeParams {
    cudaEvent_t event;
};
struct cudaEventRecordNodeParams {
    cudaEvent_t event;
};
struct cudaMemAllocNodeParamsV2 {
    cudaMemPoolProps poolProps;
    const cudaMemAccessDesc* accessDescs;
    std::size_t accessDescCount;
    std::size_t bytesize;
    void* dptr;  // out
};
struct cudaMemFreeNodeParams {
    void* dptr;
};
struct cudaGraphNodeParams {
    cudaGraphNodeType type;
    int reserved0[3];
    union {
        long long reserved1[29];
        cudaKernelNodeParamsV2 kernel;
        cudaMemcpyNodeParams memcpy;
        cudaMemsetParamsV2 memset;
        cudaHostNodeParamsV2 host;
        cudaChildGraphNodeParams graph;
        cudaEventWaitNodeParams eventWait;
        cudaEventRecordNodeParams eventRecord;
        cudaMemAllocNodeParamsV2 alloc;
        cudaMemFreeNodeParams free;
    };
    long long reserved2;
};
extern "C" cudaError_t cudaGraphAddNode(cudaGraphNode_t* node, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                        const cudaGraphEdgeData* edgeData, std::size_t count,
                                        cudaGraphNodeParams* parameters);
// The node keeps its type (parameters of another are cudaErrorInvalidValue); a child graph's and
// a memory node's parameters are fixed once it is made.
extern "C" cudaError_t cudaGraphNodeSetParams(cudaGraphNode_t node, cudaGraphNodeParams* parameters);
extern "C" cudaError_t cudaGraphExecNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node,
                                                  cudaGraphNodeParams* parameters);

// The queries: each fills at most *count entries of a non-null array (the rest null) and sets
// *count to the entries filled, or, with a null array, to the number there are.
extern "C" cudaError_t cudaGraphNodeGetType(cudaGraphNode_t node, cudaGraphNodeType* type);
extern "C" cudaError_t cudaGraphGetNodes(cudaGraph_t graph, cudaGraphNode_t* nodes, std::size_t* count);
extern "C" cudaError_t cudaGraphGetRootNodes(cudaGraph_t graph, cudaGraphNode_t* roots, std::size_t* count);
extern "C" cudaError_t cudaGraphGetEdges(cudaGraph_t graph, cudaGraphNode_t* from, cudaGraphNode_t* to,
                                         cudaGraphEdgeData* edgeData, std::size_t* count);
extern "C" cudaError_t cudaGraphNodeGetDependencies(cudaGraphNode_t node, cudaGraphNode_t* dependencies,
                                                    cudaGraphEdgeData* edgeData, std::size_t* count);
extern "C" cudaError_t cudaGraphNodeGetDependentNodes(cudaGraphNode_t node, cudaGraphNode_t* dependents,
                                                      cudaGraphEdgeData* edgeData, std::size_t* count);

// A description of the graph in Graphviz's DOT language, written to the file at path: a box a
// node with its type and parameters, an arrow an edge; the flags choose no more detail.
inline constexpr unsigned int cudaGraphDebugDotFlagsVerbose = 1 << 0;
extern "C" cudaError_t cudaGraphDebugDotPrint(cudaGraph_t graph, const char* path, unsigned int flags);

// Edges from[i] -> to[i]: to[i] runs after from[i]. An edge that exists already, or a node of
// another graph, is cudaErrorInvalidValue; edge data other than the default cudaErrorNotSupported.
extern "C" cudaError_t cudaGraphAddDependencies(cudaGraph_t graph, const cudaGraphNode_t* from,
                                                const cudaGraphNode_t* to, const cudaGraphEdgeData* edgeData,
                                                std::size_t count);
extern "C" cudaError_t cudaGraphRemoveDependencies(cudaGraph_t graph, const cudaGraphNode_t* from,
                                                   const cudaGraphNode_t* to, const cudaGraphEdgeData* edgeData,
                                                   std::size_t count);
// A node and its edges.
extern "C" cudaError_t cudaGraphDestroyNode(cudaGraphNode_t node);

// The executable graph: a copy of the graph as it is now, nodes in an order of their
// dependencies (a cycle is cudaErrorInvalidValue); later changes to the graph do not reach it.
extern "C" cudaError_t cudaGraphInstantiate(cudaGraphExec_t* exec, cudaGraph_t graph, unsigned long long flags = 0);
extern "C" cudaError_t cudaGraphInstantiateWithFlags(cudaGraphExec_t* exec, cudaGraph_t graph,
                                                     unsigned long long flags = 0);
extern "C" cudaError_t cudaGraphInstantiateWithParams(cudaGraphExec_t* exec, cudaGraph_t graph,
                                                      cudaGraphInstantiateParams* parameters);
extern "C" cudaError_t cudaGraphExecGetFlags(cudaGraphExec_t exec, unsigned long long* flags);
// Runs every node, in dependency order, as the work of stream; a destroyed executable graph is
// cudaErrorInvalidResourceHandle. A failed node ends the launch with its error, as a device fault does.
extern "C" cudaError_t cudaGraphLaunch(cudaGraphExec_t exec, cudaStream_t stream);
// The device's memory is the host's: nothing to upload, so the call is checked and does nothing.
extern "C" cudaError_t cudaGraphUpload(cudaGraphExec_t exec, cudaStream_t stream);
extern "C" cudaError_t cudaGraphExecDestroy(cudaGraphExec_t exec);

// A node of the executable graph, named by the node of the graph it was made from (or updated
// from), given new parameters of the same kind; the graph's node keeps its own.
extern "C" cudaError_t cudaGraphExecKernelNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node,
                                                        const cudaKernelNodeParams* parameters);
extern "C" cudaError_t cudaGraphExecMemcpyNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node,
                                                        const cudaMemcpy3DParms* parameters);
extern "C" cudaError_t cudaGraphExecMemcpyNodeSetParams1D(cudaGraphExec_t exec, cudaGraphNode_t node, void* destination,
                                                          const void* source, std::size_t bytes, cudaMemcpyKind kind);
extern "C" cudaError_t cudaGraphExecMemsetNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node,
                                                        const cudaMemsetParams* parameters);
extern "C" cudaError_t cudaGraphExecHostNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node,
                                                      const cudaHostNodeParams* parameters);
// The child must have the nodes of the one instantiated, in the same order, with the same edges.
extern "C" cudaError_t cudaGraphExecChildGraphNodeSetParams(cudaGraphExec_t exec, cudaGraphNode_t node,
                                                            cudaGraph_t child);
extern "C" cudaError_t cudaGraphExecEventRecordNodeSetEvent(cudaGraphExec_t exec, cudaGraphNode_t node,
                                                            cudaEvent_t event);
extern "C" cudaError_t cudaGraphExecEventWaitNodeSetEvent(cudaGraphExec_t exec, cudaGraphNode_t node,
                                                          cudaEvent_t event);
// A disabled kernel, copy or set node runs as an empty one, until enabled again.
extern "C" cudaError_t cudaGraphNodeSetEnabled(cudaGraphExec_t exec, cudaGraphNode_t node, unsigned int isEnabled);
extern "C" cudaError_t cudaGraphNodeGetEnabled(cudaGraphExec_t exec, cudaGraphNode_t node, unsigned int* isEnabled);

// Takes every node's parameters from graph, whose nodes must pair with the executable graph's
// in the order they were made, each of the same type with the same dependencies; otherwise
// cudaErrorGraphExecUpdateFailure, with the reason and the node in result, and nothing changed.
extern "C" cudaError_t cudaGraphExecUpdate(cudaGraphExec_t exec, cudaGraph_t graph,
                                           cudaGraphExecUpdateResultInfo* result);

namespace host_stand_in {
// A copy to or from a variable as a copy node keeps it; beyond the variable, cudaErrorInvalidValue.
cudaError_t SymbolCopy(void* symbol, std::size_t symbolSize, void* hostEnd, std::size_t bytes, std::size_t offset,
                       cudaMemcpyKind kind, bool toSymbol, cudaMemcpy3DParms& copy);
}  // namespace host_stand_in

// The copies to and from a __constant__ or __device__ variable, as the runtime's C++ forms take it.
template <typename T>
cudaError_t cudaGraphAddMemcpyNodeToSymbol(cudaGraphNode_t* node, cudaGraph_t graph,
                                           const cudaGraphNode_t* dependencies, std::size_t count, const T& symbol,
                                           const void* source, std::size_t bytes, std::size_t offset = 0,
                                           cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
    cudaMemcpy3DParms copy{};
    const cudaError_t refused = host_stand_in::SymbolCopy(const_cast<T*>(&symbol), sizeof(T), const_cast<void*>(source),
                                                          bytes, offset, kind, true, copy);
    return refused != cudaSuccess ? refused : cudaGraphAddMemcpyNode(node, graph, dependencies, count, &copy);
}
template <typename T>
cudaError_t cudaGraphAddMemcpyNodeFromSymbol(cudaGraphNode_t* node, cudaGraph_t graph,
                                             const cudaGraphNode_t* dependencies, std::size_t count, void* destination,
                                             const T& symbol, std::size_t bytes, std::size_t offset = 0,
                                             cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
    cudaMemcpy3DParms copy{};
    const cudaError_t refused =
        host_stand_in::SymbolCopy(const_cast<T*>(&symbol), sizeof(T), destination, bytes, offset, kind, false, copy);
    return refused != cudaSuccess ? refused : cudaGraphAddMemcpyNode(node, graph, dependencies, count, &copy);
}
template <typename T>
cudaError_t cudaGraphMemcpyNodeSetParamsToSymbol(cudaGraphNode_t node, const T& symbol, const void* source,
                                                 std::size_t bytes, std::size_t offset = 0,
                                                 cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
    cudaMemcpy3DParms copy{};
    const cudaError_t refused = host_stand_in::SymbolCopy(const_cast<T*>(&symbol), sizeof(T), const_cast<void*>(source),
                                                          bytes, offset, kind, true, copy);
    return refused != cudaSuccess ? refused : cudaGraphMemcpyNodeSetParams(node, &copy);
}
template <typename T>
cudaError_t cudaGraphMemcpyNodeSetParamsFromSymbol(cudaGraphNode_t node, void* destination, const T& symbol,
                                                   std::size_t bytes, std::size_t offset = 0,
                                                   cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
    cudaMemcpy3DParms copy{};
    const cudaError_t refused =
        host_stand_in::SymbolCopy(const_cast<T*>(&symbol), sizeof(T), destination, bytes, offset, kind, false, copy);
    return refused != cudaSuccess ? refused : cudaGraphMemcpyNodeSetParams(node, &copy);
}
template <typename T>
cudaError_t cudaGraphExecMemcpyNodeSetParamsToSymbol(cudaGraphExec_t exec, cudaGraphNode_t node, const T& symbol,
                                                     const void* source, std::size_t bytes, std::size_t offset = 0,
                                                     cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
    cudaMemcpy3DParms copy{};
    const cudaError_t refused = host_stand_in::SymbolCopy(const_cast<T*>(&symbol), sizeof(T), const_cast<void*>(source),
                                                          bytes, offset, kind, true, copy);
    return refused != cudaSuccess ? refused : cudaGraphExecMemcpyNodeSetParams(exec, node, &copy);
}
template <typename T>
cudaError_t cudaGraphExecMemcpyNodeSetParamsFromSymbol(cudaGraphExec_t exec, cudaGraphNode_t node, void* destination,
                                                       const T& symbol, std::size_t bytes, std::size_t offset = 0,
                                                       cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
    cudaMemcpy3DParms copy{};
    const cudaError_t refused =
        host_stand_in::SymbolCopy(const_cast<T*>(&symbol), sizeof(T), destination, bytes, offset, kind, false, copy);
    return refused != cudaSuccess ? refused : cudaGraphExecMemcpyNodeSetParams(exec, node, &copy);
}
