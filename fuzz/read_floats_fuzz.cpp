// Fuzzes the float reader into storage of a fixed count (the first byte) and into storage it
// grows itself: no crash, leak or overrun, a success always means the exact count, and the two
// readers (the one into a fixed count works on the pool, the other token by token) agree on
// whether a file of that count is good and on every value's bits.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/memory_file.h"
#include "platform/number_files/read_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned int expected = data[0] % 64;
    const MemoryFile file(data + 1, size - 1);
    if (!file.Ok()) return 0;

    // Exactly `expected` values of storage, so a write past them is an overrun (new[] gives
    // an address even for 0 values, as the harness's storage always has one).
    const std::unique_ptr<float[]> storage(new float[expected]);
    float* fixed = storage.get();
    unsigned int count = expected;
    const bool fixedOk = cutReadFilef(file.Path().c_str(), &fixed, &count, false);
    if (fixedOk && count != expected) std::abort();
    if (fixed != storage.get()) std::abort();

    float* grown = nullptr;
    count = 0;
    const bool grownOk = cutReadFilef(file.Path().c_str(), &grown, &count, false);
    volatile float sink = 0;  // every value handed out is read, so a short allocation shows
    for (unsigned int i = 0; i < count; ++i) sink = grown[i];
    static_cast<void>(sink);
    if (fixedOk != (grownOk && count == expected)) std::abort();
    if (fixedOk && expected > 0 && std::memcmp(fixed, grown, expected * sizeof(float)) != 0) std::abort();
    std::free(grown);
    return 0;
}
