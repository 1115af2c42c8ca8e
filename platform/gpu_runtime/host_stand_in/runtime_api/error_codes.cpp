// The runtime's name and message of each error code, from the one list of error_codes.h.
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {
constexpr const char* UNRECOGNIZED = "unrecognized error code";
}  // namespace

const char* cudaGetErrorString(cudaError_t error) {
    switch (error) {
#define OSTREL_ERROR_MESSAGE(name, value, message) \
    case name: return message;
        OSTREL_ERROR_CODES(OSTREL_ERROR_MESSAGE)
#undef OSTREL_ERROR_MESSAGE
    }
    return UNRECOGNIZED;
}

const char* cudaGetErrorName(cudaError_t error) {
    switch (error) {
#define OSTREL_ERROR_NAME(name, value, message) \
    case name: return #name;
        OSTREL_ERROR_CODES(OSTREL_ERROR_NAME)
#undef OSTREL_ERROR_NAME
    }
    return UNRECOGNIZED;
}
