// Launches configured by a record, under the runtime's names: cudaLaunchKernelEx with the
// kernel's own arguments, cudaLaunchKernelExC with their addresses, and the launch attributes a
// cudaLaunchConfig_t lists. The cooperative attribute makes the launch cooperative; the others
// are checked as the runtime checks them and, where they only steer a GPU's caches, scheduling
// or streams, change nothing on one CPU device; clusters of more than one block are refused.
// Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/launch_config.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <utility>

#include "platform/gpu_runtime/host_stand_in/runtime_api/kernel_launch.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/streams_events.h"

enum cudaAccessProperty : int {
    cudaAccessPropertyNormal = 0,
    cudaAccessPropertyStreaming = 1,
    cudaAccessPropertyPersisting = 2,
};

struct cudaAccessPolicyWindow {
    void* base_ptr;
    std::size_t num_bytes;
    float hitRatio;
    cudaAccessProperty hitProp;
    cudaAccessProperty missProp;
};

enum cudaSynchronizationPolicy : int {
    cudaSyncPolicyAuto = 1,
    cudaSyncPolicySpin = 2,
    cudaSyncPolicyYield = 3,
    cudaSyncPolicyBlockingSync = 4,
};

enum cudaClusterSchedulingPolicy : int {
    cudaClusterSchedulingPolicyDefault = 0,
    cudaClusterSchedulingPolicySpread = 1,
    cudaClusterSchedulingPolicyLoadBalancing = 2,
};

enum cudaLaunchMemSyncDomain : int {
    cudaLaunchMemSyncDomainDefault = 0,
    cudaLaunchMemSyncDomainRemote = 1,
};

struct cudaLaunchMemSyncDomainMap {
    unsigned char default_;
    unsigned char remote;
};

enum cudaLaunchAttributeID : int {
    cudaLaunchAttributeIgnore = 0,
    cudaLaunchAttributeAccessPolicyWindow = 1,
    cudaLaunchAttributeCooperative = 2,
    cudaLaunchAttributeSynchronizationPolicy = 3,
    cudaLaunchAttributeClusterDimension = 4,
    cudaLaunchAttributeClusterSchedulingPolicyPreference = 5,
    cudaLaunchAttributeProgrammaticStreamSerialization = 6,
    cudaLaunchAttributeProgrammaticEvent = 7,
    cudaLaunchAttributePriority = 8,
    cudaLaunchAttributeMemSyncDomainMap = 9,
    cudaLaunchAttributeMemSyncDomain = 10,
    cudaLaunchAttributePreferredClusterDimension = 11,
    cudaLaunchAttributeLaunchCompletionEvent = 12,
    cudaLaunchAttributeDeviceUpdatableKernelNode = 13,
    cudaLaunchAttributePreferredSharedMemoryCarveout = 14,
};

union cudaLaunchAttributeValue {
    char pad[64];
    cudaAccessPolicyWindow accessPolicyWindow;
    int cooperative;
    cudaSynchronizationPolicy syncPolicy;
    struct {
        unsigned int x, y, z;
    } clusterDim;
    cudaClusterSchedulingPolicy clusterSchedulingPolicyPreference;
    int programmaticStreamSerializationAllowed;
    struct {
        cudaEvent_t event;
        int flags;
        int triggerAtBlockStart;
    } programmaticEvent;
    int priority;
    cudaLaunchMemSyncDomainMap memSyncDomainMap;
    cudaLaunchMemSyncDomain memSyncDomain;
    struct {
        unsigned int x, y, z;
    } preferredClusterDim;
    struct {
        cudaEvent_t event;
        int flags;
    } launchCompletionEvent;
    unsigned int sharedMemCarveout;
};

struct cudaLaunchAttribute {
    cudaLaunchAttributeID id;
    cudaLaunchAttributeValue val;
};

struct cudaLaunchConfig_t {
    dim3 gridDim;
    dim3 blockDim;
    std::size_t dynamicSmemBytes;
    cudaStream_t stream;
    cudaLaunchAttribute* attrs;
    unsigned int numAttrs;
};

namespace host_stand_in {

// A launch as a record describes it, with the events it records as it ends.
struct ConfiguredLaunch {
    LaunchConfiguration configuration;
    cudaEvent_t events[2] = {};
};

// The launch a record describes, its attributes checked: cudaErrorInvalidValue for an attribute
// the runtime does not know or a value out of its range, cudaErrorNotSupported for a cluster of
// more than one block (compute capability 7.5 has none). Records a refusal as the last error.
cudaError_t ConfigurationOf(const cudaLaunchConfig_t* config, ConfiguredLaunch& launch);
// Whether one attribute's value is one the runtime takes (a stream's attributes are launch
// attributes too); records nothing.
cudaError_t CheckLaunchAttribute(const cudaLaunchAttribute& attribute);

// After the launch: its events recorded, once it has succeeded; its error.
cudaError_t FinishConfiguredLaunch(const ConfiguredLaunch& launch, cudaError_t launched);

}  // namespace host_stand_in

// An untyped address the stand-in has not seen as a kernel is cudaErrorInvalidDeviceFunction.
extern "C" cudaError_t cudaLaunchKernelExC(const cudaLaunchConfig_t* config, const void* kernel, void** args);

template <typename... Params, typename... Args>
cudaError_t cudaLaunchKernelEx(const cudaLaunchConfig_t* config, void (*kernel)(Params...), Args&&... args) {
    static_assert(sizeof...(Params) == sizeof...(Args),
                  "a kernel launch passes as many arguments as the kernel has parameters");
    host_stand_in::ConfiguredLaunch launch;
    if (const cudaError_t refused = host_stand_in::ConfigurationOf(config, launch); refused != cudaSuccess) {
        return refused;
    }
    host_stand_in::RegisterKernel(kernel);
    return host_stand_in::FinishConfiguredLaunch(
        launch, host_stand_in::LaunchThrough(launch.configuration, kernel, std::forward<Args>(args)...));
}
