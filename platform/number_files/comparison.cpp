// The comparison of a result with its reference, and the diagnosis of a failed one.
#include "platform/number_files/comparison.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "platform/number_files/float_text.h"
#include "platform/number_files/mismatch_layout.h"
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

}  // namespace

int cutComparefe(const float* reference, const float* data, unsigned int count, float epsilon) {
    // Large comparisons are split among the worker pool's threads; a piece stops at its first
    // disagreement, and the others soon after.
    std::atomic<bool> agree{true};
    WorkerPool::Shared().ParallelForRanges(count, COMPARE_PIECE, [&](uint64_t begin, uint64_t end) {
        if (!agree.load(std::memory_order_relaxed)) return;
        for (uint64_t i = begin; i < end; ++i) {
            if (!ValuesAgree(reference[i], data[i], epsilon)) {
                agree.store(false, std::memory_order_relaxed);
                return;
            }
        }
    });
    return agree.load() ? 1 : 0;
}

MismatchSummary SummariseMismatches(const float* reference, const float* result, float tolerance,
                                    MismatchLayout& layout) {
    struct Worst {
        double distance = -1.0;  // below any distance, so the first mismatch is the worst so far
        uint64_t index = 0;
    };
    // ValuesAgree's rule with & for ||, so that the search of a row runs as vector compares.
    const auto differs = [&](uint64_t i) {
        const float r = reference[i], v = result[i];
        const auto bothNan = static_cast<unsigned>(std::isnan(r)) & static_cast<unsigned>(std::isnan(v));
        const bool near = std::fabs(static_cast<double>(r) - static_cast<double>(v)) <= static_cast<double>(tolerance);
        return (static_cast<unsigned>(r != v) & (bothNan ^ 1u) & static_cast<unsigned>(!near)) != 0;
    };
    const auto survey = [&](MismatchLayout& part, Worst& worst) {
        part.Survey(differs, [&](uint64_t i) {
            const double distance = Distance(reference[i], result[i]);
            if (distance > worst.distance) worst = Worst{distance, i};
            return std::isfinite(result[i]) || !std::isfinite(reference[i]) ? Mismatch::FINITE : Mismatch::NON_FINITE;
        });
    };

    // The parts on the worker pool, merged in order, so that the worst is the first of the
    // furthest, as one pass in order finds it.
    const uint64_t partCount = layout.PartCount();
    Worst worst;
    if (partCount <= 1) {
        survey(layout, worst);
    } else {
        std::vector<MismatchLayout> parts;
        parts.reserve(partCount);
        for (uint64_t p = 0; p < partCount; ++p) parts.push_back(layout.Part(p));
        std::vector<Worst> worsts(partCount);
        WorkerPool::Shared().ParallelFor(partCount, [&](uint64_t p) { survey(parts[p], worsts[p]); });
        for (uint64_t p = 0; p < partCount; ++p) {
            layout.Merge(parts[p]);
            if (worsts[p].distance > worst.distance) worst = worsts[p];
        }
    }
    return MismatchSummary{layout.Count(), worst.index};
}

std::string DescribeMismatches(const MismatchSummary& summary, const float* reference, const float* result,
                               uint64_t total, uint32_t width, float tolerance) {
    const uint64_t i = summary.worstIndex;
    return std::to_string(summary.count) + " of " + std::to_string(total) + " elements differ by more than " +
           Text(tolerance) + "; worst at row " + std::to_string(i / width) + ", column " + std::to_string(i % width) +
           ": device " + Text(result[i]) + ", reference " + Text(reference[i]);
}
