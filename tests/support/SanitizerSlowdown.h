#pragma once

// How many times longer code runs in this build than in a plain one: a bound on
// time that a plain build keeps with room to spare is this many times longer
// under a sanitizer (the thread sanitizer's instrumentation costs some 5 to 15
// times, the address sanitizer's about 2 to 3).
#if defined(__SANITIZE_THREAD__)
inline constexpr double sanitizerSlowdown = 10.0;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double sanitizerSlowdown = 3.0;
#else
inline constexpr double sanitizerSlowdown = 1.0;
#endif
