// The editor drawn at its design size from a fixed state and a fixed feed
// state (meters, readouts, curve dot and wave history populated), under each
// built-in palette, in the main and the fine-settings view, compared with the pictures
// in tests/editor/pictures. To redraw the references after a deliberate change:
//   PELK_UPDATE_PICTURES=1 build/tests/pelk_editor_tests --gtest_filter='EditorPictures.*'
// and look at every changed picture before committing it.

#include "EditorFixture.h"
#include "tests/support/Pictures.h"

#include <cmath>
#include <cstdlib>

namespace
{
    juce::File referenceFolder()
    {
        return juce::File (PELK_SOURCE_DIR).getChildFile ("tests/editor/pictures");
    }

    juce::Image render (PelkContent& content)
    {
        juce::Image image (juce::Image::ARGB, content.getWidth(), content.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        content.paintEntireComponent (g, true);
        return image;
    }

    /** What the views show after a while of music: ten seconds of records with a
        beat every half second, the output raised and held at a -1 dB ceiling,
        and 40 ticks of steady meter readings. */
    void populateFeeds (PelkAudioProcessor& p, PelkContent& content)
    {
        auto& history = PelkContentAccess { content }.waveHistory();
        const float ceiling = std::pow (10.0f, -1.0f / 20.0f);

        for (int i = 0; i < 4096; ++i)
        {
            const float beat = std::exp (-(float) (i % 200) / 50.0f);
            const float swell = 0.75f + 0.25f * std::sin ((float) i * 0.013f);
            const float in = (0.12f + 0.6f * beat) * swell;
            const float out = std::min (ceiling, in * 1.9f);
            history.append ({ in, -0.9f * in, out, -0.93f * out });
        }

        for (int t = 0; t < 40; ++t)
        {
            p.inputPeakDb = -4.0f - 0.3f * (float) (t % 4);
            p.outputPeakDb = -1.0f;
            p.loudnessGainLu = 4.3f;
            p.curveInputPeak = 0.9f;
            content.timerCallback();
        }
    }
}

std::string pictureName (const ::testing::TestParamInfo<std::tuple<int, bool>>& p)
{
    return "palette" + std::to_string (std::get<0> (p.param)) + (std::get<1> (p.param) ? "_settings" : "_main");
}

class EditorPictures : public EditorTest,
                       public ::testing::WithParamInterface<std::tuple<int, bool>>
{
};

TEST_P (EditorPictures, MatchTheReference)
{
    const auto [palette, fineView] = GetParam();
    selectBuiltInTheme (palette);

    PelkAudioProcessor p;
    const std::pair<const char*, float> state[] = {
        { "empuje", 6.5f }, { "techo", -1.0f }, { "entrada", 3.0f }, { "efecto", 40.0f },
        { "curva", -20.0f }, { "clip0", 1.0f }, { "salida", -2.0f }, { "calidad", 2.0f }, { "delta", 0.0f }, { "bypass", 0.0f },
    };
    for (const auto& [id, value] : state)
        setParam (p, id, value);

    p.prepareToPlay (48000.0, 512);

    PelkContent content (p);
    content.setSize (900, 520);
    populateFeeds (p, content);

    if (fineView)
    {
        PelkContentAccess { content }.settingsButton().setToggleState (true, juce::dontSendNotification);
        content.toggleSettings();
    }

    const auto image = render (content);
    const auto name = "editor-palette" + juce::String (palette) + (fineView ? "-settings" : "-main") + ".png";
    const auto reference = referenceFolder().getChildFile (name);

    pictures::checkAgainstReference (image, reference);
}

INSTANTIATE_TEST_SUITE_P (Palettes, EditorPictures,
                          ::testing::Combine (::testing::Range (0, numBuiltInPalettes), ::testing::Bool()),
                          pictureName);
