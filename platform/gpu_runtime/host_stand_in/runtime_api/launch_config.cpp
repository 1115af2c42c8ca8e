// Launches configured by a record on the host stand-in: its attributes checked, and what each
// makes of the launch.
#include "platform/gpu_runtime/host_stand_in/runtime_api/launch_config.h"

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace host_stand_in {
namespace {

bool OneBlock(unsigned int x, unsigned int y, unsigned int z) { return x <= 1 && y <= 1 && z <= 1; }

// An event the launch records as it ends: one the runtime made (a query says so), its flags 0.
cudaError_t CheckEvent(cudaEvent_t event, int flags) {
    if (event == nullptr || flags != 0) return cudaErrorInvalidValue;
    const cudaError_t queried = cudaEventQuery(event);
    return queried == cudaErrorNotReady ? cudaSuccess : queried;
}

// Whether an attribute's value is one the runtime takes, and what it makes of the launch. A
// GPU's caches, schedule, memory domains and priorities have nothing to steer here.
cudaError_t Apply(const cudaLaunchAttribute& attribute, ConfiguredLaunch& launch) {
    const cudaLaunchAttributeValue& value = attribute.val;
    switch (attribute.id) {
        case cudaLaunchAttributeIgnore: return cudaSuccess;
        case cudaLaunchAttributeCooperative:
            launch.configuration.cooperative = value.cooperative != 0;
            return cudaSuccess;
        case cudaLaunchAttributeAccessPolicyWindow: {
            const cudaAccessPolicyWindow& window = value.accessPolicyWindow;
            const auto property = [](cudaAccessProperty p) {
                return p >= cudaAccessPropertyNormal && p <= cudaAccessPropertyPersisting;
            };
            return window.hitRatio >= 0.0f && window.hitRatio <= 1.0f && property(window.hitProp) &&
                           property(window.missProp)
                       ? cudaSuccess
                       : cudaErrorInvalidValue;
        }
        case cudaLaunchAttributeSynchronizationPolicy:
            return value.syncPolicy >= cudaSyncPolicyAuto && value.syncPolicy <= cudaSyncPolicyBlockingSync
                       ? cudaSuccess
                       : cudaErrorInvalidValue;
        case cudaLaunchAttributeClusterDimension:
            return OneBlock(value.clusterDim.x, value.clusterDim.y, value.clusterDim.z) ? cudaSuccess
                                                                                        : cudaErrorNotSupported;
        case cudaLaunchAttributePreferredClusterDimension:
            return OneBlock(value.preferredClusterDim.x, value.preferredClusterDim.y, value.preferredClusterDim.z)
                       ? cudaSuccess
                       : cudaErrorNotSupported;
        case cudaLaunchAttributeClusterSchedulingPolicyPreference:
            return value.clusterSchedulingPolicyPreference >= cudaClusterSchedulingPolicyDefault &&
                           value.clusterSchedulingPolicyPreference <= cudaClusterSchedulingPolicyLoadBalancing
                       ? cudaSuccess
                       : cudaErrorInvalidValue;
        // A priority is taken as the nearest end of 0 to 0.
        case cudaLaunchAttributeProgrammaticStreamSerialization:
        case cudaLaunchAttributePriority:
        case cudaLaunchAttributeMemSyncDomainMap: return cudaSuccess;
        case cudaLaunchAttributeMemSyncDomain:
            return value.memSyncDomain == cudaLaunchMemSyncDomainDefault ||
                           value.memSyncDomain == cudaLaunchMemSyncDomainRemote
                       ? cudaSuccess
                       : cudaErrorInvalidValue;
        case cudaLaunchAttributePreferredSharedMemoryCarveout:
            return value.sharedMemCarveout <= 100 || value.sharedMemCarveout == unsigned(-1) ? cudaSuccess
                                                                                             : cudaErrorInvalidValue;
        // Every block has triggered once the launch has ended, which is when the event is recorded.
        case cudaLaunchAttributeProgrammaticEvent:
            launch.events[0] = value.programmaticEvent.event;
            return CheckEvent(value.programmaticEvent.event, value.programmaticEvent.flags);
        case cudaLaunchAttributeLaunchCompletionEvent:
            launch.events[1] = value.launchCompletionEvent.event;
            return CheckEvent(value.launchCompletionEvent.event, value.launchCompletionEvent.flags);
        case cudaLaunchAttributeDeviceUpdatableKernelNode: return cudaErrorInvalidValue;  // graphs' alone
    }
    return cudaErrorInvalidValue;
}

}  // namespace

cudaError_t CheckLaunchAttribute(const cudaLaunchAttribute& attribute) {
    ConfiguredLaunch unused{};
    return Apply(attribute, unused);
}

cudaError_t ConfigurationOf(const cudaLaunchConfig_t* config, ConfiguredLaunch& launch) {
    if (config == nullptr || (config->numAttrs > 0 && config->attrs == nullptr)) {
        return RecordError(cudaErrorInvalidValue);
    }
    launch.configuration =
        LaunchConfiguration{config->gridDim, config->blockDim, config->dynamicSmemBytes, config->stream};
    for (unsigned int k = 0; k < config->numAttrs; ++k) {
        if (const cudaError_t refused = Apply(config->attrs[k], launch); refused != cudaSuccess) {
            return RecordError(refused);
        }
    }
    return cudaSuccess;
}

cudaError_t FinishConfiguredLaunch(const ConfiguredLaunch& launch, cudaError_t launched) {
    if (launched != cudaSuccess) return launched;
    for (const cudaEvent_t event : launch.events) {
        if (event != nullptr) cudaEventRecord(event, launch.configuration.stream);
    }
    return cudaSuccess;
}

}  // namespace host_stand_in

cudaError_t cudaLaunchKernelExC(const cudaLaunchConfig_t* config, const void* kernel, void** args) {
    host_stand_in::ConfiguredLaunch launch;
    if (const cudaError_t refused = host_stand_in::ConfigurationOf(config, launch); refused != cudaSuccess) {
        return refused;
    }
    return host_stand_in::FinishConfiguredLaunch(launch,
                                                 host_stand_in::LaunchKnownKernel(launch.configuration, kernel, args));
}
