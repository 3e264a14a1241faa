#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/PelkAudioProcessorEditor.h"
#include "editor/PelkContent.h"
#include "shell/PelkAudioProcessor.h"
#include "persistence/Settings.h"
#include "persistence/InterfaceSettings.h"
#include "persistence/Themes.h"

#include <cstdlib>

namespace juce
{
    // The framework's own one-message step of its dispatch loop (the loop
    // itself is compiled out of plug-in builds).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Reaches the content's children by name, as a user reaches them on screen. */
struct PelkContentAccess
{
    PelkContent& c;

    Knob& knob (const char* id)
    {
        auto& k = c.knobs;
        const std::pair<const char*, Knob*> knobs[] = {
            { "empuje", &k.pushKnob }, { "techo", &k.ceilingKnob }, { "entrada", &k.inputKnob }, { "efecto", &k.effectKnob },
            { "curva", &k.curveKnob }, { "salida", &k.outputKnob }, { "liberacion", &k.releaseKnob }, { "enlace", &k.linkKnob },
        };

        for (const auto& [knobId, knob] : knobs)
            if (juce::String (knobId) == id)
                return *knob;

        ADD_FAILURE() << "no knob for " << id;
        return k.outputKnob;
    }

    juce::TextButton& settingsButton() { return c.knobs.settingsButton; }
    juce::TextButton& clipButton() { return c.knobs.clipButton; }
    juce::TextButton& autoButton() { return c.knobs.autoButton; }
    juce::TextButton& aButton() { return c.header.aButton; }
    juce::TextButton& bButton() { return c.header.bButton; }
    juce::TextButton& undoButton() { return c.header.undoButton; }
    juce::TextButton& redoButton() { return c.header.redoButton; }
    juce::TextButton& matchButton() { return c.header.matchButton; }
    juce::TextButton& tipsButton() { return c.header.tipsButton; }
    juce::TextButton& languageButton() { return c.header.languageButton; }
    juce::TextButton& qualityButton() { return c.header.qualityButton; }
    juce::TextButton& presetsButton() { return c.header.presetsButton; }
    juce::AlertWindow* aboutWindow() { return c.header.aboutWindow.get(); }
    ThemeEditor* themeEditor() { return c.header.themeEditor.get(); }
    fam::VentanaTema* themeWindow() { return c.header.themeWindow.get(); }
    PelkLookAndFeel& lookAndFeel() { return c.lookAndFeel; }

    MeterBar& inMeter() { return c.meters.inMeter; }
    MeterBar& outMeter() { return c.meters.outMeter; }
    MeterBar& luMeter() { return c.meters.luMeter; }
    MeterReadouts& readouts() { return c.meters.readouts; }
    ReductionBar& reductionBar() { return c.meters.reductionBar; }
    WaveHistory& waveHistory() { return c.views.waveHistory; }
    WaveView& waveView() { return c.views.waveView; }
    CurveView& curveView() { return c.views.curveView; }
    LoudnessView& loudnessView() { return c.views.loudnessView; }
    LoudnessHistory& loudnessHistory() { return c.views.loudnessHistory; }
    ViewSwitch& viewSwitch() { return c.views.viewSwitch; }
};

/** Each test gets a fresh home folder (settings, themes), English, the first
    palette and no cached settings. */
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* h = std::getenv ("HOME"))
            savedHome = h;

        home = juce::File::createTempFile ("pelk-editor-home");
        ASSERT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        interfaceSettings().forgetCachedValues();
        forgetLoadedTheme();
        interfaceSettings().setEnglish (true);
        interfaceSettings().setTipsEnabled (true);
        selectBuiltInTheme (0);
    }

    void TearDown() override
    {
        ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        interfaceSettings().forgetCachedValues();
        home.deleteRecursively();
    }

    static float param (PelkAudioProcessor& p, const char* id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    static void setParam (PelkAudioProcessor& p, const char* id, float value)
    {
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    juce::String savedHome;
    juce::File home;
};

/** Counts the host gestures the processor announces. */
struct GestureCounter : juce::AudioProcessorListener
{
    int begins = 0, ends = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};

/** The editor in a real window on the (virtual) display: mouse and key events go
    through the window's peer, the way the windowing system delivers them. */
struct OnScreenEditor
{
    explicit OnScreenEditor (PelkAudioProcessor& p) : editor (p.editorParts())
    {
        editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor.setVisible (true);
        pump (100);
    }

    ~OnScreenEditor() { editor.removeFromDesktop(); }

    /** Lets the window system and the message queue catch up. */
    static void pump (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    juce::ComponentPeer& peer() { return *editor.getPeer(); }

    /** Where a child's centre (plus an offset) lies in window coordinates. */
    juce::Point<float> centreOf (juce::Component& c, juce::Point<float> offset = {})
    {
        return editor.getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat()) + offset;
    }

    void mouse (juce::Point<float> pos, juce::ModifierKeys mods)
    {
        // Keyboard modifiers come from the key state, as when the user holds them.
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
        clock += 20;
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clock);
    }

    /** A press at `from`, moves to `to` in a few steps, a release there after
        `holdMs` more milliseconds. */
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys keys = {}, int holdMs = 0)
    {
        const auto down = keys.withFlags (juce::ModifierKeys::leftButtonModifier);
        mouse (from, keys);
        mouse (from, down);

        for (int i = 1; i <= 5; ++i)
            mouse (from + (to - from) * ((float) i / 5.0f), down);

        clock += holdMs;
        mouse (to, keys);
        juce::ModifierKeys::currentModifiers = {};
        clock += 1000; // the next press is not a double-click
        pump (20);
    }

    void click (juce::Point<float> at) { drag (at, at); }

    void doubleClick (juce::Point<float> at)
    {
        const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        mouse (at, {});
        mouse (at, down);
        mouse (at, {});
        mouse (at, down);
        mouse (at, {});
    }

    void wheel (juce::Point<float> at, float deltaY)
    {
        clock += 20;
        juce::MouseWheelDetails w { 0.0f, deltaY, false, false, false };
        peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, clock, w);
    }

    bool key (const juce::KeyPress& k)
    {
        const bool used = peer().handleKeyPress (k);
        pump (20); // a text field answers Return and Escape through its message queue
        return used;
    }

    PelkAudioProcessorEditor editor;
    PelkContentAccess content { editor.getContent() };
    juce::int64 clock = juce::Time::currentTimeMillis();
};

/** A processor with its editor in a real window, and the host gestures counted. */
class WindowedEditorTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        processor = std::make_unique<PelkAudioProcessor>();
        processor->addListener (&gestures);
        window = std::make_unique<OnScreenEditor> (*processor);
    }

    void TearDown() override
    {
        window.reset();
        processor->removeListener (&gestures);
        processor.reset();
        EditorTest::TearDown();
    }

    GestureCounter gestures;
    std::unique_ptr<PelkAudioProcessor> processor;
    std::unique_ptr<OnScreenEditor> window;
};
