// The parallel float writer against the same values formatted one after another: the same bytes
// whatever the number of threads and wherever the pieces end, and a failed write's reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/number_files/float_text.h"
#include "platform/number_files/parallel_float_writer.h"
#include "platform/support/worker_pool.h"
#include "support/temp_folder.h"

namespace {

constexpr unsigned int PIECE = 1 << 14;  // the writer's piece, so the counts fall around its ends

// Floats of every kind: any bit pattern (NaNs, infinities, subnormals), and signed zeros.
std::vector<float> RandomValues(unsigned int count) {
    std::mt19937 random(count);
    std::vector<float> values(count);
    for (float& value : values)
        value = random() % 16 == 0 ? (random() % 2 ? -0.0f : 0.0f) : std::bit_cast<float>(uint32_t(random()));
    return values;
}

std::string OneByOne(const std::vector<float>& values) {
    std::string text;
    char buffer[MAX_FLOAT_TEXT];
    for (const float value : values) text.append(buffer, FormatFloat(buffer, value)).push_back('\n');
    return text;
}

// The shared pool at a size for one test, and back after it.
class PoolOf {
public:
    explicit PoolOf(unsigned threads) : before_(WorkerPool::Shared().ThreadCount()) {
        WorkerPool::Shared().Resize(threads);
    }
    ~PoolOf() { WorkerPool::Shared().Resize(before_); }

private:
    unsigned before_;
};

class ParallelFloatWriter : public testing::TestWithParam<std::tuple<unsigned, unsigned>> {};

TEST_P(ParallelFloatWriter, WritesWhatOneThreadWrites) {
    const auto [threads, count] = GetParam();
    const PoolOf pool(threads);
    const std::vector<float> values = RandomValues(count);
    const TempFolder folder;
    const std::string path = folder / "out.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);

    const bool written = WriteFloatLines(fd, values.data(), count);
    ::close(fd);

    ASSERT_TRUE(written);
    const std::string text = ReadText(path), expected = OneByOne(values);
    if (text != expected) {
        std::size_t at = 0;
        while (at < text.size() && at < expected.size() && text[at] == expected[at]) ++at;
        const auto line = std::count(expected.begin(), expected.begin() + std::ptrdiff_t(at), '\n') + 1;
        FAIL() << "the text differs from byte " << at << " (line " << line << "); " << text.size() << " bytes written, "
               << expected.size() << " expected";
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndCounts, ParallelFloatWriter,
                         testing::Combine(testing::Values(1u, 3u, 8u),
                                          testing::Values(0u, 1u, PIECE - 1, PIECE, PIECE + 1, 40 * PIECE + 17)));

TEST(ParallelFloatWriterFailure, GivesTheWritesReason) {
    // Many pieces on several threads, so the failing write comes while others format or wait.
    const PoolOf pool(3);
    const std::vector<float> values = RandomValues(20 * PIECE);
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);

    errno = 0;
    const bool written = WriteFloatLines(fd, values.data(), unsigned(values.size()));
    const int reason = errno;
    ::close(fd);

    EXPECT_FALSE(written);
    EXPECT_EQ(reason, ENOSPC) << "errno " << reason;
}

}  // namespace
