#pragma once

// Functions marked PELK_BLOCK_CLONES are built twice on Linux, for baseline x86-64 and
// for AVX2 (without FMA, so every product and sum is rounded as written); the dynamic
// loader picks one when it loads the library, and the same instructions run from then
// on. Elsewhere they are built once, for the baseline.
//
// Not under the thread sanitizer: the loader runs a clone's resolver while it relocates
// the program, before the sanitizer's runtime is set up, and the resolver (instrumented
// like any other function) crashes there. Those builds run the baseline code.
#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
 #define PELK_BLOCK_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define PELK_BLOCK_CLONES
#endif
