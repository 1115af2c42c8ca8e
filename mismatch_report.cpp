// Finding and describing the elements where the device and the reference disagree.
#include "mismatch_report.h"

#include <cmath>
#include <limits>

#include "platform/number_text.h"
#include "platform/values_agree.h"

namespace {

double Distance(float reference, float result) {
    const double distance = std::fabs(double(reference) - double(result));
    return std::isnan(distance) ? std::numeric_limits<double>::infinity() : distance;
}

std::string Text(float value) {
    char text[MAX_FLOAT_TEXT];
    return std::string(text, FormatFloat(text, value));
}

}  // namespace

MismatchSummary SummariseMismatches(const float* reference, const float* result, uint64_t count, float tolerance) {
    MismatchSummary summary;
    double worst = -1.0;
    for (uint64_t i = 0; i < count; ++i) {
        if (ValuesAgree(reference[i], result[i], tolerance)) continue;
        ++summary.count;
        const double distance = Distance(reference[i], result[i]);
        if (distance > worst) {
            worst = distance;
            summary.worstIndex = i;
        }
    }
    return summary;
}

std::string DescribeMismatches(const MismatchSummary& summary, const float* reference, const float* result,
                               uint64_t total, uint32_t width, float tolerance) {
    const uint64_t i = summary.worstIndex;
    return std::to_string(summary.count) + " of " + std::to_string(total) + " elements differ by more than " +
           Text(tolerance) + "; worst at row " + std::to_string(i / width) + ", column " +
           std::to_string(i % width) + ": device " + Text(result[i]) + ", reference " + Text(reference[i]);
}
