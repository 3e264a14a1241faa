/*
 * Runs the plug-in's signal path and its hand-over to the host and the views. Host blocks of
 * either precision are cut into chunks, and each chunk passes scrubbing, dry capture, push stage,
 * quality section, limiter, metering, level match and the final bypass and delta mix, in that
 * order. The scrubbed input waits in a ring and is read back at the chain's latency, as the
 * reference for bypass, delta and the "before" readings. prepareToPlay() builds a section for each
 * quality and must run first, since until then blocks pass through untouched. The audio thread
 * leaves the latency, a request flag and its readings in atomics; a timer picks up the flag.
 */
#include "engine/PelkAudioProcessor.h"
#include "engine/MixerPanel.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** dB to linear gain; -100 dB or less is silence. */
    double dbToGain (double db) noexcept
    {
        // The cut-off gives an exact 0, where the formula would still yield 0.00001 at -100 dB.
        // Otherwise 0 dB gives 1 and 20 dB gives 10.
        return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0);
    }

    /** A linear peak in dB as the feeds carry it: -100 for nothing or less. */
    float peakToDb (double peak) noexcept
    {
        // Narrowed before the test: a double too small for a float becomes 0 here and takes the
        // -100 branch, so log10 never sees 0. A peak of 0.5 gives about -6.02 dB.
        const auto v = (float) peak;
        return v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f;
    }

    void atomicMax (std::atomic<float>& target, float value) noexcept
    {
        auto current = target.load();

        // A failed exchange reloads current, so the comparison runs again on the latest value and
        // a larger one written meanwhile is kept. A NaN compares false and leaves the target as it
        // was.
        while (value > current && ! target.compare_exchange_weak (current, value))
        {
        }
    }

    // Goes both to output.prepare() and into the limiter settings of each chunk, so a chunk never
    // asks for another lookahead than the one prepared.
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
    , parameters (*this, nullptr, "PELK", createParameterLayout()) // the history is the store's
{
    for (int i = 0; i < ParamIDs::count; ++i)
    {
        // Used without a null check: each ID in ParamIDs::all must exist in the layout. The
        // raw-value pointers are kept so that the audio thread needs no lookup by name, and the
        // defaults are converted from 0..1 to the parameter's own units because readParam()
        // returns them in place of a raw value.
        auto* param = parameters.getParameter (ParamIDs::all[(size_t) i]);
        paramValues[(size_t) i] = parameters.getRawParameterValue (ParamIDs::all[(size_t) i]);
        paramDefaults[(size_t) i] = param->convertFrom0to1 (param->getDefaultValue());
    }

    mixerPanel = createMixerPanel (feeds, *parameters.getParameter (ParamIDs::empuje));
    startTimer (updatePollMs);
}

PelkAudioProcessor::~PelkAudioProcessor()
{
    // Stopped first, so that no timerCallback() can run on an object already being taken apart.
    stopTimer();
    mixerPanel.reset();
}

int32_t PelkAudioProcessor::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    return mixerPanel->queryIEditController (iid, obj);
}

void PelkAudioProcessor::setIHostApplication (Steinberg::FUnknown* host)
{
    mixerPanel->setIHostApplication (host);
}

bool PelkAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Input and output must match because dry and processed channels are paired one to one for
    // bypass and delta. Mono to stereo is refused, and so is a disabled pair, which is equal but
    // neither mono nor stereo.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorParameter* PelkAudioProcessor::getBypassParameter() const
{
    if (wrapperType == wrapperType_LV2)
        return nullptr;

    return parameters.getParameter (ParamIDs::bypass);
}

//==============================================================================
float PelkAudioProcessor::readParam (ParamIDs::Index i) const noexcept
{
    const float v = paramValues[(size_t) i]->load();
    // The finite test also protects readQuality(), where casting a NaN or an infinity to int would
    // be undefined.
    return std::isfinite (v) ? v : paramDefaults[(size_t) i];
}

int PelkAudioProcessor::readQuality() const noexcept
{
    // The result indexes sections with no further check, so it has to stay from 0 to numQualities
    // - 1.
    return juce::jlimit (0, numQualities - 1, (int) readParam (ParamIDs::iCalidad));
}

ShaperSettings PelkAudioProcessor::readShaperSettings() const noexcept
{
    ShaperSettings s;
    s.pushDb = readParam (ParamIDs::iEmpuje);
    // Per cent to a fraction: 50 becomes 0.5.
    s.effect = readParam (ParamIDs::iEfecto) / 100.0;
    s.curve = readParam (ParamIDs::iCurva);
    // runChain() also reads this field and turns it into the push stage's gain target.
    s.inputDb = readParam (ParamIDs::iEntrada);
    s.outputDb = readParam (ParamIDs::iSalida);
    s.clip = readSwitch (ParamIDs::iClip0);
    return s;
}

LimiterSettings PelkAudioProcessor::readLimiterSettings() const noexcept
{
    LimiterSettings s;
    // The output level travels apart from the limiter settings, as outputGain in
    // readOutputSettings().
    s.trimDb = 0.0;
    s.ceilingDb = readParam (ParamIDs::iTecho);
    s.releaseMs = readParam (ParamIDs::iLiberacion);
    s.automaticRelease = readSwitch (ParamIDs::iAuto);
    s.lookaheadMs = limiterLookaheadMs;
    s.link = readParam (ParamIDs::iEnlace) / 100.0;
    return s;
}

OutputStage::Settings PelkAudioProcessor::readOutputSettings() const noexcept
{
    OutputStage::Settings s;
    s.limiter = readLimiterSettings();
    s.outputGain = dbToGain (readParam (ParamIDs::iSalida));
    // Either switch is enough: the parameter, or the host's own bypass for the block now being
    // processed.
    s.bypass = readSwitch (ParamIDs::iBypass) || hostBypassed;
    return s;
}

int PelkAudioProcessor::getChainLatency() const noexcept
{
    // Before prepareToPlay() there is no section and it counts as 0. A section of 60 samples and a
    // limiter delay of 576 make 636.
    return (currentSection != nullptr ? currentSection->latency : 0) + output.getLatencySamples();
}

int latencyOfProcessedBlock (const juce::AudioProcessor& processor) noexcept
{
    // Asks the chain itself: after a section swap getLatencySamples() keeps the old value until
    // the message thread's next poll.
    if (const auto* p = dynamic_cast<const PelkAudioProcessor*> (&processor))
        return p->getChainLatency();

    return processor.getLatencySamples();
}

const char* unitOfParameter (const juce::AudioProcessorParameter& parameter)
{
    if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        if (const auto* info = ParameterTable::find (withId->getParameterID()))
            return info->unit;

    return "";
}

//==============================================================================
void PelkAudioProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    // The finite test is needed beside the comparison, because a NaN is not <= 0 and would get
    // through.
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        newSampleRate = 48000.0;

    sampleRate = newSampleRate;
    // processChunks() advances by this length, so a 0 would keep its loop from ever ending.
    blockSize = juce::jmax (1, maximumBlockSize);
    preparedSampleRate.store (sampleRate);

    channelCount = juce::jlimit (1, 2, getTotalNumOutputChannels());

    push.prepare (sampleRate, kernelsFor (sectionPath.load()));
    output.prepare (sampleRate, limiterLookaheadMs);
    levelMatch.prepare (sampleRate);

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
    afterStatistics.prepare();

    // The ring must hold one chunk plus the longest latency, or writing a chunk would overwrite
    // dry samples still to be read for it. With 512 samples per chunk and a limiter delay of 576
    // that is 512 + 4097 + 576 = 5185. output.prepare() has to come before this, as the delay is
    // read from it.
    dryCapacity = blockSize + maxSectionLatency + output.getLatencySamples();
    scratch.setSize (2, blockSize);
    alignedDry.setSize (2, blockSize);
    dryDelay.setSize (2, dryCapacity);
    // One entry per run of the chunk, with room for a last, partial run; 1.0 means no reduction.
    runGains.assign ((size_t) (blockSize / OutputStage::runLength + 2), 1.0);

    // One waveform record per 2.5 ms: 120 samples at 48 kHz, 110 at 44.1 kHz. At least 1, so that
    // very low rates still give a valid interval.
    waveInterval = juce::jmax (1, (int) std::lround (sampleRate * 0.0025));

    // Every quality's section now, so that a change never builds anything while
    // audio runs and takes effect at a point fixed by the audio alone.
    for (int k = 0; k < numQualities; ++k)
        sections[(size_t) k] = buildSection (k, sampleRate, blockSize, sectionPath.load());

    currentSection = sections[(size_t) readQuality()].get();

    // Set before reset(), which returns at once while this is false.
    prepared = true;
    reset();
    tellHostLatency (getChainLatency());
}

void PelkAudioProcessor::reset()
{
    // A reset() before the first prepareToPlay() would find currentSection null.
    if (! prepared)
        return;

    // Installs the section already in use once more, which clears its state and applies the
    // present parameter values.
    installSection (currentSection->quality);

    push.reset (dbToGain (readParam (ParamIDs::iEntrada)));
    output.reset (readOutputSettings(), readSwitch (ParamIDs::iDelta));

    for (auto* group : { &inputDetectors, &outputDetectors })
        for (auto& d : *group)
            d.reset();

    loudnessBefore.reset();
    loudnessAfter.reset();
    resetLoudnessStatistics (1);

    dryDelay.clear();
    dryWritePos = 0;

    waveInMax = waveInMin = waveOutMax = waveOutMin = waveReduction = 0.0f;
    waveCounter = 0;
    // Sends the next chunk through startAtCurrentSettings(), so a quality chosen in the meantime
    // takes effect without a fade.
    audioStarted = false;
}

void PelkAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Restored first, so that readQuality() below sees the new value. currentSection belongs to
    // the audio thread and stays as it is, which is why the latency is worked out from sections
    // and not by getChainLatency().
    store.restore (data, sizeInBytes);

    // Before any audio the first chunk starts at the restored quality: the host
    // learns its latency now, before it asks for the first block.
    if (prepared && ! audioStarted)
        tellHostLatency (sections[(size_t) readQuality()]->latency + output.getLatencySamples());
}

void PelkAudioProcessor::tellHostLatency (int latency)
{
    pendingLatency.store (latency);
    handleAsyncUpdate();
}

//==============================================================================
// Quality changes. Before the first sample since prepareToPlay() or reset() the
// chain simply starts at the quality asked for. Once audio runs, a change fades
// out, the audio thread installs the quality's section at the bottom of the fade
// and fades back in; the message thread only tells the host the new latency.

void PelkAudioProcessor::startAtCurrentSettings()
{
    // Chosen before reset(), which reinstalls whatever quality currentSection has.
    currentSection = sections[(size_t) readQuality()].get();
    reset();
    latencyChanged();
    // Comes last because reset() clears this flag; set any earlier, each chunk would start the
    // chain over.
    audioStarted = true;
}

void PelkAudioProcessor::installSection (int k)
{
    // Sections outlive their use, so one that was played before still holds old audio and must be
    // reset before it is heard again. Nothing is allocated here, as this also runs on the audio
    // thread.
    currentSection = sections[(size_t) k].get();
    currentSection->reset();
    currentSection->shaper.reseed();
    currentSection->shaper.apply (readShaperSettings());
}

void PelkAudioProcessor::swapSections (int k)
{
    // A fade may have been asked for by delta alone. The section then keeps running with its
    // state, and the latency stored below is the same as before, which handleAsyncUpdate()
    // ignores.
    const bool installed = k != currentSection->quality;

    if (installed)
        installSection (k);

    output.switched (readSwitch (ParamIDs::iDelta), installed, readLimiterSettings(), getChainLatency());
    latencyChanged();
}

void PelkAudioProcessor::timerCallback()
{
    // The flag is cleared before the latency is read, so a request that arrives during the update
    // stays set for the next poll. latencyChanged() stores the latency before the flag, so a flag
    // seen here comes with its value.
    if (updateRequested.exchange (false))
        handleAsyncUpdate();
}

void PelkAudioProcessor::handleAsyncUpdate()
{
    const int latency = pendingLatency.load();

    // Several changes between two polls merge into one, and the host hears only of the last.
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

    // A host block longer than prepared is split: 1200 samples at a block size of 512 run as 512,
    // 512 and 176.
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
            // The offset applies to the host's buffer only; each chunk starts at sample 0 of
            // scratch, which holds just one block.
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

void PelkAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // readOutputSettings() looks at this flag for each piece of the block. It is cleared
    // afterwards so that the next ordinary block is not bypassed.
    hostBypassed = true;
    processChunks (buffer);
    hostBypassed = false;
}

void PelkAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    hostBypassed = true;
    processChunks (buffer);
    hostBypassed = false;
}

//==============================================================================
void PelkAudioProcessor::processCore (juce::dsp::AudioBlock<double> block)
{
    const int n = (int) block.getNumSamples();
    const int nch = juce::jmin ((int) block.getNumChannels(), 2);

    if (n == 0 || nch == 0)
        return;

    auto chunk = block.getSubsetChannelBlock (0, (size_t) nch);

    if (! audioStarted)
        startAtCurrentSettings();

    // Settings are read again for each piece. With 512 samples and a fade bottom 100 samples away,
    // the first piece takes 100 and ends in swapSections(); the second takes 412 with the new
    // section and no request left. A piece must have at least one sample, or the loop would not
    // advance.
    for (int done = 0; done < n;)
    {
        const auto settings = readChunkSettings();
        const int length = settings.fadeRequest ? output.samplesToFadeBottom (n - done) : n - done;
        runChain (chunk.getSubBlock ((size_t) done, (size_t) length), settings);
        done += length;
    }
}

PelkAudioProcessor::ChunkSettings PelkAudioProcessor::readChunkSettings()
{
    ChunkSettings s;
    s.quality = readQuality();
    // Compared with what is in effect, not with the previous chunk, so the request lasts over as
    // many chunks as the fade needs and ends once the swap is done, or when the parameter goes
    // back.
    s.fadeRequest = s.quality != currentSection->quality || readSwitch (ParamIDs::iDelta) != output.isDeltaActive();
    s.shaper = readShaperSettings();
    s.output = readOutputSettings();
    s.levelMatch = levelMatchOn.load() && ! isNonRealtime();
    return s;
}

void PelkAudioProcessor::runChain (juce::dsp::AudioBlock<double> block, const ChunkSettings& settings)
{
    const int n = (int) block.getNumSamples();
    const int nch = (int) block.getNumChannels();
    double* left = block.getChannelPointer (0);
    double* right = nch > 1 ? block.getChannelPointer (1) : nullptr;

    // Scrubbing comes before the capture so that the ring holds only finite, bounded samples; the
    // capture comes before the push because the later stages overwrite the block.
    scrubInput (block);
    const int dryStart = captureDry (block);

    currentSection->shaper.apply (settings.shaper);
    // The cap is read after apply(), so it belongs to this chunk's settings, and a negative one
    // counts as 0.
    push.setTargets (dbToGain (settings.shaper.inputDb), juce::jmax (currentSection->shaper.getPushCap(), 0.0));
    const double pushedPeak = push.process (left, right, n);

    currentSection->process (block);

    // Read once, so that tapping and publishing agree for the whole chunk even if a view opens or
    // closes meanwhile.
    const bool analysing = feeds.isAnyViewOpen();

    // The exchange serves each request once. It comes before the tap, so this chunk already counts
    // towards the new statistics.
    if (feeds.loudness.resetRequested.exchange (false))
        resetLoudnessStatistics (0);

    if (analysing)
        feeds.curveInputPeak.store ((float) (std::pow (10.0, settings.shaper.pushDb / 20.0) * pushedPeak));

    output.apply (settings.output);
    // Also fills runGains, which tapChunk() reads for the waveform's reduction.
    const double smallestGain = output.limit (left, right, n, runGains.data());

    // Has to precede the possible swap below: the latency must be that of the section that
    // processed this chunk.
    readAlignedDry (dryStart, n, nch);
    const double* dryLeft = alignedDry.getReadPointer (0);
    const double* dryRight = nch > 1 ? alignedDry.getReadPointer (1) : nullptr;

    const bool bypassed = output.isFullyBypassed();

    // The taps come before matchLevel(), so the readings exclude the match gain. Otherwise the
    // match would measure its own correction and chase it.
    if (analysing)
        tapChunk (left, right, n, nch, bypassed);
    else if (settings.levelMatch)
        measureLoudness (left, right, n, nch);

    matchLevel (left, right, n, settings);

    // True at the bottom of the fade, where the output is down and the section can change unheard.
    if (output.mix (left, right, dryLeft, dryRight, n, settings.fadeRequest))
        swapSections (settings.quality);

    // The largest reduction of the chunk, converted once: the same value as the
    // largest of the per-sample reductions, the conversion being monotonic.
    if (analysing)
        publish (bypassed ? 0.0 : -CeilingLimiter::gainToDb (smallestGain));
}

void PelkAudioProcessor::scrubInput (juce::dsp::AudioBlock<double> block) noexcept
{
    // Non-finite samples become silence and absurd ones are held at the bound,
    // before anything else sees them.
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        double* x = block.getChannelPointer (c);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
            x[i] = std::isfinite (x[i]) ? juce::jlimit (-inputBound, inputBound, x[i]) : 0.0;
    }
}

int PelkAudioProcessor::captureDry (juce::dsp::AudioBlock<double> block) noexcept
{
    // The raw input is the reference for bypass and delta.
    const int p0 = dryWritePos;
    const int n = (int) block.getNumSamples();

    for (int c = 0; c < (int) block.getNumChannels(); ++c)
    {
        const double* x = block.getChannelPointer ((size_t) c);
        double* ring = dryDelay.getWritePointer (c);
        // Splits the copy at the ring's end. With a capacity of 5185, position 5000 and 512
        // samples, 185 go to the end, 327 to the start, and the next position is 327.
        const int first = juce::jmin (n, dryCapacity - p0);
        std::copy (x, x + first, ring + p0);
        std::copy (x + first, x + n, ring);
    }

    dryWritePos = (p0 + n) % dryCapacity;
    return p0;
}

void PelkAudioProcessor::readAlignedDry (int writePosition, int n, int channels) noexcept
{
    // The chain's latency back from where this chunk was written: exactly what the
    // host is told, so the dry input lines up sample for sample with the output.
    int r = (writePosition - getChainLatency()) % dryCapacity;

    // In C++ the remainder of a negative number is negative. Position 100 less a latency of 636
    // gives -536, which becomes 4649 in a ring of 5185.
    if (r < 0)
        r += dryCapacity;

    // When the chunk is longer than the latency, the read runs into samples captured in this same
    // chunk: of 1024 samples at a latency of 636, the last 388 do.
    const int first = juce::jmin (n, dryCapacity - r);

    for (int c = 0; c < channels; ++c)
    {
        const double* ring = dryDelay.getReadPointer (c);
        double* dst = alignedDry.getWritePointer (c);
        std::copy (ring + r, ring + r + first, dst);
        std::copy (ring, ring + (n - first), dst + first);
    }
}

void PelkAudioProcessor::tapChunk (const double* left, const double* right, int n, int channels, bool bypassed) noexcept
{
    const double* dryLeft = alignedDry.getReadPointer (0);
    const double* dryRight = alignedDry.getReadPointer (1);
    chunkInPeak = chunkOutPeak = 0.0;

    if (bypassed)
    {
        left = dryLeft;
        right = channels > 1 ? dryRight : nullptr;
        blocksOfBypassedAfterMeter = LoudnessMeter::shortTermBlocks + 1; // the block under way, then a whole window
    }

    const bool delta = output.isDeltaActive() && ! bypassed;

    // Each meter's detector keeps to its own channel, so each can take the whole chunk
    // before the loudness meters and the waveform take it sample by sample.
    for (int k = 0; k < channels; ++k)
    {
        const double* wet = k == 0 || right == nullptr ? left : right;
        chunkInPeak = juce::jmax (chunkInPeak, meterPeak (inputDetectors[(size_t) k], k == 0 ? dryLeft : dryRight, n));
        chunkOutPeak = juce::jmax (chunkOutPeak, meterPeak (outputDetectors[(size_t) k], wet, n));
    }

    for (int i = 0; i < n; ++i)
    {
        const double a = left[i];
        const double b = right != nullptr ? right[i] : a;
        // The limiter reports one gain per run, so all samples of a run share an entry. The sign
        // is turned to make a reduction positive: a gain of 0.5 gives about 6 dB.
        const double reduction = bypassed ? 0.0 : -CeilingLimiter::gainToDb (runGains[(size_t) (i / OutputStage::runLength)]);
        tapSample (dryLeft[i], channels > 1 ? dryRight[i] : 0.0, a, b, channels, (float) reduction, delta);
    }
}

void PelkAudioProcessor::measureLoudness (const double* left, const double* right, int n, int channels) noexcept
{
    const double* dryLeft = alignedDry.getReadPointer (0);
    // Mono feeds both sides of the meter, before and after alike, so the two readings stay
    // comparable.
    const double* dryRight = channels > 1 ? alignedDry.getReadPointer (1) : dryLeft;

    for (int i = 0; i < n; ++i)
    {
        loudnessBefore.add (dryLeft[i], dryRight[i]);

        // The "before" meter takes the sample first. Both are reset and fed in step, so when this
        // one ends a block the other has ended the same block.
        if (loudnessAfter.add (left[i], right != nullptr ? right[i] : left[i]))
            matchLoudnessBlock();
    }
}

void PelkAudioProcessor::matchLoudnessBlock() noexcept
{
    levelMatch.measured (loudnessBefore.getShortTermLufs(), loudnessAfter.getShortTermLufs(), loudnessBefore.getMomentaryLufs());
}

void PelkAudioProcessor::matchLevel (double* left, double* right, int n, const ChunkSettings& settings) noexcept
{
    // On the limited signal, before delta and bypass: a bypassed output is the dry
    // input as ever, and delta is what remains once the loudness is matched.
    // An offline render never hears the match, not even the end of its fade.
    levelMatch.setActive (settings.levelMatch, isNonRealtime());
    // Called with the match off as well, so that a gain still applied when it is switched off can
    // fade out.
    levelMatch.process (left, right, n);
    levelMatchDb.store ((float) levelMatch.getAppliedGainDb());
}

double PelkAudioProcessor::meterPeak (TruePeakDetector& detector, const double* x, int n) noexcept
{
    // In runs that the detector prepares at once: the same readings as measuring
    // sample by sample.
    double largest = 0.0;

    // Each channel has its own detector and must reach it in order. The two float arrays are
    // refilled on each run, so the channels can share them.
    for (int start = 0; start < n; start += TruePeakDetector::blockLength)
    {
        const int count = juce::jmin (TruePeakDetector::blockLength, n - start);
        std::transform (x + start, x + start + count, meterInput.begin(), [] (double v) { return (float) v; });

        detector.prepareBlock (meterInput.data(), count);
        detector.measurePreparedRun (meterInput.data(), count, meterPeaks.data());

        for (int i = 0; i < count; ++i)
            largest = juce::jmax (largest, (double) meterPeaks[(size_t) i]);
    }

    return largest;
}

//==============================================================================
void PelkAudioProcessor::tapSample (double dL, double dR, double a, double b, int nch, float reductionDb, bool delta)
{
    waveReduction = juce::jmax (waveReduction, reductionDb);

    loudnessBefore.add (dL, nch > 1 ? dR : dL);

    if (loudnessAfter.add (a, b))
        addLoudnessBlock();

    for (int k = 0; k < nch; ++k)
    {
        const double d = k == 0 ? dL : dR;
        const double w = k == 0 ? a : b;
        // Delta is what the chain adds: 0.5 processed over 0.3 dry draws 0.2. It changes only the
        // drawn waveform; loudness and peaks take the processed signal.
        const double o = delta ? w - d : w;
        waveInMax = juce::jmax (waveInMax, (float) d);
        waveInMin = juce::jmin (waveInMin, (float) d);
        waveOutMax = juce::jmax (waveOutMax, (float) o);
        waveOutMin = juce::jmin (waveOutMin, (float) o);
    }

    // The counter carries over from chunk to chunk, so the records do not depend on the host's
    // block size.
    if (++waveCounter >= waveInterval)
    {
        feeds.writeWaveRecord ({ waveInMax, waveInMin, waveOutMax, waveOutMin, waveReduction });

        // The extremes start again at 0, so a record's maximum is never below 0 and its minimum
        // never above it.
        waveInMax = waveInMin = waveOutMax = waveOutMin = waveReduction = 0.0f;
        waveCounter = 0;
    }
}

void PelkAudioProcessor::publish (double maxGr)
{
    // Chunks can follow each other faster than a view reads, and a plain store would lose a peak
    // that fell between two reads.
    atomicMax (feeds.inputPeakDb, peakToDb (chunkInPeak));
    atomicMax (feeds.outputPeakDb, peakToDb (chunkOutPeak));
    atomicMax (feeds.gainReductionDb, (float) maxGr);

    const double before = loudnessBefore.getShortTermLufs();
    const double after = loudnessAfter.getShortTermLufs();
    // A difference against near-silence says nothing, so it reads 0 unless both sides are above
    // -70. From -20 before to -14 after gives 6.
    feeds.loudnessGainLu.store (before > -70.0 && after > -70.0 ? (float) (after - before) : 0.0f);

    truePeakMax = juce::jmax (truePeakMax, chunkOutPeak);

    if (loudnessBlocksEnded > 0)
        publishLoudness();
}

void PelkAudioProcessor::resetLoudnessStatistics (int blocksAlreadyClean) noexcept
{
    afterStatistics.reset();
    truePeakMax = 0.0;
    blocksSinceStatisticsReset = blocksAlreadyClean;
}

void PelkAudioProcessor::addLoudnessBlock() noexcept
{
    // After a reset asked for mid-block, the windows count once they lie wholly
    // after it: the block it fell in ends first, then 4 (or 30) whole ones.
    ++blocksSinceStatisticsReset;
    ++loudnessBlocksEnded;

    // Under bypass the views' meters take the dry input, which says nothing of what
    // the chain adds: the level match holds until their short-term window holds
    // processed audio alone again.
    if (blocksOfBypassedAfterMeter > 0)
        --blocksOfBypassedAfterMeter;
    else
        matchLoudnessBlock();

    // After a mid-block reset the count starts at 0: the interrupted block makes it 1 and four
    // whole ones make it 5, the first to pass. After reset() it starts at 1, so the fourth block
    // already passes.
    if (blocksSinceStatisticsReset > 4 && loudnessAfter.isMomentaryWindowFull())
        afterStatistics.addMomentary (loudnessAfter.getMomentaryLufs());

    // The same rule for the short-term window of 30 blocks, or 3 s.
    if (blocksSinceStatisticsReset > 30 && loudnessAfter.isShortTermWindowFull())
        afterStatistics.addShortTerm (loudnessAfter.getShortTermLufs());
}

void PelkAudioProcessor::publishLoudness() noexcept
{
    auto& feed = feeds.loudness;
    feed.momentary.store ((float) loudnessAfter.getMomentaryLufs());
    feed.shortTerm.store ((float) loudnessAfter.getShortTermLufs());
    feed.momentaryMax.store ((float) afterStatistics.getMomentaryMaxLufs());
    feed.shortTermMax.store ((float) afterStatistics.getShortTermMaxLufs());
    feed.integrated.store ((float) afterStatistics.getIntegratedLufs());
    feed.range.store ((float) afterStatistics.getLoudnessRangeLu());
    feed.truePeakMax.store (peakToDb (truePeakMax));
    // Raised after the readings are stored, so a reader that sees the new count finds readings at
    // least as new. It adds a number because a long chunk can end several blocks: 9600 samples at
    // 48 kHz hold two of 100 ms.
    feed.blocks.fetch_add (loudnessBlocksEnded);
    loudnessBlocksEnded = 0;
}


//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The framework's wrapper takes ownership and deletes the instance.
    return new PelkAudioProcessor();
}
