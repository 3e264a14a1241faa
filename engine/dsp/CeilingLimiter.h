#include "engine/dsp/Decibels.h"
#pragma once

#include "engine/dsp/CeilingSchedule.h"
#include "engine/dsp/Decibels.h"
#include "engine/dsp/GainSmoother.h"
#include "engine/dsp/TruePeakDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

/** Settings handed to the limiter once per chunk. */
struct LimiterSettings
{
    double trimDb = 0.0;
    double ceilingDb = 0.0;
    double releaseMs = 60.0;
    double lookaheadMs = 12.0;
    double link = 1.0;      // 0 = independent channels, 1 = both take the lower gain
    bool automaticRelease = false; // the release follows the material, releaseMs its character
};

/** True-peak lookahead limiter for one sample pair at a time.

    Each channel's inter-sample peak gives a required gain, which a GainSmoother turns
    into a smooth gain applied to the audio delayed by the lookahead plus the detector's
    own delay. Far below the ceiling, once the gain has rested at unity long enough, the
    limiter only delays the audio (idle mode) and keeps the detectors' history current.

    The link mixes each channel's required gain towards the lower of the two; linked
    fully, one smoother serves both. With the automatic release the held smoothers
    release fast or slowly by how far their gain lies under its recent top, and a
    quick smoother per channel over a 1 ms window, whose gain may follow the cycles of
    a kick, is let in by the same distance (see smoothRun()). Every gain each smoother
    gives keeps the ceiling on its own, so the settings may change at any chunk.

    Call prepare() first (it allocates), then apply() before processing and after every
    reset(). process() and apply() never allocate.
*/
class CeilingLimiter
{
public:
    CeilingLimiter() = default;

    void prepare (double newSampleRate, double maxLookaheadMs);
    void reset();
    void apply (const LimiterSettings& settings);

    /** Replaces a and b by the limited samples from getLatencySamples() ago and returns
        the applied gain in dB (0 or negative).

        For a single channel pass a copy of it as b and ignore b afterwards: with a link
        of 1 the result for a is the same as if it were limited alone.
    */
    double process (double& a, double& b);

    /** The same as process(), returning the applied gain as a linear factor (the
        smaller of the two channels' gains, 1 when nothing is applied). Callers that
        only want the largest reduction over a block convert once with gainToDb(). */
    double processGain (double& a, double& b);

    /** processGain() over n sample pairs in place, a and b at once; returns the
        smallest gain applied. The same results as processGain() sample by sample,
        reached faster: the detectors work out what depends on the input alone for a
        run of samples before the gains are worked out sample by sample. */
    double processBlock (double* a, double* b, int n);

    /** For an offline render that keeps only the output samples from `from` up to
        `until` (counted from prepare()) and drops the rest: a reader of what is
        kept rebuilds it with digital silence on either side, so the input that lands
        outside those samples is taken as that silence, and the ceiling holds on the
        reader's reconstruction at the first and last kept samples too. Everything is
        kept until this is called, and again after prepare(). */
    void keepOutput (std::int64_t from, std::int64_t until) noexcept;

    /** For an offline render: lowers the ceiling at the given output places (positions
        counted as keepOutput() counts them). The gain reaches a place's lowered ceiling
        before its first sample, over the lookahead, and returns over the release after
        it; far from every place the output is what it would be without them, to the
        bit. Allocates: call it after prepare() and before processing (prepare() clears
        it again). With no places the limiter is exactly as without this call. */
    void scheduleCeiling (const std::vector<CeilingPlace>& places);

    /** The applied gain in dB as process() reports it: 0 or negative, floored at -180. */
    static double gainToDb (double gain) noexcept
    {
        return gain < 1.0 ? decibels::fromGain (std::max (gain, 1e-9)) : 0.0;
    }

    /** Delay from input to output: maxLookahead + the detector delay (67 samples). */
    int getLatencySamples() const noexcept      { return maxLookahead + getDetectorDelay(); }
    int getDetectorDelay() const noexcept;
    int getMaxLookahead() const noexcept        { return maxLookahead; }
    int getAttackLength() const noexcept        { return attackLength; }
    bool isIdle() const noexcept                { return idleActive; }

private:
    void reinitialiseSmoothers();
    /** Channel k's smoothing of one required gain, or of a run of them in place; with
        quick, the quick smoothers run too and are let in by the share of each sample
        (from nextQuickShare()). */
    double smooth (int k, double need, bool quick, double share) noexcept;
    void smoothRun (int k, double* gains, bool quick, const double* shares, int n) noexcept;
    /** The quick share for the next sample; moves once per sample pair. */
    double nextQuickShare() noexcept;
    bool quickRunning() const noexcept          { return releaseFollowsMaterial || quickShare > 0.0; }
    /** The held gain with as much of the quick one as the distance under the held
        gain's recent top lets in. */
    double blend (int k, double held, double quick, double share) noexcept;
    /** The second channel's gain while the channels are being linked; counts down. */
    double joinGains (double gL, double gR) noexcept;
    /** One sample pair after the trim; prepared is its index in the detectors' prepared
        block, or -1 to measure it directly. */
    double limitTrimmed (double l, double r, int prepared, double& a, double& b);
    void writeDelay (double l, double r) noexcept;
    /** writeDelay() of the trimmed run and the gains applied to what it makes the
        oldest, n samples at once (as copies when n is shorter than the delay). */
    void delayRun (const double* gainLeft, const double* gainRight, double* a, double* b, int n) noexcept;

    /** The trim over a run of up to blockLength sample pairs, into trimmedLeft/Right
        and levelsLeft/Right. */
    void trimRun (const double* a, const double* b, int n) noexcept;
    /** limitTrimmed() over a trimmed and prepared run in which neither idle mode nor
        the held unity gain can begin: measuring, smoothing and applying, each for the
        whole run at once. Returns the smallest gain. */
    double limitActiveRun (double* a, double* b, int n);
    /** Replaces the input samples of a run of n from inputPosition on that land outside
        the kept output by silence, and moves inputPosition past the run. */
    void silenceOutsideKept (double* a, double* b, int n) noexcept;
    void leaveIdleMode() noexcept;
    /** The ceiling for the sample pair entering at this step: lowered where a scheduled
        place reaches it, ceilingLin elsewhere; the detectors' threshold follows it. */
    void useCeilingAt (std::int64_t step) noexcept;
    void useCeiling (double ceiling) noexcept;
    /** The level under which no reconstruction of the samples can reach the ceiling. */
    double quietLevel() const noexcept;
    void countQuiet (double l, double r, double q) noexcept;
    void countUnity (bool noGainNeeded, double u) noexcept;
    /** Samples at unity gain before the smoothers are held and idle mode may begin. */
    int holdLength() const noexcept             { return 3 * maxLookahead + 2; }

    double sampleRate = 48000.0;
    double ceilingLin = 1.0;
    double ceilingNow = 1.0;    // ceilingLin, or lower where a scheduled place reaches
    CeilingSchedule schedule;
    double trimTarget = 1.0;
    double trim = -1.0;
    double releaseCoef = 1.0;
    GainSmoother::AutomaticRelease automaticRelease;
    bool releaseFollowsMaterial = false;
    double link = 1.0;
    bool linked = true;         // one smoother serves both channels
    int joinCountdown = 0;      // samples until the channels share one smoother again
    int attackLength = 96;
    int maxLookahead = 384;
    int delayIndex = 0;
    std::int64_t inputPosition = 0;     // input samples since prepare()
    std::int64_t keptInputFrom = std::numeric_limits<std::int64_t>::min();
    std::int64_t keptInputUntil = std::numeric_limits<std::int64_t>::max();
    int quietCount = 0;     // samples in a row too quiet for any inter-sample peak to reach the ceiling
    int unityCount = 0;
    bool idleActive = false;
    bool smoothersHeld = true;
    TruePeakDetector detectors[2];
    GainSmoother smoothers[2];
    // The automatic release's second pair: smoothers over a 1 ms window, whose gain
    // may follow the cycles of a short low peak (a kick), let in by how far the held
    // gain lies under its recent top.
    GainSmoother quickSmoothers[2];
    double heldTops[2] { 1.0, 1.0 };
    double quickShare = 0.0;    // how much of the quick gain is let in (glides on and off)
    int quickWarmUp = 0;        // samples until quick smoothers started anew hold valid gains
    int quickWindow = 48;
    double quickRelease = 1.0, heldTopFall = 1.0;
    std::vector<double> delayLeft, delayRight;
    std::array<double, TruePeakDetector::blockLength> trimmedLeft {}, trimmedRight {};
    std::array<float, TruePeakDetector::blockLength> levelsLeft {}, levelsRight {};
    std::array<double, TruePeakDetector::blockLength> runGainLeft {}, runGainRight {};
};
