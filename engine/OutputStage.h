#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/dsp/BandLimitFilter.h"
#include "engine/dsp/CeilingLimiter.h"

/** Output gain, the band limit, the ceiling limiter, delta, bypass and the switch fade.

    Runs in two steps per chunk, with the analysis taps between them:
    limit() applies output gain, empties the top of the band (BandLimitFilter: what the
    limiter's detector cannot see, it must not pass) and limits, in place; mix() turns the limited
    signal into what the host hears: delta (limited minus the aligned dry input), the
    switch fade on that wet signal, then the bypass crossfade towards the dry input.
    A fully bypassed output is the dry input untouched.

    The switch fade serves section swaps and delta toggles: fade out over 5 ms, the
    owner switches at the bottom (switched()), silence for a hold, fade in over 5 ms.

    prepare() allocates; everything else does not.
*/
class OutputStage
{
public:
    struct Settings
    {
        LimiterSettings limiter;
        double outputGain = 1.0;  // linear
        bool bypass = false;
    };

    void prepare (double sampleRate, double maxLookaheadMs);

    /** Starts over: limiter cleared, output gain without a ramp, bypass crossfade at
        its end, no fade. */
    void reset (const Settings& settings, bool deltaOn);

    /** Once per chunk. */
    void apply (const Settings& settings);

    /** Output gain, band limit and limiter over n samples in place (right null for
        mono). Returns the smallest gain the limiter applied (1 when none); with
        runGains, also the smallest gain of each run of runLength samples (room for
        n / runLength + 1 values). */
    double limit (double* left, double* right, int n, double* runGains = nullptr) noexcept;

    static constexpr int runLength = TruePeakDetector::blockLength;

    /** How many samples of a fade-out requested now run until its bottom (at most
        `limit`); the owner ends its chunk there so that it can switch in between. */
    int samplesToFadeBottom (int limit) const noexcept;

    /** Delta, switch fade and bypass over n limited samples in place, against the
        aligned dry input (dryRight null for mono). With fadeOut the switch fade moves
        down; returns true when it reached its bottom (on the last sample when the
        chunk was cut with samplesToFadeBottom()). */
    bool mix (double* left, double* right, const double* dryLeft, const double* dryRight, int n, bool fadeOut) noexcept;

    /** At the bottom of the fade: what is heard from now on takes delta as given;
        with a new section, the limiter starts over and the output stays silent for
        holdSamples before fading back in. */
    void switched (bool deltaOn, bool newSection, const LimiterSettings& limiterSettings, int holdSamples);

    /** CeilingLimiter::keepOutput(): the output positions an offline render keeps. */
    void keepOutput (std::int64_t from, std::int64_t until) noexcept    { limiter.keepOutput (from, until); }
    /** CeilingLimiter::scheduleCeiling(): offline only, allocates. */
    void scheduleCeiling (const std::vector<CeilingPlace>& places)       { limiter.scheduleCeiling (places); }

    bool isDeltaActive() const noexcept         { return deltaActive; }
    /** Bypass on and its crossfade over: mix() passes the dry input untouched. */
    bool isFullyBypassed() const noexcept       { return bypassOn && bypassMix >= 1.0; }
    int getLatencySamples() const noexcept      { return bandLimit.getDelaySamples() + limiter.getLatencySamples(); }
    double getSwitchGain() const noexcept       { return switchGain; }

private:
    void startLimitingOver (const LimiterSettings& limiterSettings);

    BandLimitFilter bandLimit;
    CeilingLimiter limiter;
    juce::SmoothedValue<double> outputGain { 0.0 };
    double bypassMix = 0.0, bypassStep = 0.002;
    double switchGain = 1.0, switchStep = 0.004;
    int switchHold = 0;
    bool bypassOn = false;
    bool deltaActive = false;
};
