// A function marked for target clones, in a program built with the thread
// sanitizer: the program must get as far as main and run the function. (Had the
// clones been built, the loader would run their resolver, instrumented, before
// the sanitizer's runtime is set up, and the program would crash before main.)

#include "engine/dsp/BlockClones.h"

PELK_BLOCK_CLONES int sumOf (const int* x, int n)
{
    int sum = 0;

    for (int i = 0; i < n; ++i)
        sum += x[i];

    return sum;
}

int main()
{
    const int x[] = { 1, 2, 3 };
    return sumOf (x, 3) == 6 ? 0 : 1;
}
