// <math_constants.h> in the host build: CUDA's named constants, each the float (_F) or double
// nearest to the value its name says.
#pragma once

#include <numbers>

#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

// NOLINTBEGIN(cppcoreguidelines-macro-usage): the runtime's names are macros
#define CUDART_INF_F __builtin_huge_valf()
#define CUDART_NAN_F __builtin_nanf("")
#define CUDART_MIN_DENORM_F __FLT_DENORM_MIN__
#define CUDART_MAX_NORMAL_F __FLT_MAX__
#define CUDART_NEG_ZERO_F (-0.0f)
#define CUDART_ZERO_F 0.0f
#define CUDART_ONE_F 1.0f
#define CUDART_SQRT_HALF_F (::std::numbers::sqrt2_v<float> / 2.0f)
#define CUDART_SQRT_TWO_F ::std::numbers::sqrt2_v<float>
#define CUDART_THIRD_F (1.0f / 3.0f)
#define CUDART_PIO4_F (::std::numbers::pi_v<float> / 4.0f)
#define CUDART_PIO2_F (::std::numbers::pi_v<float> / 2.0f)
#define CUDART_3PIO4_F static_cast<float>(3.0 * ::std::numbers::pi / 4.0)
#define CUDART_2_OVER_PI_F static_cast<float>(2.0 / ::std::numbers::pi)
#define CUDART_PI_F ::std::numbers::pi_v<float>
#define CUDART_L2E_F ::std::numbers::log2e_v<float>
#define CUDART_L2T_F static_cast<float>(::std::numbers::ln10 / ::std::numbers::ln2)
#define CUDART_LG2_F static_cast<float>(::std::numbers::ln2 / ::std::numbers::ln10)
#define CUDART_LGE_F ::std::numbers::log10e_v<float>
#define CUDART_LN2_F ::std::numbers::ln2_v<float>
#define CUDART_LNT_F ::std::numbers::ln10_v<float>
#define CUDART_TWO_TO_23_F 8388608.0f
#define CUDART_TWO_TO_24_F 16777216.0f
#define CUDART_TWO_TO_31_F 2147483648.0f
#define CUDART_TWO_TO_32_F 4294967296.0f

#define CUDART_INF __builtin_huge_val()
#define CUDART_NAN __builtin_nan("")
#define CUDART_MIN_DENORM __DBL_DENORM_MIN__
#define CUDART_NEG_ZERO (-0.0)
#define CUDART_ZERO 0.0
#define CUDART_ONE 1.0
#define CUDART_SQRT_HALF (::std::numbers::sqrt2 / 2.0)
#define CUDART_SQRT_TWO ::std::numbers::sqrt2
#define CUDART_THIRD (1.0 / 3.0)
#define CUDART_TWOTHIRD (2.0 / 3.0)
#define CUDART_PIO4 (::std::numbers::pi / 4.0)
#define CUDART_PIO2 (::std::numbers::pi / 2.0)
#define CUDART_3PIO4 (3.0 * ::std::numbers::pi / 4.0)
#define CUDART_2_OVER_PI (2.0 / ::std::numbers::pi)
#define CUDART_PI ::std::numbers::pi
#define CUDART_2PI (2.0 * ::std::numbers::pi)
#define CUDART_SQRT_PI ::std::numbers::sqrt_pi_v<double>
#define CUDART_SQRT_2PI (::std::numbers::sqrt2 * ::std::numbers::sqrt_pi_v<double>)
#define CUDART_SQRT_PIO2 (::std::numbers::sqrt_pi_v<double> / ::std::numbers::sqrt2)
#define CUDART_L2E ::std::numbers::log2e
#define CUDART_L2T (::std::numbers::ln10 / ::std::numbers::ln2)
#define CUDART_LG2 (::std::numbers::ln2 / ::std::numbers::ln10)
#define CUDART_LGE ::std::numbers::log10e
#define CUDART_LN2 ::std::numbers::ln2
#define CUDART_LNT ::std::numbers::ln10
// NOLINTEND(cppcoreguidelines-macro-usage)
