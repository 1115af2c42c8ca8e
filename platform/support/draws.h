// The run's draws: the C library's rand() sequence after srand(seed), made without rand's call
// and lock per draw where the C library's generator is the one reimplemented here (glibc's
// additive feedback generator, as rand uses it). Seeding checks the fast path against rand
// itself and falls back to rand where the two differ. One thread draws.
#pragma once

#include <cstddef>
#include <cstdint>

// Seeds the draws as srand(seed) seeds rand; the C library's generator is left seeded so too.
void SeedDraws(unsigned int seed);

// The next draw, as rand() would give it.
int Draw();

// The next count draws, in order: count calls of Draw() in one.
void DrawInto(int* draws, std::size_t count);

// Whether the draws come from the fast path (false: from rand itself).
bool DrawsAreFast();
