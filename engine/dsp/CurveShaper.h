#pragma once

#include "engine/dsp/VectorKernels.h"

#include <array>

/** Settings the chain hands to the curve stage once per chunk.

    Only pushDb, effect, curve and clip drive the curve stage; the two gains travel
    with the record so that the whole chunk's settings stay together.
*/
struct ShaperSettings
{
    double pushDb = 0.0;    // empuje, dB
    double effect = 0.0;    // efecto / 100, 0..1
    double curve = 0.0;     // curva, -50..50
    double inputDb = 0.0;   // entrada, dB
    double outputDb = 0.0;  // salida, dB
    bool clip = false;      // clip0
};

/** The curve law: a blend of a tanh saturator and the clean signal.

    The slope at 0 is 1 for any amount and hardness, so quiet material passes at unity;
    for large |x| the tanh part tends to +-amount / hardness. An amount of exactly 0
    returns x untouched (a NaN amount is treated as non-zero).
*/
double curveTransfer (double x, double amount, double hardness);

/** Parameter values needed to draw the static transfer of the chain. */
struct CurveDisplayParams
{
    double pushDb = 0.0;         // dB
    double effectPercent = 0.0;  // percent
    double curve = 0.0;          // -50..50
    bool clip = false;
    double inputDb = 0.0;        // dB
    double outputDb = 0.0;       // dB
    double ceilingDb = 0.0;      // dB
};

/** Static chain output for a linear display input level x: input gain, curve, optional
    0 dBFS clip, output gain and an ideal ceiling. The push stage and the limiter's time
    behaviour are left out on purpose.
*/
double curveDisplayLevel (double x, const CurveDisplayParams& params);

/** State of the curve stage, run at the oversampled rate.

    apply() once per chunk sets new targets; drive, amount and hardness then ramp
    together over 20 ms and the clip crossfades over 10 ms. The first apply() after
    construction or reseed() takes every value at once.
    Nothing here allocates.
*/
class CurveShaper
{
public:
    CurveShaper() = default;

    /** Sets the ramp lengths for a section running at oversampledRate and re-seeds. */
    void prepare (double oversampledRate);

    /** The inner loops to run (baseline ones until told otherwise). */
    void setKernels (const VectorKernels& k) noexcept { kernels = &k; }

    /** The next apply() takes every value without a ramp. */
    void reseed();

    void apply (const ShaperSettings& settings);

    /** Processes n samples in place. right may be nullptr for a single channel. */
    void process (double* left, double* right, int n);

    /** Largest push gain in dB allowed by the current push setting. */
    double getPushCap() const noexcept          { return pushCap; }

    int getRampLength() const noexcept          { return rampLength; }
    int getClipRampLength() const noexcept      { return clipRampLength; }
    double getDrive() const noexcept            { return drive; }
    double getAmount() const noexcept           { return amount; }
    double getHardness() const noexcept         { return hardness; }
    double getClipAmount() const noexcept       { return clipAmount; }

private:
    // Samples whose settings are laid out at once; the curve then runs over them
    // channel by channel.
    static constexpr int span = 256;

    void fillSettings (int n) noexcept;

    const VectorKernels* kernels = &baselineKernels();
    std::array<double, span> driveRun {}, amountRun {}, hardnessRun {}, tanhScaleRun {}, clipRun {};

    bool seeded = false;
    // One sample until prepare() says otherwise: a zero length would leave a pending
    // ramp that never reaches its target.
    int rampLength = 1;
    int clipRampLength = 1;
    int rampCountdown = 0;
    int clipCountdown = 0;
    double drive = 1.0, driveTarget = 1.0, driveStep = 0.0;
    double amount = 0.0, amountTarget = 0.0, amountStep = 0.0;
    double hardness = 1.0, hardnessTarget = 1.0, hardnessStep = 0.0;
    double clipAmount = 0.0, clipTarget = 0.0, clipStep = 0.0;
    double pushCap = 0.0;
};
