// The run's draws: the C library's rand() sequence after srand(seed), made without rand's call
// and lock per draw where the C library's generator is the one reimplemented here (glibc's
// additive feedback generator, as rand uses it). Seeding checks the fast path against rand
// itself and falls back to rand where the two differ. One thread draws at a time; a long run
// of draws on the fast path is shared out among the worker pool's threads, each starting from
// the place in the sequence where its part begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Seeds the draws as srand(seed) seeds rand; the C library's generator is left seeded so too.
void SeedDraws(unsigned int seed);

// The next draw, as rand() would give it.
int Draw();

// The next count draws, in order: count calls of Draw() in one.
void DrawInto(int* draws, std::size_t count);

// Moves the sequence on by count draws, as count calls of Draw() would; on the fast path in
// microseconds, whatever the count.
void SkipDraws(uint64_t count);

// Draws come to DrawInParallel's caller in blocks of this many, the last shorter.
inline constexpr std::size_t DRAW_BLOCK = 4096;

// The next count draws, each handed to take(first, draws, n) exactly once: draws[k] is draw
// first + k of them, first a multiple of DRAW_BLOCK and n at most DRAW_BLOCK. On the fast path
// the blocks of a long run are taken on the worker pool's threads, in no set order; else on the
// calling thread, in order. Afterwards the sequence stands where count calls of Draw() leave it.
void DrawInParallel(uint64_t count, const std::function<void(uint64_t first, const int* draws, std::size_t n)>& take);

// Whether the draws come from the fast path (false: from rand itself).
bool DrawsAreFast();
