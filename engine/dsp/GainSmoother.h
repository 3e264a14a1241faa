#pragma once

#include <array>
#include <vector>

/** Turns a per-sample required gain into a smooth gain that never exceeds it in time.

    A sliding minimum over the last `window` inputs gives instant attack with hold, an
    exponential step gives the release, and two cascaded moving averages of window / 2
    samples round both off; the averages reach the held minimum after window - 2 samples,
    so a gain required at some input is in place by the time that input's audio has
    travelled through the limiter's lookahead. When window is shorter than the prepared
    maximum, the result is delayed by the difference so that the audio delay can stay
    fixed.

    prepare() allocates; reinitialise() and next() do not.
*/
class GainSmoother
{
public:
    void prepare (int maxLookaheadSamples);

    /** Starts over with a new window (at most the prepared maximum, even). Until a value
        below 1 arrives the output is exactly 1.0. */
    void reinitialise (int windowSamples);

    /** The release that follows the material, as steps per sample: fast where the held
        gain lies far under its recent top (a short peak out of lighter reduction), slow
        where it lies close under it (reduction that has lasted). */
    struct AutomaticRelease
    {
        double slow = 1.0;
        double fast = 1.0;
        double topFall = 1.0;   // how fast the recent top falls towards the held gain
        double closeness = 1.0; // 1 / the gain under the top from which the step is fast
    };

    /** One input per sample; rel is the release step (0..1]. */
    double next (double x, double rel);
    double next (double x, const AutomaticRelease& release);

    /** Inputs per run of nextBlock(), at most. */
    static constexpr int maxBlock = 128;

    /** next() for n (up to maxBlock) inputs, out[i] for x[i]; the same results. The
        serial steps (minimum, release, running sums) run first for all of them and the
        divisions of the averages afterwards, where they no longer hold up the next
        sample. x and out may be the same. */
    void nextBlock (const double* x, double rel, double* out, int n) noexcept;
    void nextBlock (const double* x, const AutomaticRelease& release, double* out, int n) noexcept;

    /** held.nextBlock (x, release, heldOut, n) and quick.nextBlock (x, rel, quickOut, n)
        at once, the same results: the two serial steps run side by side. */
    static void nextBlocks (GainSmoother& held, const AutomaticRelease& release, double* heldOut,
                            GainSmoother& quick, double rel, double* quickOut, const double* x, int n) noexcept;

    /** Takes over another smoother's whole state (prepared for the same maximum), as
        if it had been given the same inputs all along. Does not allocate. */
    void copyStateFrom (const GainSmoother& other) noexcept;

    int getWindow() const noexcept          { return window; }
    int getOutputDelay() const noexcept     { return outputDelay; }

private:
    /** The smallest of the last window inputs, x the newest (fewer right after
        reinitialise()). The inputs are taken in runs of window samples: the minimum
        of the current run so far, and the minima of the previous run's tails, cover
        any window without a search, and without a branch that depends on the signal.
        minimum and position are the current run's (runMinimum and runPosition between
        calls), held by the caller in registers. */
    double slidingMinimum (double x, double& minimum, int& position) noexcept;
    /** The minimum and the release over n inputs into scratch, the state in registers:
        step (y, m) is the release (and attack) from y given the held minimum m. */
    template <typename Step>
    void holdAndRelease (const double* x, int n, Step&& step) noexcept;
    /** The state of the minimum and the release, taken into registers for a run and
        kept afterwards. */
    struct Recursion
    {
        double minimum;
        int position;
        double y;
    };
    Recursion recursion() const noexcept            { return { runMinimum, runPosition, previous }; }
    void keep (const Recursion& r) noexcept         { runMinimum = r.minimum; runPosition = r.position; previous = r.y; }
    /** The automatic release's step, from the recent top t (which it moves on). */
    struct AutomaticStep;
    /** The fixed release's step. */
    struct FixedStep;
    /** The averages and the output delay over the n values in scratch. */
    void average (double* out, int n) noexcept;

    /** Both averages' running-sum step over n values in place. */
    static void runningSum (double* v, double* box, double& sum, int& index, int boxLength, int n) noexcept;

    /** The output ring's step for one new value: stores it, returns the one delayed
        by outputDelay. */
    double delayOutput (double v) noexcept;

    std::vector<double> runValues, previousTails, box1, box2, outputRing;
    std::array<double, maxBlock> scratch {};
    double runMinimum = 1.0;
    int runPosition = 0;
    int window = 0;
    int outputDelay = 0;
    int boxIndex = 0;
    int outputIndex = 0;
    double previous = 1.0;
    double top = 1.0;       // the recent top of the held gain (automatic release)
    double sum1 = 0.0, sum2 = 0.0;
};
