// Every float, all 2^32 bit patterns, written by FormatFloat and by std::to_chars: the two
// texts must be the same, byte for byte. About 90 s on 15 threads; CI runs it, the default
// test preset leaves it out (label "exhaustive").
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/number_files/float_text.h"

int main() {
    constexpr uint64_t PATTERNS = uint64_t{1} << 32;
    const unsigned int threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<uint64_t> differing{0};
    std::vector<std::thread> workers;
    for (unsigned int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            char ours[MAX_FLOAT_TEXT], library[64];
            for (uint64_t bits = PATTERNS * t / threads; bits < PATTERNS * (t + 1) / threads; ++bits) {
                const float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
                const char* oursEnd = FormatFloat(ours, value);
                const char* libraryEnd = std::to_chars(library, library + sizeof library, value).ptr;
                const auto length = oursEnd - ours;
                if (length == libraryEnd - library && std::memcmp(ours, library, length) == 0) continue;
                if (differing.fetch_add(1) < 20) {
                    std::printf("%08llx: FormatFloat \"%.*s\", std::to_chars \"%.*s\"\n",
                                static_cast<unsigned long long>(bits), int(length), ours, int(libraryEnd - library),
                                library);
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    std::printf("%llu of %llu floats written differently\n", static_cast<unsigned long long>(differing.load()),
                static_cast<unsigned long long>(PATTERNS));
    return differing.load() == 0 ? 0 : 1;
}
