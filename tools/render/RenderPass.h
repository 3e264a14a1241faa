#pragma once

#include "tools/render/Render.h"

/** One pass of the processor over a file: read, processed, written and measured. */
namespace render
{
    inline bool isFlac (const juce::File& f) { return f.hasFileExtension (".flac"); }
    inline bool isWav (const juce::File& f) { return f.hasFileExtension (".wav;.wave"); }

    /** A parameter's value in its own units. */
    float valueOf (PelkAudioProcessor& p, const char* id);

    /** One render of o.input into `destination` (a temporary file), measured into `fig`. */
    std::optional<juce::String> renderPass (const Options& o, const juce::File& destination, Figures& fig,
                                            const std::function<void (double)>& progress);
}
