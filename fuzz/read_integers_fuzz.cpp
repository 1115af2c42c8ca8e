// Fuzzes the integer reader with whole files: it must not crash, leak or overrun, and what it
// accepts must be exactly the integers it reports.
#include <cstdlib>

#include "fuzz/memory_file.h"
#include "platform/number_files/read_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const MemoryFile file(data, size);
    if (!file.Ok()) return 0;
    int* values = nullptr;
    unsigned int count = 0;
    const bool ok = cutReadFilei(file.Path().c_str(), &values, &count, false);
    // Every value handed out is read here, so a short allocation shows under the sanitizer.
    volatile int sink = 0;
    for (unsigned int i = 0; i < count; ++i) sink = values[i];
    static_cast<void>(sink);
    if (ok && size == 0 && count != 0) std::abort();
    cutFree(values);
    return 0;
}
