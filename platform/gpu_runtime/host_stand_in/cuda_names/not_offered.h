// What the host stand-in does not offer, declared so that a kernel file that uses it stops at one
// message naming it rather than at an undeclared name or the toolkit's header: every name that
// cuda_names.def refuses. Private: reached through
// platform/gpu_runtime/host_stand_in/host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/cuda_names/not_offered.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {
// False, but only once a use names the template's arguments: the message comes at the use.
template <typename...>
inline constexpr bool NOT_OFFERED = false;
}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-macro-parentheses,bugprone-reserved-identifier)

// A refused name's message, said where the name is used: a refused function's return type, and a
// refused value's conversion, instantiate this check during the call's own overload resolution,
// so the message comes before any error the use brings on (a function's body would be
// instantiated only at the end of the file, after them).
#define OSTREL_REFUSAL(name, what)                                                                               \
    struct OstrelRefusal_##name {                                                                                \
        template <typename T, typename... Args>                                                                  \
        struct Of {                                                                                              \
            static_assert(::host_stand_in::NOT_OFFERED<T, Args...>,                                              \
                          #name ": the host stand-in, which runs device code on the CPU, does not offer " what); \
            using type = T;                                                                                      \
        };                                                                                                       \
    };

// A function: any arguments, and the result the call asks for (tex2D<float>), or none.
#define OSTREL_REFUSED_FUNCTION(name, what)        \
    OSTREL_REFUSAL(name, what)                     \
    template <typename T = void, typename... Args> \
    typename OstrelRefusal_##name::template Of<T, Args...>::type name(Args&&...);

// A value: it may be named, passed on or stored; converted to a number, it is refused.
#define OSTREL_REFUSED_VALUE(name, what)                                                      \
    OSTREL_REFUSAL(name, what)                                                                \
    struct OstrelRefusedValue_##name {                                                        \
        template <typename T, typename = typename OstrelRefusal_##name::template Of<T>::type> \
        constexpr operator T() const {                                                        \
            return T();                                                                       \
        }                                                                                     \
    };                                                                                        \
    inline constexpr OstrelRefusedValue_##name name{};

// The rows of cuda_names.def, each as its group and status say.
#define OSTREL_NOTHING(name, what)
#define OSTREL_DECLARED_ENUM(name, what) enum name : int {};
#define OSTREL_CG_REFUSED_FUNCTION(name, what) \
    namespace cooperative_groups {             \
    OSTREL_REFUSED_FUNCTION(name, what)        \
    }
#define OSTREL_CG_DECLARED_TYPE(name, what) \
    namespace cooperative_groups {          \
    struct name {};                         \
    }
#define OSTREL_CUDA_NAME_runtime_REFUSED OSTREL_REFUSED_FUNCTION
#define OSTREL_CUDA_NAME_math_REFUSED OSTREL_REFUSED_FUNCTION
#define OSTREL_CUDA_NAME_device_REFUSED OSTREL_REFUSED_FUNCTION
#define OSTREL_CUDA_NAME_intrinsic_REFUSED OSTREL_REFUSED_FUNCTION
#define OSTREL_CUDA_NAME_atomic_REFUSED OSTREL_REFUSED_FUNCTION
#define OSTREL_CUDA_NAME_error_REFUSED OSTREL_REFUSED_VALUE
#define OSTREL_CUDA_NAME_enum_REFUSED OSTREL_REFUSED_VALUE
#define OSTREL_CUDA_NAME_enum_type_DECLARED OSTREL_DECLARED_ENUM
#define OSTREL_CUDA_NAME_cooperative_groups_REFUSED OSTREL_CG_REFUSED_FUNCTION
#define OSTREL_CUDA_NAME_cooperative_groups_DECLARED OSTREL_CG_DECLARED_TYPE
#define OSTREL_CUDA_NAME_runtime_OFFERED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_math_OFFERED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_device_OFFERED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_intrinsic_OFFERED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_atomic_OFFERED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_error_OFFERED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_enum_OFFERED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_enum_type_OFFERED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_cooperative_groups_OFFERED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_header_OFFERED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_header_REFUSED OSTREL_NOTHING
#define OSTREL_CUDA_NAME_math_INTERNAL OSTREL_NOTHING
#define OSTREL_CUDA_NAME_device_INTERNAL OSTREL_NOTHING
#define OSTREL_CUDA_NAME_intrinsic_INTERNAL OSTREL_NOTHING
// (Left out only by the table's test, which makes sure that what the table refuses is declared
// nowhere else.)
#if !defined(OSTREL_CUDA_NAMES_WITHOUT_REFUSALS)
#define CUDA_NAME(group, name, status, what) OSTREL_CUDA_NAME_##group##_##status(name, what)
#include "platform/gpu_runtime/host_stand_in/cuda_names/cuda_names.def"
#undef CUDA_NAME
#endif

// NOLINTEND(bugprone-macro-parentheses,bugprone-reserved-identifier)
