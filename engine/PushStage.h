#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/dsp/VectorKernels.h"

#include <array>

/** Input gain and the level-dependent push: an upward gain driven by a 10 ms RMS
    follower, capped by the push amount.

    The stage is feed-forward: the level is measured after the input gain and before
    the push gain. Below -50 dB nothing is added; from -40 dB the gate is fully open
    and the stage adds half of what the level lacks to reach -20 dB, up to the cap.

    prepare() sets the time constants; reset(), setTargets() and process() never
    allocate.
*/
class PushStage
{
public:
    /** Sets the time constants and the inner loops to run. */
    void prepare (double sampleRate, const VectorKernels& kernels = bestKernels());

    /** Starts over: follower at rest, input gain at `inputGain` without a ramp. */
    void reset (double inputGain);

    /** Once per chunk: the linear input gain to ramp to (20 ms) and the cap in dB. */
    void setTargets (double inputGain, double capDb);

    /** Applies input gain and push gain in place to n samples (right may be null for
        mono, which counts the one channel twice in the mean square). Returns the
        largest magnitude written. */
    double process (double* left, double* right, int n) noexcept;

    double getPushGainDb() const noexcept { return pushGainDb; }

private:
    // Samples worked at once: the recursions run sample by sample, the level's
    // logarithm and the gain's exponential over the whole run.
    static constexpr int span = 256;

    double processRun (double* left, double* right, int n) noexcept;

    const VectorKernels* kernels = &baselineKernels();
    std::array<double, span> levels {}, gains {};
    double cRms = 0.0, cLevelRelease = 0.0, cGainFall = 0.0, cGainRise = 0.0;
    double meanSquare = 0.0, levelDb = -200.0, pushGainDb = 0.0, capDb = 0.0;
    juce::SmoothedValue<double> inputGain { 0.0 };
};
