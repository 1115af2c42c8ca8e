// The comparison of a result with its reference: the rule by which two elements agree, and,
// when they do not all agree, the summary of where and by how much; and the utility library's
// cutComparefe, which applies the same rule.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

// Equal values agree (so do equal infinities), as do values within the tolerance and two NaNs.
// The difference is taken in double, where it cannot round across the tolerance.
inline bool ValuesAgree(float reference, float value, float tolerance) {
    if (reference == value) return true;
    if (std::isnan(reference) && std::isnan(value)) return true;
    return std::fabs(static_cast<double>(reference) - static_cast<double>(value)) <= static_cast<double>(tolerance);
}

// ValuesAgree's rule negated, with & for ||: no branch, so that loops over many elements run
// as vector compares (equal and unequal neighbours come in no pattern a branch could learn).
inline bool ValuesDiffer(float reference, float value, float tolerance) {
    const auto bothNan = static_cast<unsigned>(std::isnan(reference)) & static_cast<unsigned>(std::isnan(value));
    const bool near =
        std::fabs(static_cast<double>(reference) - static_cast<double>(value)) <= static_cast<double>(tolerance);
    return (static_cast<unsigned>(reference != value) & (bothNan ^ 1u) & static_cast<unsigned>(!near)) != 0;
}

struct MismatchSummary {
    // Mismatches listed from the first: enough to show a pattern's start, few enough to read.
    static constexpr std::size_t SHOWN = 8;

    uint64_t count = 0;       // elements that do not agree within the tolerance
    uint64_t worstIndex = 0;  // the one furthest from its reference (a NaN counts as furthest)
    // The furthest of those whose difference is a number, when there is one: beside a NaN worst,
    // the finite wrong values say more about the fault.
    bool anyFinite = false;
    uint64_t worstFiniteIndex = 0;
    std::array<uint64_t, SHOWN> first{};  // the first min(count, SHOWN), in order
    uint64_t lastIndex = 0;
    uint64_t nanWhereFinite = 0;  // a NaN in the result where the reference is a number
};

class MismatchLayout;

// One pass over the elements: the count and the worst one, and where the mismatches lie in the
// matrix the layout was made for.
MismatchSummary SummariseMismatches(const float* reference, const float* result, float tolerance,
                                    MismatchLayout& layout);

// One line: the count, and the worst element's row, column, device value and reference value.
std::string DescribeMismatches(const MismatchSummary& summary, const float* reference, const float* result,
                               uint64_t total, uint32_t width, float tolerance);

// A bounded list, a line each, ending in a newline: the first mismatches (up to SHOWN) and the
// last, and the worst finite one when the worst is not finite, each with its row, column,
// device value, reference value and their difference. Empty when nothing differs.
std::string DescribeMismatchValues(const MismatchSummary& summary, const float* reference, const float* result,
                                   uint32_t width);

// 1 when every element agrees (see ValuesAgree), also for 0 elements; else 0.
int cutComparefe(const float* reference, const float* data, unsigned int count, float epsilon);
