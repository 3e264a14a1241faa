/*
 * Runs audio through push, oversampled shaping, limiting and output mixing, in place and in double
 * precision. process() cuts the host block into chunks, processChunk() cuts a chunk again where a
 * switch fade bottoms out, and runChain() takes each piece through the stages on one set of
 * settings. The dry signal is captured ahead of the push and read back late by the chain's
 * latency, so that it lines up with the processed one. prepare() must come first; the first chunk
 * after it or reset() selects the section for the quality then set.
 */
#include "engine/SignalChain.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** dB to linear gain; -100 dB or less is silence. */
    double dbToGain (double db) noexcept
    {
        // -20 dB gives 0.1; the cut at -100 makes the bottom a true zero where the power would
        // leave 0.00001.
        return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0);
    }

    constexpr double limiterLookaheadMs = 12.0;

    // Room for the latency of any section (x16 stays far below it) without re-preparing.
    constexpr int maxSectionLatency = 4097;
}

SignalChain::SignalChain (const ChainParameters& parameters, AnalysisFeeds& feedsToWrite)
    : params (parameters), feeds (feedsToWrite)
{
}

//==============================================================================
float SignalChain::readParam (ParamIDs::Index i) const noexcept
{
    const float v = params.values[(size_t) i]->load();
    return std::isfinite (v) ? v : params.defaults[(size_t) i];
}

int SignalChain::readQuality() const noexcept
{
    // The cast drops the fraction, so 1.9 reads as 1; the clamp keeps the result a valid index
    // into the sections.
    return juce::jlimit (0, numQualities - 1, (int) readParam (ParamIDs::iCalidad));
}

ShaperSettings SignalChain::readShaperSettings() const noexcept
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

LimiterSettings SignalChain::readLimiterSettings() const noexcept
{
    LimiterSettings s;
    s.trimDb = 0.0;
    s.ceilingDb = readParam (ParamIDs::iTecho);
    s.releaseMs = readParam (ParamIDs::iLiberacion);
    s.automaticRelease = readSwitch (ParamIDs::iAuto);
    s.lookaheadMs = limiterLookaheadMs;
    s.link = readParam (ParamIDs::iEnlace) / 100.0;
    return s;
}

OutputStage::Settings SignalChain::readOutputSettings() const noexcept
{
    OutputStage::Settings s;
    s.limiter = readLimiterSettings();
    s.outputGain = dbToGain (readParam (ParamIDs::iSalida));
    s.bypass = readSwitch (ParamIDs::iBypass) || blockContext.hostBypassed;
    return s;
}

int SignalChain::getChainLatency() const noexcept
{
    return sections.currentLatency() + output.getLatencySamples();
}

int SignalChain::getStartingLatency() const noexcept
{
    // Asks for the quality the parameters hold, as the current section may be another one until
    // the first chunk selects it.
    return sections.latencyOf (readQuality()) + output.getLatencySamples();
}

//==============================================================================
void SignalChain::prepare (double newSampleRate, int maximumBlockSize, int channels)
{
    // NaN fails every ordered comparison, so the <= test alone would let it through.
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        newSampleRate = 48000.0;

    sampleRate = newSampleRate;
    blockSize = juce::jmax (1, maximumBlockSize);
    preparedSampleRate.store (sampleRate);

    channelCount = juce::jlimit (1, 2, channels);

    push.prepare (sampleRate, kernelsFor (sections.getPath()));
    output.prepare (sampleRate, limiterLookaheadMs);
    levelMatch.prepare (sampleRate);
    taps.prepare (sampleRate);

    // Comes after output.prepare(), whose latency enters the size along with the block and the
    // longest section latency allowed for.
    dry.prepare (blockSize, blockSize + maxSectionLatency + output.getLatencySamples());
    scratch.setSize (2, blockSize);
    runGains.assign ((size_t) (blockSize / OutputStage::runLength + 2), 1.0);

    // Every quality's section now, so that a change never builds anything while
    // audio runs and takes effect at a point fixed by the audio alone.
    sections.prepare (sampleRate, blockSize, readQuality());

    prepared = true;
    reset();
}

void SignalChain::reset()
{
    // No section is current yet, and currentQuality() would dereference a null pointer.
    if (! prepared)
        return;

    // Keeps the quality that is current; a changed parameter is taken up by
    // startAtCurrentSettings(), which selects before it calls reset().
    sections.install (sections.currentQuality(), readShaperSettings());

    push.reset (dbToGain (readParam (ParamIDs::iEntrada)));
    output.reset (readOutputSettings(), readSwitch (ParamIDs::iDelta));
    taps.reset();
    dry.reset();
    audioStarted = false;
}

//==============================================================================
// Quality changes. Before the first sample since prepare() or reset() the chain
// simply starts at the quality asked for. Once audio runs, a change fades out,
// the audio thread installs the quality's section at the bottom of the fade and
// fades back in; the message thread only tells the host the new latency.

void SignalChain::startAtCurrentSettings()
{
    // reset() installs whatever section is current and clears audioStarted, so the select comes
    // before it and the flag is set after it.
    sections.select (readQuality());
    reset();
    latencyChanged();
    audioStarted = true;
}

void SignalChain::swapSections (int k)
{
    // A fade asked for by delta alone arrives with the quality unchanged; the section then keeps
    // its history.
    const bool installed = k != sections.currentQuality();

    if (installed)
        sections.install (k, readShaperSettings());

    // getChainLatency() is evaluated after the install, so the output stage and the host get the
    // new section's latency.
    output.switched (readSwitch (ParamIDs::iDelta), installed, readLimiterSettings(), getChainLatency());
    latencyChanged();
}

//==============================================================================
template <typename Sample>
void SignalChain::process (juce::AudioBuffer<Sample>& buffer, BlockContext context)
{
    juce::ScopedNoDenormals noDenormals;
    blockReductionDb = 0.0f;

    if (! prepared)
        return;

    const int channels = juce::jmin (channelCount, buffer.getNumChannels(), 2);

    if (channels <= 0)
        return;

    blockContext = context;
    const int total = buffer.getNumSamples();

    // With 512 prepared, a host block of 1200 runs as 512, 512 and 176.
    for (int offset = 0; offset < total; offset += blockSize)
    {
        const int n = juce::jmin (blockSize, total - offset);

        if constexpr (std::is_same_v<Sample, double>)
        {
            juce::dsp::AudioBlock<double> chunk (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) offset, (size_t) n);
            processChunk (chunk);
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

            juce::dsp::AudioBlock<double> chunk (scratch.getArrayOfWritePointers(), (size_t) channels, 0, (size_t) n);
            processChunk (chunk);

            for (int ch = 0; ch < channels; ++ch)
            {
                const double* src = scratch.getReadPointer (ch);
                float* dst = buffer.getWritePointer (ch, offset);

                for (int i = 0; i < n; ++i)
                    dst[i] = (float) src[i];
            }
        }
    }

    // Back to defaults, so that a reset() between blocks does not read the last block's host
    // bypass.
    blockContext = {};
}

template void SignalChain::process (juce::AudioBuffer<float>&, BlockContext);
template void SignalChain::process (juce::AudioBuffer<double>&, BlockContext);

//==============================================================================
void SignalChain::processChunk (juce::dsp::AudioBlock<double> block)
{
    const int n = (int) block.getNumSamples();
    const int nch = juce::jmin ((int) block.getNumChannels(), 2);

    if (n == 0 || nch == 0)
        return;

    auto chunk = block.getSubsetChannelBlock (0, (size_t) nch);

    if (! audioStarted)
        startAtCurrentSettings();

    for (int done = 0; done < n;)
    {
        // Read anew for each piece, so that what follows a switch compares the parameters with the
        // section now installed.
        const auto settings = readChunkSettings();
        // The length must come out between 1 and what is left, or the loop would stall or overrun.
        // If the bottom lies 200 samples into 512, the pieces are 200 and 312.
        const int length = settings.fadeRequest ? output.samplesToFadeBottom (n - done) : n - done;
        runChain (chunk.getSubBlock ((size_t) done, (size_t) length), settings);
        done += length;
    }
}

SignalChain::ChunkSettings SignalChain::readChunkSettings()
{
    ChunkSettings s;
    s.quality = readQuality();
    s.fadeRequest = s.quality != sections.currentQuality() || readSwitch (ParamIDs::iDelta) != output.isDeltaActive();
    s.shaper = readShaperSettings();
    s.output = readOutputSettings();
    s.levelMatch = levelMatchOn.load() && ! blockContext.nonRealtime;
    return s;
}

void SignalChain::runChain (juce::dsp::AudioBlock<double> block, const ChunkSettings& settings)
{
    const int n = (int) block.getNumSamples();
    const int nch = (int) block.getNumChannels();
    double* left = block.getChannelPointer (0);
    double* right = nch > 1 ? block.getChannelPointer (1) : nullptr;

    // Ahead of the capture, so the dry path gets the same finite, bounded samples as the processed
    // one.
    scrubInput (block);
    const int dryStart = dry.capture (block);

    auto& section = sections.section();
    section.shaper.apply (settings.shaper);
    // The cap is read after apply(), so it belongs to this piece's settings; the floor at 0 keeps
    // a negative one from reaching the push.
    push.setTargets (dbToGain (settings.shaper.inputDb), juce::jmax (section.shaper.getPushCap(), 0.0));
    const double pushedPeak = push.process (left, right, n);

    section.process (block);

    const bool analysing = feeds.isAnyViewOpen();

    taps.takeStatisticsResetRequest();

    if (analysing)
        feeds.curveInputPeak.store ((float) (std::pow (10.0, settings.shaper.pushDb / 20.0) * pushedPeak));

    output.apply (settings.output);
    const double smallestGain = output.limit (left, right, n, runGains.data());

    // A section latency of 60 and an output latency of 576 put the dry read 636 samples back,
    // level with what the limiter just wrote.
    dry.readAligned (dryStart, getChainLatency(), n, nch);
    const double* dryLeft = dry.aligned (0);
    const double* dryRight = nch > 1 ? dry.aligned (1) : nullptr;

    const bool bypassed = output.isFullyBypassed();

    // Both branches measure before matchLevel() changes the signal in place, so the gain applied
    // there does not enter this piece's measurement.
    if (analysing)
        taps.tapChunk (left, right, dry, n, nch, bypassed, output.isDeltaActive() && ! bypassed, runGains.data());
    else if (settings.levelMatch)
        taps.measureLoudness (left, right, dry, n, nch);

    matchLevel (left, right, n, settings);

    // The swap waits until the dry signal has been read with the old section's latency and the
    // piece is mixed; the new section starts on the next piece.
    if (output.mix (left, right, dryLeft, dryRight, n, settings.fadeRequest))
        swapSections (settings.quality);

    // The largest reduction of the chunk, converted once: the same value as the
    // largest of the per-sample reductions, the conversion being monotonic.
    const double reductionDb = bypassed ? 0.0 : -CeilingLimiter::gainToDb (smallestGain);
    blockReductionDb = juce::jmax (blockReductionDb, (float) reductionDb);

    if (analysing)
        taps.publish (reductionDb);
}

void SignalChain::scrubInput (juce::dsp::AudioBlock<double> block) noexcept
{
    // Non-finite samples become silence and absurd ones are held at the bound,
    // before anything else sees them.
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        double* x = block.getChannelPointer (c);

        // Infinity becomes 0 rather than the bound, as the finite test comes first; 5000 is held
        // at 1000.
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            x[i] = std::isfinite (x[i]) ? juce::jlimit (-inputBound, inputBound, x[i]) : 0.0;
    }
}

void SignalChain::matchLevel (double* left, double* right, int n, const ChunkSettings& settings) noexcept
{
    // On the limited signal, before delta and bypass: a bypassed output is the dry
    // input as ever, and delta is what remains once the loudness is matched.
    // An offline render never hears the match, not even the end of its fade.
    levelMatch.setActive (settings.levelMatch, blockContext.nonRealtime);
    levelMatch.process (left, right, n);
    // Stored after process(), so a reader gets the gain at the end of the piece, and the block's
    // last piece stands.
    levelMatchDb.store ((float) levelMatch.getAppliedGainDb());
}
