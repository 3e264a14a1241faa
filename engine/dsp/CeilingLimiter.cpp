#include "engine/dsp/CeilingLimiter.h"

#include "engine/dsp/Decibels.h"
#include <algorithm>
#include <cmath>

static_assert (GainSmoother::maxBlock >= TruePeakDetector::blockLength, "a prepared run is smoothed in one go");

namespace
{
    constexpr int countCap = 1 << 30;
    constexpr double unityTolerance = 1e-9;     // -0.0000087 dB

    // The automatic release's character from the release time: the held gain's fast
    // step takes a twentieth of it, its recent top falls over 2.5 times it, and it
    // releases fast from 0.2 (2 dB at unity) under that top. The quick smoothers (a
    // 1 ms window) release over a 240th of it and are wholly let in from 0.1 (0.9 dB at
    // unity) under the held gain's top.
    constexpr double autoFastShare = 0.05, autoTopFallFactor = 2.5, autoTopFallMaxMs = 150.0, autoFastDistance = 0.2;
    constexpr double autoQuickWindowMs = 1.0, autoQuickReleaseShare = 1.0 / 240.0, autoQuickDistance = 0.1;

    /** The release step per sample of a time constant in ms. */
    double stepFor (double ms, double sampleRate)
    {
        return 1.0 - std::exp (-1.0 / (std::max (ms, 0.1) * 0.001 * sampleRate));
    }

    /** Lookahead in ms to an even number of samples, at least 8. */
    int evenSamples (double ms, double sampleRate)
    {
        const auto half = (int) std::lround (ms * 0.0005 * sampleRate);
        return 2 * (half < 5 ? 4 : half);
    }
}

int CeilingLimiter::getDetectorDelay() const noexcept
{
    return detectors[0].getDelaySamples();
}

void CeilingLimiter::prepare (double newSampleRate, double maxLookaheadMs)
{
    sampleRate = newSampleRate;

    for (auto& d : detectors)
        d.prepare (sampleRate);

    maxLookahead = evenSamples (maxLookaheadMs, sampleRate);
    // 2 ms until apply() sets the requested lookahead.
    const auto e = (int) std::lround (sampleRate * 0.001);
    attackLength = std::min (2 * (e < 5 ? 4 : e), maxLookahead);

    const auto delayLength = (size_t) (maxLookahead + getDetectorDelay() + 1);
    delayLeft.assign (delayLength, 0.0);
    delayRight.assign (delayLength, 0.0);

    for (auto& s : smoothers)
        s.prepare (maxLookahead);

    quickWindow = std::min (evenSamples (autoQuickWindowMs, sampleRate), maxLookahead);

    for (auto& s : quickSmoothers)
        s.prepare (maxLookahead);

    // Positions count from here: a reset() that starts the chain at its first
    // sample, or a section switch later on, leaves what a render keeps in place.
    inputPosition = 0;
    keptInputFrom = std::numeric_limits<std::int64_t>::min();
    keptInputUntil = std::numeric_limits<std::int64_t>::max();
    schedule.clear();
    reset();
}

void CeilingLimiter::reset()
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0);
    std::fill (delayRight.begin(), delayRight.end(), 0.0);

    for (auto& d : detectors)
        d.reset();

    reinitialiseSmoothers();
    trim = -1.0;
    delayIndex = quietCount = unityCount = 0;
    idleActive = false;
    smoothersHeld = true;
}

void CeilingLimiter::keepOutput (std::int64_t from, std::int64_t until) noexcept
{
    // The output sample at position p is the input sample from p - latency.
    keptInputFrom = from - getLatencySamples();
    keptInputUntil = until - getLatencySamples();
}

void CeilingLimiter::scheduleCeiling (const std::vector<CeilingPlace>& places)
{
    // The peak measured at a step lands maxLookahead steps later in the output; the
    // guard covers the detector's span on either side and the quiet samples that idle
    // mode counts before it begins.
    const auto taps = detectors[0].getTaps();
    schedule.set (places, maxLookahead, 2 * taps + 64);
}

void CeilingLimiter::useCeilingAt (std::int64_t step) noexcept
{
    const auto factor = schedule.factorAt (step);
    useCeiling (factor < 1.0 ? ceilingLin * factor : ceilingLin);
}

void CeilingLimiter::useCeiling (double ceiling) noexcept
{
    if (ceiling == ceilingNow)
        return;

    ceilingNow = ceiling;

    for (auto& d : detectors)
        d.setThreshold ((float) (ceilingNow * 0.75));
}

void CeilingLimiter::silenceOutsideKept (double* a, double* b, int n) noexcept
{
    // Nothing to do but count, except in the runs that cross an edge of a render.
    if (inputPosition < keptInputFrom || inputPosition + n > keptInputUntil)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto p = inputPosition + i;

            if (p < keptInputFrom || p >= keptInputUntil)
                a[i] = b[i] = 0.0;
        }
    }

    inputPosition += n;
}

void CeilingLimiter::apply (const LimiterSettings& settings)
{
    trimTarget = decibels::toGain (settings.trimDb);

    if (trim < 0.0)
        trim = trimTarget;

    ceilingLin = ceilingNow = decibels::toGain (settings.ceilingDb);

    for (auto& d : detectors)
        d.setThreshold ((float) (ceilingLin * 0.75));

    releaseCoef = stepFor (settings.releaseMs, sampleRate);
    automaticRelease.slow = releaseCoef;
    automaticRelease.fast = stepFor (settings.releaseMs * autoFastShare, sampleRate);
    automaticRelease.topFall = heldTopFall = stepFor (std::min (settings.releaseMs * autoTopFallFactor, autoTopFallMaxMs), sampleRate);
    automaticRelease.closeness = 1.0 / autoFastDistance;
    quickRelease = stepFor (settings.releaseMs * autoQuickReleaseShare, sampleRate);

    // Quick smoothers that have not been running start anew and are not let in until
    // every sample in flight has reached them.
    if (settings.automaticRelease && ! quickRunning())
    {
        for (auto& s : quickSmoothers)
            s.reinitialise (quickWindow);

        heldTops[0] = heldTops[1] = 1.0;
        quickWarmUp = getLatencySamples();
    }

    releaseFollowsMaterial = settings.automaticRelease;

    link = std::min (std::max (settings.link, 0.0), 1.0);
    const auto nowLinked = link > 0.999;

    // Unlinking: the second channel's smoother, idle while linked, goes on from the
    // shared gain. Linking: the two go on apart until every sample in flight has been
    // measured linked, then the second glides onto the first (joinGains()).
    if (linked && ! nowLinked && joinCountdown == 0)
    {
        smoothers[1].copyStateFrom (smoothers[0]);
        quickSmoothers[1].copyStateFrom (quickSmoothers[0]);
        heldTops[1] = heldTops[0];
    }

    if (! linked && nowLinked)
        joinCountdown = getLatencySamples() + maxLookahead;
    else if (! nowLinked)
        joinCountdown = 0;

    linked = nowLinked;

    const auto w = std::min (evenSamples (settings.lookaheadMs, sampleRate), maxLookahead);

    if (w != attackLength)
    {
        attackLength = w;
        reinitialiseSmoothers();
    }
}

void CeilingLimiter::reinitialiseSmoothers()
{
    for (auto& s : smoothers)
        s.reinitialise (attackLength);

    for (auto& s : quickSmoothers)
        s.reinitialise (quickWindow);

    // All start from the same rest, every one of them valid.
    heldTops[0] = heldTops[1] = 1.0;
    quickShare = releaseFollowsMaterial ? 1.0 : 0.0;
    quickWarmUp = 0;
    joinCountdown = 0;
}

double CeilingLimiter::joinGains (double gL, double gR) noexcept
{
    // While samples measured apart are in flight each channel keeps its own gain; then
    // the second channel's gain glides onto the first's over maxLookahead samples.
    const auto glide = std::min (joinCountdown, maxLookahead);
    --joinCountdown;
    return gL + (gR - gL) * ((double) glide / (double) maxLookahead);
}

double CeilingLimiter::nextQuickShare() noexcept
{
    if (quickWarmUp > 0)
    {
        --quickWarmUp;
        return quickShare;
    }

    const auto step = 1.0 / (double) maxLookahead;
    quickShare = releaseFollowsMaterial ? std::min (quickShare + step, 1.0) : std::max (quickShare - step, 0.0);
    return quickShare;
}

double CeilingLimiter::blend (int k, double held, double quick, double share) noexcept
{
    // Each gain keeps the ceiling on its own, so any mix of the two does.
    // The top's fall as top * (1 - fall) + held * fall: one step fewer waits for the
    // previous top.
    auto& top = heldTops[k];
    top = std::max (held, top * (1.0 - heldTopFall) + held * heldTopFall);
    const auto distance = std::min ((top - held) * (1.0 / autoQuickDistance), 1.0);
    return held + (std::max (quick, held) - held) * (distance * share);
}

double CeilingLimiter::smooth (int k, double need, bool quick, double share) noexcept
{
    if (! quick)
        return smoothers[k].next (need, releaseCoef);

    const auto held = releaseFollowsMaterial ? smoothers[k].next (need, automaticRelease) : smoothers[k].next (need, releaseCoef);
    return blend (k, held, quickSmoothers[k].next (need, quickRelease), share);
}

void CeilingLimiter::smoothRun (int k, double* gains, bool quick, const double* shares, int n) noexcept
{
    if (! quick)
    {
        smoothers[k].nextBlock (gains, releaseCoef, gains, n);
        return;
    }

    double quickGains[TruePeakDetector::blockLength];

    if (releaseFollowsMaterial)
    {
        GainSmoother::nextBlocks (smoothers[k], automaticRelease, gains, quickSmoothers[k], quickRelease, quickGains, gains, n);
    }
    else
    {
        quickSmoothers[k].nextBlock (gains, quickRelease, quickGains, n);
        smoothers[k].nextBlock (gains, releaseCoef, gains, n);
    }

    for (int i = 0; i < n; ++i)
        gains[i] = blend (k, gains[i], quickGains[i], shares[i]);
}

void CeilingLimiter::writeDelay (double l, double r) noexcept
{
    delayLeft[(size_t) delayIndex] = l;
    delayRight[(size_t) delayIndex] = r;
    delayIndex = delayIndex + 1 < (int) delayLeft.size() ? delayIndex + 1 : 0;
}

void CeilingLimiter::delayRun (const double* gainLeft, const double* gainRight, double* a, double* b, int n) noexcept
{
    // writeDelay() and the gain on the sample it makes the oldest, for n samples. When
    // the run is shorter than the delay, every sample read was stored before the run
    // and each place is read one step before the run's write lands on it, so reads
    // and writes can go as copies up to the ring's end.
    const auto length = (int) delayLeft.size();

    if (n >= length)
    {
        for (int i = 0; i < n; ++i)
        {
            writeDelay (trimmedLeft[(size_t) i], trimmedRight[(size_t) i]);
            a[i] = gainLeft[i] * delayLeft[(size_t) delayIndex];
            b[i] = gainRight[i] * delayRight[(size_t) delayIndex];
        }

        return;
    }

    for (int i = 0, read = delayIndex + 1 < length ? delayIndex + 1 : 0; i < n;)
    {
        const auto count = std::min (n - i, length - read);

        for (int k = 0; k < count; ++k)
        {
            a[i + k] = gainLeft[i + k] * delayLeft[(size_t) (read + k)];
            b[i + k] = gainRight[i + k] * delayRight[(size_t) (read + k)];
        }

        i += count;
        read = 0;
    }

    for (int i = 0; i < n;)
    {
        const auto count = std::min (n - i, length - delayIndex);
        std::copy_n (trimmedLeft.data() + i, count, delayLeft.data() + delayIndex);
        std::copy_n (trimmedRight.data() + i, count, delayRight.data() + delayIndex);
        i += count;
        delayIndex = delayIndex + count < length ? delayIndex + count : 0;
    }
}

double CeilingLimiter::process (double& a, double& b)
{
    return gainToDb (processGain (a, b));
}

double CeilingLimiter::processGain (double& a, double& b)
{
    if (! schedule.empty())
        useCeilingAt (inputPosition);

    silenceOutsideKept (&a, &b, 1);
    trim = (trimTarget - trim) * 0.002 + trim;
    return limitTrimmed (trim * a, trim * b, -1, a, b);
}

double CeilingLimiter::processBlock (double* a, double* b, int n)
{
    double smallest = 1.0;

    for (int start = 0; start < n; start += TruePeakDetector::blockLength)
    {
        const int count = std::min (TruePeakDetector::blockLength, n - start);
        const auto step = inputPosition;
        const bool scheduled = ! schedule.empty() && schedule.reachesAny (step, step + count);

        if (! scheduled)
            useCeiling (ceilingLin);

        silenceOutsideKept (a + start, b + start, count);
        trimRun (a + start, b + start, count);

        detectors[0].prepareBlock (levelsLeft.data(), count);
        detectors[1].prepareBlock (levelsRight.data(), count);

        // Idle mode and the held unity gain both wait for unityCount to reach the hold
        // length; a run that ends before it could cannot take either, so every sample
        // of it is measured and smoothed, which the run form does stage by stage.
        if (unityCount + count <= holdLength() && ! scheduled)
        {
            smallest = std::min (smallest, limitActiveRun (a + start, b + start, count));
            continue;
        }

        for (int i = 0; i < count; ++i)
        {
            if (scheduled)
                useCeilingAt (step + i);

            smallest = std::min (smallest, limitTrimmed (trimmedLeft[(size_t) i], trimmedRight[(size_t) i], i,
                                                         a[start + i], b[start + i]));
        }
    }

    return smallest;
}

void CeilingLimiter::trimRun (const double* a, const double* b, int n) noexcept
{
    // Once the trim has reached its target, each step leaves it exactly where it is.
    const auto settled = trim == trimTarget;

    for (int i = 0; i < n; ++i)
    {
        if (! settled)
            trim = (trimTarget - trim) * 0.002 + trim;

        trimmedLeft[(size_t) i] = trim * a[i];
        trimmedRight[(size_t) i] = trim * b[i];
        levelsLeft[(size_t) i] = (float) trimmedLeft[(size_t) i];
        levelsRight[(size_t) i] = (float) trimmedRight[(size_t) i];
    }
}

double CeilingLimiter::limitActiveRun (double* a, double* b, int n)
{
    if (n <= 0)
        return 1.0;

    leaveIdleMode();
    smoothersHeld = false;

    // The required gains (what limitTrimmed() hands the smoothers)...
    auto* gainLeft = runGainLeft.data();
    auto* gainRight = runGainRight.data();
    float peaksLeft[TruePeakDetector::blockLength], peaksRight[TruePeakDetector::blockLength];
    bool needsOne[TruePeakDetector::blockLength];

    detectors[0].measurePreparedRun (levelsLeft.data(), n, peaksLeft);
    detectors[1].measurePreparedRun (levelsRight.data(), n, peaksRight);

    const auto q = quietLevel();

    for (int i = 0; i < n; ++i)
        countQuiet (trimmedLeft[(size_t) i], trimmedRight[(size_t) i], q);

    // c / c is exactly 1: the gains come out of one division each, with no branch,
    // for the whole run.
    const auto c = ceilingNow;

    for (int i = 0; i < n; ++i)
    {
        const auto need0 = c / std::max (c, (double) peaksLeft[i]);
        const auto need1 = c / std::max (c, (double) peaksRight[i]);
        const auto m = std::min (need0, need1);
        gainLeft[i] = need0 + (m - need0) * link;
        gainRight[i] = need1 + (m - need1) * link;
        needsOne[i] = need0 == 1.0 && need1 == 1.0;
    }

    // ... smoothed ...
    // (the quick share, when the quick smoothers run, decided for the whole run as
    // limitTrimmed() decides it for each sample)...
    double shares[TruePeakDetector::blockLength];
    const auto quick = quickRunning();

    if (quick && quickWarmUp == 0 && releaseFollowsMaterial && quickShare >= 1.0)
        std::fill_n (shares, n, 1.0);   // wholly let in, as nextQuickShare() would keep it
    else if (quick)
        for (int i = 0; i < n; ++i)
            shares[i] = nextQuickShare();

    smoothRun (0, gainLeft, quick, shares, n);

    if (linked && joinCountdown == 0)
    {
        std::copy_n (gainLeft, n, gainRight);
    }
    else
    {
        smoothRun (1, gainRight, quick, shares, n);

        for (int i = 0; i < n && joinCountdown > 0; ++i)
            gainRight[i] = joinGains (gainLeft[i], gainRight[i]);
    }

    // ... and applied to the delayed audio.
    delayRun (gainLeft, gainRight, a, b, n);
    double smallest = 1.0;

    for (int i = 0; i < n; ++i)
    {
        const auto u = std::min (gainLeft[i], gainRight[i]);
        countUnity (needsOne[i], u);
        smallest = std::min (smallest, u);
    }

    return smallest;
}

double CeilingLimiter::limitTrimmed (double l, double r, int prepared, double& a, double& b)
{
    countQuiet (l, r, quietLevel());

    const auto quietLength = detectors[0].getTaps() + 32;

    if (quietCount > quietLength && unityCount >= holdLength())
    {
        if (! smoothersHeld)
        {
            reinitialiseSmoothers();
            smoothersHeld = true;
        }

        idleActive = true;
        detectors[0].writeHistory ((float) l);
        detectors[1].writeHistory ((float) r);

        writeDelay (l, r);
        a = delayLeft[(size_t) delayIndex];
        b = delayRight[(size_t) delayIndex];
        return 1.0;
    }

    leaveIdleMode();

    double need[2];
    const double samples[2] = { l, r };

    for (int k = 0; k < 2; ++k)
    {
        float peak = 0.0f;

        if (prepared < 0)
            detectors[k].measure ((float) samples[k], peak);
        else
            detectors[k].measurePrepared (prepared, (float) samples[k], peak);

        need[k] = ceilingNow < peak ? ceilingNow / peak : 1.0;
    }

    const auto m = std::min (need[0], need[1]);
    double gL, gR;

    if (m >= 1.0 && unityCount >= holdLength())
    {
        if (! smoothersHeld)
        {
            reinitialiseSmoothers();
            smoothersHeld = true;
        }

        gL = gR = 1.0;
    }
    else
    {
        smoothersHeld = false;
        const auto quick = quickRunning();
        const auto share = quick ? nextQuickShare() : 0.0;
        gL = smooth (0, need[0] + (m - need[0]) * link, quick, share);
        gR = linked && joinCountdown == 0 ? gL : smooth (1, need[1] + (m - need[1]) * link, quick, share);

        if (joinCountdown > 0)
            gR = joinGains (gL, gR);
    }

    writeDelay (l, r);
    a = gL * delayLeft[(size_t) delayIndex];
    b = gR * delayRight[(size_t) delayIndex];

    const auto u = std::min (gL, gR);
    countUnity (need[0] == 1.0 && need[1] == 1.0, u);
    return u;
}

void CeilingLimiter::leaveIdleMode() noexcept
{
    if (! idleActive)
        return;

    for (auto& d : detectors)
        d.rebuildHistory();

    idleActive = false;
}

double CeilingLimiter::quietLevel() const noexcept
{
    // Idle mode measures nothing, so it may only last while no reconstruction of the
    // samples can reach the ceiling: the samples stay under the ceiling divided by the
    // most that interpolation can add (-10.1 dB). Samples a little louder than that can
    // still add up to an inter-sample peak over the ceiling (a burst following the sign
    // of a sinc does).
    return ceilingNow / detectors[0].getInterpolationBound();
}

void CeilingLimiter::countQuiet (double l, double r, double q) noexcept
{
    // Without a branch: on loud material the test is a coin toss.
    const auto counted = std::min (quietCount + 1, countCap);
    quietCount = (std::abs (l) <= q) & (std::abs (r) <= q) ? counted : 0;
}

void CeilingLimiter::countUnity (bool noGainNeeded, double u) noexcept
{
    // The release approaches 1 exponentially and, in floating point, can settle a few
    // ulps short of it for good (the step falls below half an ulp, and the running sums
    // of the averages may round either way). Demanding exactly 1 here would then keep
    // the limiter out of idle mode until the next reset, so a gain within unityTolerance
    // counts as having come to rest; the smoothers are re-initialised to exactly 1 once
    // it has rested long enough.
    const auto atUnity = noGainNeeded && u >= 1.0 - unityTolerance;
    unityCount = atUnity ? std::min (unityCount + 1, countCap) : 0;
}
