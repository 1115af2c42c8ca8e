// Host loops that gain from wide vector units are compiled several times, for AVX-512, for
// AVX2 with FMA and for the baseline x86-64, and the loader picks the widest copy the
// processor runs; the program itself stays portable. GCC only: Clang does not clone
// templates, and other hosts get the one plain copy.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define OSTREL_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define OSTREL_VECTOR_CLONES
#endif
