#include "engine/PelkAudioProcessor.h"
#include "host/ReaperEmbed.h"

#include <cmath>

namespace
{
    /** dB to linear gain; -100 dB or less is silence. */
    double dbToGain (double db) noexcept
    {
        return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0);
    }

    void atomicMax (std::atomic<float>& target, float value) noexcept
    {
        auto current = target.load();

        while (value > current && ! target.compare_exchange_weak (current, value))
        {
        }
    }

    constexpr double limiterReleaseMs = 60.0;
    constexpr double limiterLookaheadMs = 12.0;

    // Room for the latency of any section (x16 stays far below it) without re-preparing.
    constexpr int maxSectionLatency = 4097;

    // How often the message thread looks for work asked for by the audio thread.
    constexpr int updatePollMs = 10;
}

//==============================================================================
PelkAudioProcessor::PelkAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, &undoManager, "PELK", createParameterLayout())
{
    for (int i = 0; i < ParamIDs::count; ++i)
        paramValues[(size_t) i] = parameters.getRawParameterValue (ParamIDs::all[i]);

    waveRecords.resize ((size_t) waveFifoSize);
    reaperEmbed = std::make_unique<ReaperEmbed> (*this);
    startTimer (updatePollMs);
}

PelkAudioProcessor::~PelkAudioProcessor()
{
    stopTimer();
    reaperEmbed.reset();
    delete pendingSection.exchange (nullptr);
    delete retiredSection.exchange (nullptr);
}

int32_t PelkAudioProcessor::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    return reaperEmbed->queryIEditController (iid, obj);
}

void PelkAudioProcessor::setIHostApplication (Steinberg::FUnknown* host)
{
    reaperEmbed->setIHostApplication (host);
}

bool PelkAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorParameter* PelkAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (ParamIDs::bypass);
}

//==============================================================================
int PelkAudioProcessor::readQuality() const noexcept
{
    return juce::jlimit (0, numQualities - 1, (int) readParam (ParamIDs::iCalidad));
}

ShaperSettings PelkAudioProcessor::readShaperSettings() const noexcept
{
    ShaperSettings s;
    s.pushDb = readParam (ParamIDs::iEmpuje);
    s.effect = readParam (ParamIDs::iEfecto) / 100.0;
    s.curve = readParam (ParamIDs::iCurva);
    s.inputDb = readParam (ParamIDs::iEntrada);
    s.outputDb = readParam (ParamIDs::iSalida);
    s.clip = readSwitch (ParamIDs::iClip0);
    return s;
}

LimiterSettings PelkAudioProcessor::readLimiterSettings() const noexcept
{
    LimiterSettings s;
    s.trimDb = 0.0;
    s.ceilingDb = readParam (ParamIDs::iTecho);
    s.releaseMs = limiterReleaseMs;
    s.lookaheadMs = limiterLookaheadMs;
    s.link = 1.0;
    return s;
}

int PelkAudioProcessor::getChainLatency() const noexcept
{
    return (currentSection != nullptr ? currentSection->latency : 0) + limiter.getLatencySamples();
}

//==============================================================================
void PelkAudioProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        newSampleRate = 48000.0;

    sampleRate = newSampleRate;
    blockSize = juce::jmax (1, maximumBlockSize);
    preparedSampleRate.store (sampleRate);
    preparedBlockSize.store (blockSize);
    prepareGeneration.fetch_add (1);

    channelCount = juce::jlimit (1, 2, getTotalNumOutputChannels());

    // Push stage.
    cRms = std::exp (-1.0 / (sampleRate * 10.0 * 0.001));
    cLevelRelease = std::exp (-1.0 / (sampleRate * 250.0 * 0.001));
    cGainFall = std::exp (-1.0 / (sampleRate * 5.0 * 0.001));
    cGainRise = std::exp (-1.0 / (sampleRate * 40.0 * 0.001));
    meanSquare = 0.0;
    levelDb = -200.0;
    pushGainDb = 0.0;

    limiter.prepare (sampleRate, limiterLookaheadMs);

    for (auto* group : { &inputDetectors, &outputDetectors })
    {
        for (auto& d : *group)
        {
            d.prepare (sampleRate);
            d.setThreshold (0.0f); // meters always take the full path
        }
    }

    loudnessBefore.prepare (sampleRate);
    loudnessAfter.prepare (sampleRate);

    dryCapacity = blockSize + maxSectionLatency + limiter.getLatencySamples();
    scratch.setSize (2, blockSize);
    dryDelay.setSize (2, dryCapacity);

    bypassStep = 1.0 / (sampleRate * 0.01);
    waveInterval = juce::jmax (1, (int) std::lround (sampleRate * 0.0025));

    const int rampSteps = (int) std::floor (sampleRate * 0.02);
    inputGain.reset (rampSteps);
    outputGain.reset (rampSteps);

    delete pendingSection.exchange (nullptr);
    delete retiredSection.exchange (nullptr);
    requestedQuality.store (-1);

    auto section = buildSection (readQuality(), sampleRate, blockSize);
    section->generation = prepareGeneration.load();
    currentSection = std::move (section);

    prepared = true;
    reset();

    const int latency = getChainLatency();
    pendingLatency.store (latency);

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void PelkAudioProcessor::reset()
{
    if (! prepared)
        return;

    if (currentSection != nullptr)
    {
        if (currentSection->oversampler != nullptr)
            currentSection->oversampler->reset();

        currentSection->shaper.reseed();
        currentSection->shaper.apply (readShaperSettings());
    }

    meanSquare = 0.0;
    levelDb = -200.0;
    pushGainDb = 0.0;

    limiter.reset();
    limiter.apply (readLimiterSettings());

    for (auto* group : { &inputDetectors, &outputDetectors })
        for (auto& d : *group)
            d.reset();

    loudnessBefore.reset();
    loudnessAfter.reset();

    dryDelay.clear();
    dryWritePos = 0;

    inputGain.setCurrentAndTargetValue (dbToGain (readParam (ParamIDs::iEntrada)));
    outputGain.setCurrentAndTargetValue (dbToGain (readParam (ParamIDs::iSalida)));

    bypassMix = readSwitch (ParamIDs::iBypass) ? 1.0 : 0.0;
    switchGain = 1.0;
    switchHold = 0;
    deltaActive = readSwitch (ParamIDs::iDelta);

    waveInMax = waveInMin = waveOutMax = waveOutMin = 0.0f;
    waveCounter = 0;
}

//==============================================================================
// Quality changes. The audio thread asks, the message thread builds, the audio
// thread swaps at the bottom of a fade and hands the old section back to be
// deleted on the message thread.

bool PelkAudioProcessor::checkQuality (int k)
{
    if (k == currentSection->quality)
        return false;

    if (auto* p = pendingSection.load())
    {
        const bool matches = p->quality == k && p->generation == prepareGeneration.load();

        if (! matches && retiredSection.load() == nullptr)
        {
            // A stale section: hand it back and ask again.
            retiredSection.store (pendingSection.exchange (nullptr));
            requestUpdate();
        }
    }

    if (requestedQuality.load() != k)
    {
        requestedQuality.store (k);
        requestUpdate();
    }

    return pendingSection.load() != nullptr && retiredSection.load() == nullptr;
}

bool PelkAudioProcessor::swapSections (int k)
{
    bool installed = false;
    auto* p = pendingSection.load();

    if (p != nullptr && p->quality == k && p->generation == prepareGeneration.load() && retiredSection.load() == nullptr)
    {
        retiredSection.store (currentSection.release());
        currentSection.reset (pendingSection.exchange (nullptr));

        currentSection->shaper.reseed();
        currentSection->shaper.apply (readShaperSettings());

        limiter.reset();
        limiter.apply (readLimiterSettings());

        switchHold = getChainLatency();
        installed = true;
    }

    deltaActive = readSwitch (ParamIDs::iDelta);
    pendingLatency.store (getChainLatency());
    requestUpdate();
    return installed;
}

void PelkAudioProcessor::timerCallback()
{
    if (updateRequested.exchange (false))
        handleAsyncUpdate();
}

void PelkAudioProcessor::handleAsyncUpdate()
{
    delete retiredSection.exchange (nullptr);

    const int q = requestedQuality.load();

    if (prepared && q >= 0 && pendingSection.load() == nullptr)
    {
        const int generation = prepareGeneration.load();
        auto section = buildSection (q, preparedSampleRate.load(), preparedBlockSize.load());
        section->generation = generation;
        requestedQuality.store (-1);

        if (prepareGeneration.load() == generation)
            pendingSection.store (section.release());
    }

    const int latency = pendingLatency.load();

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

//==============================================================================
template <typename Sample>
void PelkAudioProcessor::processChunks (juce::AudioBuffer<Sample>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    if (! prepared)
        return;

    const int channels = juce::jmin (channelCount, buffer.getNumChannels(), 2);

    if (channels <= 0)
        return;

    const int total = buffer.getNumSamples();

    for (int offset = 0; offset < total; offset += blockSize)
    {
        const int n = juce::jmin (blockSize, total - offset);

        if constexpr (std::is_same_v<Sample, double>)
        {
            juce::dsp::AudioBlock<double> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) offset, (size_t) n);
            processCore (block);
        }
        else
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* src = buffer.getReadPointer (ch, offset);
                double* dst = scratch.getWritePointer (ch);

                for (int i = 0; i < n; ++i)
                    dst[i] = (double) src[i];
            }

            juce::dsp::AudioBlock<double> block (scratch.getArrayOfWritePointers(), (size_t) channels, 0, (size_t) n);
            processCore (block);

            for (int ch = 0; ch < channels; ++ch)
            {
                const double* src = scratch.getReadPointer (ch);
                float* dst = buffer.getWritePointer (ch, offset);

                for (int i = 0; i < n; ++i)
                    dst[i] = (float) src[i];
            }
        }
    }
}

void PelkAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processChunks (buffer);
}

void PelkAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processChunks (buffer);
}

//==============================================================================
void PelkAudioProcessor::processCore (juce::dsp::AudioBlock<double> block)
{
    const int n = (int) block.getNumSamples();
    const int nch = juce::jmin ((int) block.getNumChannels(), 2);

    if (n == 0 || nch == 0)
        return;

    const bool stereo = nch == 2;
    double* ch0 = block.getChannelPointer (0);
    double* ch1 = stereo ? block.getChannelPointer (1) : nullptr;

    // 1. Non-finite samples become silence before anything else sees them.
    for (int c = 0; c < nch; ++c)
    {
        double* x = block.getChannelPointer ((size_t) c);

        for (int i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0;
    }

    // 2. The raw input is the reference for bypass and delta.
    const int p0 = dryWritePos;

    for (int c = 0; c < nch; ++c)
    {
        const double* x = block.getChannelPointer ((size_t) c);
        double* ring = dryDelay.getWritePointer (c);
        const int first = juce::jmin (n, dryCapacity - p0);
        std::copy (x, x + first, ring + p0);
        std::copy (x + first, x + n, ring);
    }

    dryWritePos = (p0 + n) % dryCapacity;

    // 3. Parameters, once per chunk.
    const int quality = readQuality();
    const bool deltaOn = readSwitch (ParamIDs::iDelta);
    const bool fadeRequest = checkQuality (quality) || deltaOn != deltaActive;
    const auto settings = readShaperSettings();

    currentSection->shaper.apply (settings);
    pushCapDb = juce::jmax (currentSection->shaper.getPushCap(), 0.0);
    inputGain.setTargetValue (dbToGain (settings.inputDb));

    // 4. Push stage: an upward gain driven by a 10 ms RMS follower (feed-forward:
    // the level is measured before the push gain).
    double peak = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double g = inputGain.getNextValue();
        const double l = g * ch0[i];
        const double r = stereo ? g * ch1[i] : l;

        const double ms = (l * l + r * r) * 0.5;

        if (std::isfinite (ms))
            meanSquare = (meanSquare - ms) * cRms + ms;

        double lev = meanSquare > 1.0e-20 ? 10.0 * std::log10 (meanSquare) : -200.0;

        if (! (lev > levelDb))
            lev = lev + (levelDb - lev) * cLevelRelease;

        levelDb = lev;

        const double gate = juce::jlimit (0.0, 1.0, (lev + 50.0) / 10.0);
        const double want = juce::jmin (juce::jmax ((-20.0 - lev) * 0.5, 0.0), pushCapDb);
        const double target = gate * want;
        const double coef = target > pushGainDb ? cGainRise : cGainFall;
        pushGainDb = (pushGainDb - target) * coef + target;

        const double w = std::pow (10.0, pushGainDb / 20.0);
        ch0[i] = w * l;
        peak = juce::jmax (peak, std::abs (ch0[i]));

        if (stereo)
        {
            ch1[i] = w * r;
            peak = juce::jmax (peak, std::abs (ch1[i]));
        }
    }

    // 5. Oversampled curve.
    currentSection->process (block.getSubsetChannelBlock (0, (size_t) nch));

    const bool analysing = editorOpen.load() || embedViewCount.load() > 0;

    if (analysing)
        curveInputPeak.store ((float) (std::pow (10.0, settings.pushDb / 20.0) * peak));

    // 6. Output gain, ceiling, delta, bypass and the switch fade.
    limiter.apply (readLimiterSettings());
    outputGain.setTargetValue (dbToGain (settings.outputDb));
    const bool bypassOn = readSwitch (ParamIDs::iBypass);
    const double switchStep = 1.0 / (sampleRate * 0.005);

    int r = (p0 - getChainLatency()) % dryCapacity;

    if (r < 0)
        r += dryCapacity;

    const double* dry0 = dryDelay.getReadPointer (0);
    const double* dry1 = dryDelay.getReadPointer (1);

    bool skipLimiter = false, swapDone = false;
    double minLimiterGain = 1.0;
    chunkInPeak = chunkOutPeak = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double dL = dry0[r];
        const double dR = stereo ? dry1[r] : 0.0;

        const double g = outputGain.getNextValue();
        double a = g * ch0[i];
        double b = stereo ? g * ch1[i] : a;

        if (! skipLimiter)
            minLimiterGain = juce::jmin (minLimiterGain, limiter.processGain (a, b));

        bypassMix = bypassOn ? juce::jmin (bypassMix + bypassStep, 1.0) : juce::jmax (bypassMix - bypassStep, 0.0);

        for (int c = 0; c < nch; ++c)
        {
            double v = c == 0 ? a : b;
            const double d = c == 0 ? dL : dR;

            if (deltaActive)
                v -= d;

            if (bypassMix >= 1.0)
                v = d;
            else if (bypassMix > 0.0)
                v += (d - v) * bypassMix;

            if (switchGain < 1.0)
                v *= switchGain;

            (c == 0 ? ch0 : ch1)[i] = v;
        }

        if (analysing)
            tapSample (dL, dR, a, b, nch);

        if (fadeRequest && ! swapDone)
        {
            switchGain -= switchStep;

            if (switchGain <= 0.0)
            {
                switchGain = 0.0;
                skipLimiter = swapSections (quality);
                swapDone = true;
            }
        }
        else if (switchHold > 0)
        {
            if (! skipLimiter)
                --switchHold;
        }
        else if (switchGain < 1.0 && ! swapDone)
        {
            switchGain = juce::jmin (switchGain + switchStep, 1.0);
        }

        if (++r == dryCapacity)
            r = 0;
    }

    // The largest reduction of the chunk, converted once: the same value as the
    // largest of the per-sample reductions, the conversion being monotonic.
    if (analysing)
        publish (-CeilingLimiter::gainToDb (minLimiterGain));
}

//==============================================================================
void PelkAudioProcessor::tapSample (double dL, double dR, double a, double b, int nch)
{
    loudnessBefore.add (dL, nch > 1 ? dR : dL);
    loudnessAfter.add (a, b);

    for (int k = 0; k < nch; ++k)
    {
        const double d = k == 0 ? dL : dR;
        const double w = k == 0 ? a : b;

        float peak = 0.0f;
        inputDetectors[(size_t) k].measure ((float) d, peak);
        chunkInPeak = juce::jmax (chunkInPeak, (double) peak);

        peak = 0.0f;
        outputDetectors[(size_t) k].measure ((float) w, peak);
        chunkOutPeak = juce::jmax (chunkOutPeak, (double) peak);

        const double o = deltaActive ? w - d : w;
        waveInMax = juce::jmax (waveInMax, (float) d);
        waveInMin = juce::jmin (waveInMin, (float) d);
        waveOutMax = juce::jmax (waveOutMax, (float) o);
        waveOutMin = juce::jmin (waveOutMin, (float) o);
    }

    if (++waveCounter >= waveInterval)
    {
        const auto scope = waveFifo.write (1);

        if (scope.blockSize1 > 0)
            waveRecords[(size_t) scope.startIndex1] = { waveInMax, waveInMin, waveOutMax, waveOutMin };
        else if (scope.blockSize2 > 0)
            waveRecords[(size_t) scope.startIndex2] = { waveInMax, waveInMin, waveOutMax, waveOutMin };

        waveInMax = waveInMin = waveOutMax = waveOutMin = 0.0f;
        waveCounter = 0;
    }
}

void PelkAudioProcessor::publish (double maxGr)
{
    auto toDb = [] (double peak)
    {
        const auto v = (float) peak;
        return v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f;
    };

    atomicMax (inputPeakDb, toDb (chunkInPeak));
    atomicMax (outputPeakDb, toDb (chunkOutPeak));
    atomicMax (gainReductionDb, (float) maxGr);

    const double before = loudnessBefore.getShortTermLufs();
    const double after = loudnessAfter.getShortTermLufs();
    loudnessGainLu.store (before > -70.0 && after > -70.0 ? (float) (after - before) : 0.0f);
}

int PelkAudioProcessor::readWaveRecords (WaveRecord* dest, int capacity)
{
    const auto scope = waveFifo.read (juce::jmin (capacity, waveReadLimit));

    for (int i = 0; i < scope.blockSize1; ++i)
        dest[i] = waveRecords[(size_t) (scope.startIndex1 + i)];

    for (int i = 0; i < scope.blockSize2; ++i)
        dest[scope.blockSize1 + i] = waveRecords[(size_t) (scope.startIndex2 + i)];

    return scope.blockSize1 + scope.blockSize2;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelkAudioProcessor();
}
