// Settings read from the environment, and the line that names a value they do not take.
#include "platform/support/environment_setting.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void ReportIgnored(const char* name, const char* value, const std::string& takes, const std::string& used) {
    std::fprintf(stderr, "%s=%s is not a value it takes (%s); using %s\n", name, value, takes.c_str(), used.c_str());
}

}  // namespace

std::size_t ChooseFromEnvironment(const char* name, std::initializer_list<const char*> choices, std::size_t fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr) return fallback;
    std::string takes;
    std::size_t index = 0;
    for (const char* choice : choices) {
        if (std::strcmp(value, choice) == 0) return index;
        takes += (index == 0 ? "" : index + 1 == choices.size() ? " or " : ", ") + std::string(choice);
        ++index;
    }
    ReportIgnored(name, value, takes, choices.begin()[fallback]);
    return fallback;
}

long CountFromEnvironment(const char* name, long low, long high, long fallback, const char* fallbackMeaning) {
    const char* value = std::getenv(name);
    if (value == nullptr) return fallback;
    char* end = nullptr;
    errno = 0;
    const long count = std::strtol(value, &end, 10);
    const bool digitsAlone = *value >= '0' && *value <= '9' && *end == '\0' && errno == 0;
    if (digitsAlone && count >= low && count <= high) return count;
    ReportIgnored(name, value, "a count from " + std::to_string(low) + " to " + std::to_string(high), fallbackMeaning);
    return fallback;
}
