// The editor drawn at its design size from a fixed state, under each built-in
// palette, in the main and the fine-settings view, compared with the pictures
// in tests/editor/pictures. To redraw the references after a deliberate change:
//   PELK_UPDATE_PICTURES=1 build/tests/pelk_editor_tests --gtest_filter='EditorPictures.*'
// and look at every changed picture before committing it.

#include "EditorFixture.h"
#include "tests/support/Pictures.h"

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

    PelkContent content (p);
    content.setSize (900, 520);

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
