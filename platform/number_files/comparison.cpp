// The comparison of a result with its reference, and the diagnosis of a failed one.
#include "platform/number_files/comparison.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "platform/number_files/float_text.h"
#include "platform/number_files/mismatch_layout.h"
#include "platform/support/vector_targets.h"
#include "platform/support/worker_pool.h"

namespace {

constexpr uint64_t COMPARE_PIECE = uint64_t{1} << 16;

double Distance(float reference, float result) {
    const double distance = std::fabs(double(reference) - double(result));
    return std::isnan(distance) ? std::numeric_limits<double>::infinity() : distance;
}

std::string Text(float value) {
    char text[MAX_FLOAT_TEXT];
    return std::string(text, FormatFloat(text, value));
}

// Whether all of [begin, end) agree, looked at a block at a time: a block's elements are
// compared all together, and a disagreement ends the search at the block's end.
OSTREL_VECTOR_TARGETS bool RangeAgrees(const float* reference, const float* data, uint64_t begin, uint64_t end,
                                       float epsilon) {
    constexpr uint64_t BLOCK = 256;
    for (uint64_t first = begin; first < end; first += BLOCK) {
        const uint64_t last = std::min(end, first + BLOCK);
        unsigned differ = 0;
        for (uint64_t i = first; i < last; ++i)
            differ |= static_cast<unsigned>(ValuesDiffer(reference[i], data[i], epsilon));
        if (differ != 0) return false;
    }
    return true;
}

}  // namespace

int cutComparefe(const float* reference, const float* data, unsigned int count, float epsilon) {
    // Large comparisons are split among the worker pool's threads; a piece stops at the block of
    // its first disagreement, and the others soon after.
    std::atomic<bool> agree{true};
    WorkerPool::Shared().ParallelForRanges(count, COMPARE_PIECE, [&](uint64_t begin, uint64_t end) {
        if (agree.load(std::memory_order_relaxed) && !RangeAgrees(reference, data, begin, end, epsilon))
            agree.store(false, std::memory_order_relaxed);
    });
    return agree.load() ? 1 : 0;
}

MismatchSummary SummariseMismatches(const float* reference, const float* result, float tolerance,
                                    MismatchLayout& layout) {
    // What one part's mismatches give, seen in order: the survey classifies each mismatch once,
    // row by row.
    struct Findings {
        double worst = -1.0;  // below any distance, so the first mismatch is the worst so far
        uint64_t worstIndex = 0;
        double worstFinite = -1.0;
        uint64_t worstFiniteIndex = 0;
        std::array<uint64_t, MismatchSummary::SHOWN> first{};
        std::size_t firstCount = 0;
        uint64_t last = 0;
        uint64_t nanWhereFinite = 0;
    };
    const auto differs = [&](uint64_t i) { return ValuesDiffer(reference[i], result[i], tolerance); };
    const auto survey = [&](MismatchLayout& part, Findings& found) {
        part.Survey(differs, [&](uint64_t i) {
            const double distance = Distance(reference[i], result[i]);
            if (distance > found.worst) {
                found.worst = distance;
                found.worstIndex = i;
            }
            if (std::isfinite(distance) && distance > found.worstFinite) {
                found.worstFinite = distance;
                found.worstFiniteIndex = i;
            }
            if (found.firstCount < found.first.size()) found.first[found.firstCount++] = i;
            found.last = i;
            const bool expectedNumber = std::isfinite(reference[i]);
            if (expectedNumber && std::isnan(result[i])) ++found.nanWhereFinite;
            return std::isfinite(result[i]) || !expectedNumber ? Mismatch::FINITE : Mismatch::NON_FINITE;
        });
    };

    // The parts on the worker pool, merged in order, so that the worst is the first of the
    // furthest, as one pass in order finds it.
    const uint64_t partCount = layout.PartCount();
    std::vector<Findings> found(std::max<uint64_t>(1, partCount));
    if (partCount <= 1) {
        survey(layout, found[0]);
    } else {
        std::vector<MismatchLayout> parts;
        parts.reserve(partCount);
        for (uint64_t p = 0; p < partCount; ++p) parts.push_back(layout.Part(p));
        WorkerPool::Shared().ParallelFor(partCount, [&](uint64_t p) { survey(parts[p], found[p]); });
        for (uint64_t p = 0; p < partCount; ++p) layout.Merge(parts[p]);
    }

    MismatchSummary summary{};
    summary.count = layout.Count();
    double worst = -1.0, worstFinite = -1.0;
    std::size_t shown = 0;
    for (const Findings& part : found) {
        if (part.firstCount == 0) continue;
        if (part.worst > worst) {
            worst = part.worst;
            summary.worstIndex = part.worstIndex;
        }
        if (part.worstFinite > worstFinite) {
            worstFinite = part.worstFinite;
            summary.worstFiniteIndex = part.worstFiniteIndex;
        }
        for (std::size_t k = 0; k < part.firstCount && shown < summary.first.size(); ++k)
            summary.first[shown++] = part.first[k];
        summary.lastIndex = part.last;
        summary.nanWhereFinite += part.nanWhereFinite;
    }
    summary.anyFinite = worstFinite >= 0.0;
    return summary;
}

std::string DescribeMismatches(const MismatchSummary& summary, const float* reference, const float* result,
                               uint64_t total, uint32_t width, float tolerance) {
    const uint64_t i = summary.worstIndex;
    return std::to_string(summary.count) + " of " + std::to_string(total) + " elements differ by more than " +
           Text(tolerance) + "; worst at row " + std::to_string(i / width) + ", column " + std::to_string(i % width) +
           ": device " + Text(result[i]) + ", reference " + Text(reference[i]);
}

std::string DescribeMismatchValues(const MismatchSummary& summary, const float* reference, const float* result,
                                   uint32_t width) {
    if (summary.count == 0) return "";
    const auto line = [&](const char* before, uint64_t i) {
        const auto difference = static_cast<float>(double(result[i]) - double(reference[i]));
        return std::string(before) + "row " + std::to_string(i / width) + ", column " + std::to_string(i % width) +
               ": device " + Text(result[i]) + ", reference " + Text(reference[i]) + ", difference " +
               Text(difference) + "\n";
    };
    const uint64_t shown = std::min<uint64_t>(summary.count, MismatchSummary::SHOWN);
    std::string text = summary.count == 1 ? "the mismatch:\n" : "the first mismatches:\n";
    for (uint64_t k = 0; k < shown; ++k) text += line("  ", summary.first[k]);
    if (summary.count > shown + 1) text += "  ...\n";
    if (summary.count > shown) text += line("  last: ", summary.lastIndex);
    if (!std::isfinite(Distance(reference[summary.worstIndex], result[summary.worstIndex])) && summary.anyFinite)
        text += line("worst finite: ", summary.worstFiniteIndex);
    return text;
}
