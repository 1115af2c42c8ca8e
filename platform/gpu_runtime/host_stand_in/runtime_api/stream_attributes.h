// A stream's attributes under the runtime's names: cudaStreamSetAttribute, cudaStreamGetAttribute
// and cudaStreamCopyAttributes, over the launch attributes a stream takes. Checked as a GPU
// checks them and kept, they steer nothing on a CPU. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/stream_attributes.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/runtime_api/launch_config.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

// NOLINTBEGIN(cppcoreguidelines-macro-usage): the runtime's own spellings, macros there too
#define cudaStreamAttrID cudaLaunchAttributeID
#define cudaStreamAttrValue cudaLaunchAttributeValue
#define cudaStreamAttributeAccessPolicyWindow cudaLaunchAttributeAccessPolicyWindow
#define cudaStreamAttributeSynchronizationPolicy cudaLaunchAttributeSynchronizationPolicy
#define cudaStreamAttributeMemSyncDomainMap cudaLaunchAttributeMemSyncDomainMap
#define cudaStreamAttributeMemSyncDomain cudaLaunchAttributeMemSyncDomain
#define cudaStreamAttributePriority cudaLaunchAttributePriority
// NOLINTEND(cppcoreguidelines-macro-usage)

// The access policy window, synchronisation policy, memory domain and its map, and the priority
// (0, the device's whole range); another launch attribute is cudaErrorInvalidValue, as is a
// value out of its range; an unknown stream cudaErrorInvalidResourceHandle.
extern "C" cudaError_t cudaStreamSetAttribute(cudaStream_t stream, cudaLaunchAttributeID attribute,
                                              const cudaLaunchAttributeValue* value);
extern "C" cudaError_t cudaStreamGetAttribute(cudaStream_t stream, cudaLaunchAttributeID attribute,
                                              cudaLaunchAttributeValue* value);
extern "C" cudaError_t cudaStreamCopyAttributes(cudaStream_t destination, cudaStream_t source);
