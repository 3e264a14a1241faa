// Host state blobs, as a host hands them back: whatever the bytes, restoring
// never crashes, leaves every parameter finite, and what is then saved is
// restored and saved again unchanged.

#include "FuzzSupport.h"

#include "shell/PelkAudioProcessor.h"

#include <cmath>

PELK_FUZZ_INITIALISE_FRAMEWORK

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    PelkAudioProcessor p;
    p.setStateInformation (data, (int) size);

    for (auto* param : p.getParameters())
        PELK_FUZZ_CHECK (std::isfinite (param->getValue()) && param->getValue() >= 0.0f && param->getValue() <= 1.0f);

    PELK_FUZZ_CHECK (p.getViewState().getEditorWidth() >= 0 && p.getViewState().getEditorWidth() <= 20000);
    PELK_FUZZ_CHECK (p.getViewState().getEditorHeight() >= 0 && p.getViewState().getEditorHeight() <= 20000);

    juce::MemoryBlock first;
    p.getStateInformation (first);

    PelkAudioProcessor q;
    q.setStateInformation (first.getData(), (int) first.getSize());
    juce::MemoryBlock second;
    q.getStateInformation (second);
    PELK_FUZZ_CHECK (first == second);

    p.store.selectCompareSlot (1);
    p.store.selectCompareSlot (0);
    return 0;
}
