// Host loops that gain from wide vector units are compiled several times, for AVX-512
// (x86-64-v4), for AVX2 with FMA (x86-64-v3) and for the baseline x86-64, and the loader
// picks the widest copy the processor runs; the program itself stays portable. The copies
// round differently (the wider two fuse multiply-adds), so each is tested: a build with
// OSTREL_VECTOR_TARGET set (x86-64, x86-64-v3 or x86-64-v4) compiles the one copy named.
// GCC on x86-64 Linux only: Clang does not clone templates, and other hosts get one plain copy.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#if defined(OSTREL_VECTOR_TARGET)
#define OSTREL_VECTOR_TARGETS __attribute__((target("arch=" OSTREL_VECTOR_TARGET)))
#else
#define OSTREL_VECTOR_TARGETS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
#else
#define OSTREL_VECTOR_TARGETS
#endif
