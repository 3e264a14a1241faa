/*
 * Builds a stereo mix from formulas, one sample at a time, and holds it whole in memory before
 * encoding it as WAV into the stream that writeOutputFile() supplies. The voices follow from the
 * sample index alone, except the noise, which comes from a generator with a fixed seed, so equal
 * arguments give an equal mix.
 */
#include "tools/render/DemoMix.h"

#include "tools/render/SafeOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace render
{
    juce::AudioBuffer<float> makeDemoMix (double seconds, double rate)
    {
        const int n = (int) (seconds * rate);
        juce::AudioBuffer<float> mix (2, n);
        mix.clear();

        juce::Random rng (1234);
        const double beat = rate * 60.0 / 120.0; // 120 BPM
        const double twoPi = juce::MathConstants<double>::twoPi;
        const double chord[] = { 220.0, 261.63, 329.63, 392.0 };
        const double bassNotes[] = { 55.0, 55.0, 43.65, 49.0 };

        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            // Seconds since the current beat began; the kick and snare decays restart with it,
            // every 22050 samples at 44.1 kHz.
            const double inBeat = std::fmod ((double) i, beat) / rate;
            const int beatIndex = (int) ((double) i / beat);
            const double bar = std::floor (beatIndex / 4.0);

            // Kick on every beat: a falling sine with a fast decay.
            const double kick = std::sin (twoPi * (45.0 * inBeat + 60.0 * (1.0 - std::exp (-inBeat * 30.0)) / 30.0)) * std::exp (-inBeat * 9.0);

            // Snare on 2 and 4, hats on the eighths.
            const double noise = rng.nextDouble() * 2.0 - 1.0;
            const double snare = (beatIndex % 2 == 1) ? noise * std::exp (-inBeat * 22.0) * 0.5 : 0.0;
            const double eighth = std::fmod ((double) i, beat / 2.0) / rate;
            const double hat = noise * std::exp (-eighth * 90.0) * 0.12;

            // One note per four-beat bar, so the line repeats after four bars, or 8 seconds.
            const double bassFreq = bassNotes[(int) bar % 4];
            const double bass = 0.35 * std::tanh (2.0 * std::sin (twoPi * bassFreq * t));

            double pad = 0.0;
            for (double f : chord)
                pad += std::sin (twoPi * f * (1.0 + 0.002 * std::sin (twoPi * 0.3 * t)) * t);
            pad *= 0.05;

            const double left = 0.5 * kick + snare + 0.8 * hat + bass + pad;
            const double right = 0.5 * kick + 0.9 * snare + 1.2 * hat + bass + 0.8 * pad;
            // The 0.35 keeps the sum under full scale: left reaches at most 0.5 + 0.5 + 0.096 +
            // 0.35 + 0.2 = 1.646, which becomes about 0.58.
            mix.setSample (0, i, (float) (0.35 * left));
            mix.setSample (1, i, (float) (0.35 * right));
        }

        return mix;
    }

    std::optional<juce::String> writeDemoMix (const juce::File& file, double seconds)
    {
        const auto mix = makeDemoMix (seconds, 44100.0);

        return writeOutputFile (file, {}, [&mix] (std::unique_ptr<juce::OutputStream> stream)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));

            if (writer == nullptr)
                return false;

            // Released only after the null check: a failed createWriterFor() leaves the stream
            // with its caller, while a writer deletes it itself.
            stream.release(); // the writer owns it now
            return writer->writeFromAudioSampleBuffer (mix, 0, mix.getNumSamples());
        });
    }
}
