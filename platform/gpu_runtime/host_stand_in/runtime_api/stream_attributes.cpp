// A stream's attributes on the host stand-in: checked, kept with the stream, read back, copied.
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;
using host_stand_in::Stream;

host_stand_in::StreamsAndEvents& Handles() { return host_stand_in::RuntimeState::Shared().Handles(); }

}  // namespace

cudaError_t cudaStreamSetAttribute(cudaStream_t stream, cudaLaunchAttributeID attribute,
                                   const cudaLaunchAttributeValue* value) {
    Stream found{};
    if (value == nullptr) return RecordError(cudaErrorInvalidValue);
    if (!Handles().Find(stream, found)) return RecordError(cudaErrorInvalidResourceHandle);
    host_stand_in::StreamAttributes& kept = found.attributes;
    switch (attribute) {
        case cudaLaunchAttributeAccessPolicyWindow: kept.accessPolicyWindow = value->accessPolicyWindow; break;
        case cudaLaunchAttributeSynchronizationPolicy: kept.syncPolicy = value->syncPolicy; break;
        case cudaLaunchAttributeMemSyncDomainMap: kept.memSyncDomainMap = value->memSyncDomainMap; break;
        case cudaLaunchAttributeMemSyncDomain: kept.memSyncDomain = value->memSyncDomain; break;
        case cudaLaunchAttributePriority: break;             // taken as the nearest end of 0 to 0
        default: return RecordError(cudaErrorInvalidValue);  // a launch's alone
    }
    if (const cudaError_t refused = host_stand_in::CheckLaunchAttribute(cudaLaunchAttribute{attribute, *value});
        refused != cudaSuccess) {
        return RecordError(refused);
    }
    return Handles().SetAttributes(stream, kept) ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaStreamGetAttribute(cudaStream_t stream, cudaLaunchAttributeID attribute,
                                   cudaLaunchAttributeValue* value) {
    Stream found{};
    if (value == nullptr) return RecordError(cudaErrorInvalidValue);
    if (!Handles().Find(stream, found)) return RecordError(cudaErrorInvalidResourceHandle);
    const host_stand_in::StreamAttributes& kept = found.attributes;
    switch (attribute) {
        case cudaLaunchAttributeAccessPolicyWindow: value->accessPolicyWindow = kept.accessPolicyWindow; break;
        case cudaLaunchAttributeSynchronizationPolicy: value->syncPolicy = kept.syncPolicy; break;
        case cudaLaunchAttributeMemSyncDomainMap: value->memSyncDomainMap = kept.memSyncDomainMap; break;
        case cudaLaunchAttributeMemSyncDomain: value->memSyncDomain = kept.memSyncDomain; break;
        case cudaLaunchAttributePriority: value->priority = found.priority; break;
        default: return RecordError(cudaErrorInvalidValue);
    }
    return cudaSuccess;
}

cudaError_t cudaStreamCopyAttributes(cudaStream_t destination, cudaStream_t source) {
    Stream from{}, to{};
    if (!Handles().Find(source, from) || !Handles().Find(destination, to))
        return RecordError(cudaErrorInvalidResourceHandle);
    return Handles().SetAttributes(destination, from.attributes) ? cudaSuccess
                                                                 : RecordError(cudaErrorInvalidResourceHandle);
}
