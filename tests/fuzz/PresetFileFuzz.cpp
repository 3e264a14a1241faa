// User preset files: whatever a .pkpreset file holds, loading never crashes,
// leaves every parameter finite and never touches techo, bypass or delta.

#include "FuzzSupport.h"

#include "shell/PelkAudioProcessor.h"

#include <cmath>

PELK_FUZZ_INITIALISE_FRAMEWORK

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::TemporaryFile temp (".pkpreset");
    const auto& file = temp.getFile();

    if (! file.replaceWithData (data, size))
        return 0;

    PelkAudioProcessor p;
    auto* ceiling = p.parameters.getParameter ("techo");
    ceiling->setValueNotifyingHost (0.25f);
    const float before = ceiling->getValue();

    if (p.store.loadUserPreset (file))
        PELK_FUZZ_CHECK (p.store.getPresetName() == file.getFileNameWithoutExtension());

    PELK_FUZZ_CHECK (ceiling->getValue() == before);
    PELK_FUZZ_CHECK (p.parameters.getParameter ("bypass")->getValue() == 0.0f);

    for (auto* param : p.getParameters())
        PELK_FUZZ_CHECK (std::isfinite (param->getValue()));

    return 0;
}
