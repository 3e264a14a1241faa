#pragma once

// Drives a PelkAudioProcessor the way a host does: parameters set by ID in their
// own units, whole signals run through in blocks of a fixed size.

#include "shell/PelkAudioProcessor.h"
#include "tests/support/Signals.h"

#include <vector>

namespace rig
{
    inline void setParam (PelkAudioProcessor& p, const char* id, float value)
    {
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    inline void setLayout (PelkAudioProcessor& p, int channels)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        p.setBusesLayout (layout);
    }

    struct Stereo
    {
        std::vector<double> left, right;

        Stereo() = default;
        Stereo (std::vector<double> l, std::vector<double> r) : left (std::move (l)), right (std::move (r)) {}
        explicit Stereo (size_t n) : left (n, 0.0), right (n, 0.0) {}

        size_t size() const { return left.size(); }
    };

    /** Runs `in` through the processor in blocks of `block` samples (double precision).
        `between` is called after each block with the number of samples done so far. */
    template <typename Callback>
    Stereo run (PelkAudioProcessor& p, const Stereo& in, int block, int channels, Callback between)
    {
        Stereo out = in;
        juce::MidiBuffer midi;

        for (size_t offset = 0; offset < in.size(); offset += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, in.size() - offset);
            double* ptrs[2] = { out.left.data() + offset, out.right.data() + offset };
            juce::AudioBuffer<double> buffer (ptrs, channels, n);
            p.processBlock (buffer, midi);
            between (offset + (size_t) n);
        }

        return out;
    }

    inline Stereo run (PelkAudioProcessor& p, const Stereo& in, int block, int channels = 2)
    {
        return run (p, in, block, channels, [] (size_t) {});
    }

    /** A dense, loud test mix: low sines, a square, noise bursts and clicks.
        With a cutoff, band-limited as a produced mix is. */
    inline Stereo denseMix (int n, double rate, double cutoffHz = 0.0)
    {
        auto l = testsignals::sine (n, rate, 55.0, 0.5);
        auto r = testsignals::sine (n, rate, 82.0, 0.5);
        const auto sq = testsignals::square (n, rate, 440.0, 0.3);
        const auto bursts = testsignals::noiseBursts (n, rate, 30.0, 70.0, 0.6, 11);
        const auto clicks = testsignals::impulseTrain (n, (int) (rate / 7), 0.9, true);

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            l[i] += sq[i] + bursts[i] + clicks[i];
            r[i] += 0.7 * sq[i] - bursts[i] + clicks[i];
        }

        if (cutoffHz > 0.0)
            return { testsignals::lowPassed (l, rate, cutoffHz), testsignals::lowPassed (r, rate, cutoffHz) };

        return { l, r };
    }
}
