#pragma once
// ORBELUNE_WIDE_VECTORS before a function compiles it a second time for AVX2, chosen at load
// time where the processor has it: the same IEEE operations in wider vectors (the build
// never fuses them), so the results are those of the plain version.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define ORBELUNE_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define ORBELUNE_WIDE_VECTORS
#endif
