// The editor drawn from a fixed state and a fixed feed state (meters, readouts,
// curve dot, wave history with its gain reduction, loudness figures and history),
// under each built-in palette: at its design size in the main and the
// fine-settings view, and with the loudness panel at the design size and at the
// smallest window. Compared with the pictures in tests/editor/pictures. To redraw
// the references after a deliberate change:
//   PELK_UPDATE_PICTURES=1 build/tests/pelk_editor_tests --gtest_filter='*Pictures.*'
// and look at every changed picture before committing it.

#include "EditorFixture.h"
#include "editor/EditorLayout.h"
#include "tests/support/Pictures.h"

#include <cmath>
#include <cstdlib>

namespace
{
    juce::File referenceFolder()
    {
        return juce::File (PELK_SOURCE_DIR).getChildFile ("tests/editor/pictures");
    }

    juce::Image render (PelkContent& content, int width = EditorLayout::designWidth)
    {
        // The window scales the content as a whole, as here.
        const float scale = (float) width / (float) content.getWidth();
        juce::Image image (juce::Image::ARGB, width, juce::roundToInt ((float) content.getHeight() * scale), true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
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
            const float reduction = std::max (0.0f, 20.0f * std::log10 (in * 1.9f / ceiling));
            history.append ({ in, -0.9f * in, out, -0.93f * out, reduction });
        }

        for (int t = 0; t < 40; ++t)
        {
            p.feeds.inputPeakDb = -4.0f - 0.3f * (float) (t % 4);
            p.feeds.outputPeakDb = -1.0f;
            p.feeds.loudnessGainLu = 4.3f;
            p.feeds.curveInputPeak = 0.9f;
            content.timerCallback();
            PelkContentAccess { content }.reductionBar().setReduction (t < 20 ? 7.5f : 3.0f);
        }
    }

    /** A minute of a master near -10 LUFS short-term, a quiet bridge in it, and
        the figures that go with it. */
    void populateLoudness (PelkAudioProcessor& p, PelkContent& content)
    {
        auto& feed = p.feeds.loudness;
        auto& history = PelkContentAccess { content }.loudnessHistory();
        history.take (feed);

        for (int block = 0; block < LoudnessHistory::capacity; ++block)
        {
            const bool bridge = block > 330 && block < 420;
            feed.shortTerm = (bridge ? -17.0f : -9.6f) - 1.2f * std::sin ((float) block * 0.05f) + (block < 30 ? -20.0f : 0.0f);
            feed.blocks = feed.blocks.load() + 1;
            history.take (feed);
        }

        feed.momentary = -8.7f;
        feed.momentaryMax = -6.9f;
        feed.shortTermMax = -8.2f;
        feed.integrated = -10.4f;
        feed.range = 6.3f;
        feed.truePeakMax = -1.0f;
        feed.targetLufs = -11;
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
    interfaceSettings().setEnglish (! fineView || palette % 2 == 0); // the fine settings in both languages, across the palettes

    PelkAudioProcessor p;
    const std::pair<const char*, float> state[] = {
        { "empuje", 6.5f }, { "techo", -1.0f }, { "entrada", 3.0f }, { "efecto", 40.0f },
        { "curva", -20.0f }, { "clip0", 1.0f }, { "salida", -2.0f }, { "calidad", 2.0f }, { "delta", 0.0f }, { "bypass", 0.0f },
        { "liberacion", 150.0f }, { "auto", 1.0f }, { "enlace", 80.0f },
    };
    for (const auto& [id, value] : state)
        setParam (p, id, value);

    p.prepareToPlay (48000.0, 512);

    PelkContent content (p.editorParts());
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

std::string loudnessPictureName (const ::testing::TestParamInfo<std::tuple<int, int>>& p)
{
    return "palette" + std::to_string (std::get<0> (p.param)) + "_" + std::to_string (std::get<1> (p.param));
}

class LoudnessPictures : public EditorTest,
                         public ::testing::WithParamInterface<std::tuple<int, int>>
{
};

TEST_P (LoudnessPictures, MatchTheReference)
{
    const auto [palette, width] = GetParam();
    selectBuiltInTheme (palette);
    interfaceSettings().setEnglish (palette % 2 == 0); // both languages, across the palettes

    PelkAudioProcessor p;
    setParam (p, "empuje", 9.0f);
    setParam (p, "techo", -1.0f);
    p.prepareToPlay (48000.0, 512);

    PelkContent content (p.editorParts());
    content.setSize (900, 520);
    PelkContentAccess access { content };
    access.viewSwitch().setLoudnessShown (true);
    access.viewSwitch().onChange (true);
    populateFeeds (p, content);
    populateLoudness (p, content);

    ASSERT_TRUE (access.loudnessView().isVisible());
    ASSERT_FALSE (access.curveView().isVisible());

    const auto name = "loudness-palette" + juce::String (palette) + "-" + juce::String (width) + ".png";
    pictures::checkAgainstReference (render (content, width), referenceFolder().getChildFile (name));
}

INSTANTIATE_TEST_SUITE_P (PalettesAndSizes, LoudnessPictures,
                          ::testing::Combine (::testing::Range (0, numBuiltInPalettes),
                                              ::testing::Values (EditorLayout::designWidth, EditorLayout::minWidth)),
                          loudnessPictureName);

INSTANTIATE_TEST_SUITE_P (Palettes, EditorPictures,
                          ::testing::Combine (::testing::Range (0, numBuiltInPalettes), ::testing::Bool()),
                          pictureName);
