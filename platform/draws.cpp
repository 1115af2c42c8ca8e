// The fast path of the draws: glibc's rand() is random() with a 128-byte state, an additive
// feedback generator of degree 31 and separation 3 over 32-bit words, seeded through the
// Park-Miller multiplier 16807 and run 310 steps before its first output; each output is the
// new word shifted right by one.
#include "platform/draws.h"

#include <array>
#include <cstdlib>

namespace {

constexpr int DEGREE = 31;
constexpr int SEPARATION = 3;
constexpr int WARM_UP_STEPS = 10 * DEGREE;
// How many outputs seeding compares with rand's: some thirty turns of the state, at a cost of
// microseconds.
constexpr int CHECKED_DRAWS = 1024;

class AdditiveFeedback {
public:
    void Seed(unsigned int seed) {
        int32_t word = static_cast<int32_t>(seed == 0 ? 1 : seed);
        state_[0] = static_cast<uint32_t>(word);
        for (int i = 1; i < DEGREE; ++i) {
            // 16807 * word mod (2^31 - 1), without overflow (Schrage's method).
            const int32_t high = word / 127773, low = word % 127773;
            word = 16807 * low - 2836 * high;
            if (word < 0) word += 2147483647;
            state_[i] = static_cast<uint32_t>(word);
        }
        front_ = SEPARATION;
        rear_ = 0;
        for (int i = 0; i < WARM_UP_STEPS; ++i) Next();
    }

    int Next() {
        const uint32_t word = state_[front_] += state_[rear_];
        front_ = front_ + 1 == DEGREE ? 0 : front_ + 1;
        rear_ = rear_ + 1 == DEGREE ? 0 : rear_ + 1;
        return static_cast<int>(word >> 1);
    }

    // count outputs at once, on a copy of the state that the stores to draws cannot touch.
    void Fill(int* draws, std::size_t count) {
        AdditiveFeedback copy = *this;
        for (std::size_t i = 0; i < count; ++i) draws[i] = copy.Next();
        *this = copy;
    }

private:
    std::array<uint32_t, DEGREE> state_{};
    int front_ = SEPARATION, rear_ = 0;
};

AdditiveFeedback generator;
bool fast = false;

}  // namespace

void SeedDraws(unsigned int seed) {
    generator.Seed(seed);
    std::srand(seed);
    fast = true;
    for (int i = 0; i < CHECKED_DRAWS && fast; ++i) fast = generator.Next() == std::rand();
    generator.Seed(seed);
    std::srand(seed);
}

int Draw() { return fast ? generator.Next() : std::rand(); }

void DrawInto(int* draws, std::size_t count) {
    if (fast) {
        generator.Fill(draws, count);
    } else {
        for (std::size_t i = 0; i < count; ++i) draws[i] = std::rand();
    }
}

bool DrawsAreFast() { return fast; }
