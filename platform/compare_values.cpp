// The comparison of a result with its reference.
#include "platform/utility.h"
#include "platform/values_agree.h"

int cutComparefe(const float* reference, const float* data, unsigned int count, float epsilon) {
    for (unsigned int i = 0; i < count; ++i) {
        if (!ValuesAgree(reference[i], data[i], epsilon)) return 0;
    }
    return 1;
}
