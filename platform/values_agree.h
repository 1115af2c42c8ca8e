// The per-element rule of the comparison, shared by the comparison and its diagnosis.
#pragma once

#include <cmath>

// Equal values agree (so do equal infinities), as do values within the tolerance and two NaNs.
// The difference is taken in double, where it cannot round across the tolerance.
inline bool ValuesAgree(float reference, float value, float tolerance) {
    if (reference == value) return true;
    if (std::isnan(reference) && std::isnan(value)) return true;
    return std::fabs(static_cast<double>(reference) - static_cast<double>(value)) <=
           static_cast<double>(tolerance);
}
