// The diagnosis of a failed comparison: how many elements differ, and the worst of them.
#pragma once

#include <cstdint>
#include <string>

struct MismatchSummary {
    uint64_t count = 0;       // elements that do not agree within the tolerance
    uint64_t worstIndex = 0;  // the one furthest from its reference (a NaN counts as furthest)
};

MismatchSummary SummariseMismatches(const float* reference, const float* result, uint64_t count, float tolerance);

// One line: the count, and the worst element's row, column, device value and reference value.
std::string DescribeMismatches(const MismatchSummary& summary, const float* reference, const float* result,
                               uint64_t total, uint32_t width, float tolerance);
