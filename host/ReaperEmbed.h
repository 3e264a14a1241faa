#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "host/EmbedLayout.h"
#include "host/ReaperApi.h"
#include "persistence/InterfaceSettings.h"

#include <atomic>
#include <memory>

class AnalysisFeeds;

/** The live panel that REAPER draws inside its mixer and track panels: the push
    knob, the limiter's gain reduction and the loudness gain.

    REAPER finds it by asking the VST3 edit controller for its embed interface;
    the processor forwards that query and the host application object here.
    Every embed message arrives on REAPER's user-interface thread, which need
    not be the framework's message thread (see gesture()).
*/
class ReaperEmbed : public juce::VST3ClientExtensions,
                    private InterfaceSettings::Listener
{
public:
    /** Reads `feeds` and moves `push` (empuje), in the language and theme that
        `settings` hold (a change of either is drawn at the next paint, also an
        optional one); the processor builds it through createMixerPanel
        (host/MixerPanel.h). */
    ReaperEmbed (AnalysisFeeds& feeds, juce::RangedAudioParameter& push, InterfaceSettings& settings);
    ~ReaperEmbed() override;

    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override;
    void setIComponentHandler (Steinberg::FUnknown*) override {}
    void setIHostApplication (Steinberg::FUnknown* host) override;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

    /** The object handed to REAPER. It lives inside ReaperEmbed, so its
        reference count is kept but never deletes it. */
    struct EmbeddedUI : public reaper::IReaperUIEmbedInterface
    {
        explicit EmbeddedUI (ReaperEmbed& o) : owner (&o) {}

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override;
        Steinberg::uint32 PLUGIN_API release() override;
        intptr_t embed_message (int msg, intptr_t parm2, intptr_t parm3) override;

        ReaperEmbed* owner;
        std::atomic<Steinberg::uint32> refCount { 1 };
    };

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    /** Answers one embed message (see reaper::Message). */
    intptr_t handleMessage (int msg, intptr_t parm2, intptr_t parm3);

    /** Draws the panel into `bounds` (logical pixels) with the values last sampled. */
    void drawPanel (juce::Graphics& g, juce::Rectangle<float> bounds);

    static constexpr intptr_t handledAndRedraw = reaper::retNotifyHandled | reaper::retNotifyInvalidate;

    /** The millisecond clock that paces the feed reads; replaceable for tests. */
    double (*clock)() = &juce::Time::getMillisecondCounterHiRes;

    // What a paint reads and draws; public for inspection.
    struct Readings
    {
        float reductionDb, gainLu;
    };

    /** Reads the analysis feeds at most every 15 ms: the reduction with a 300 ms
        peak hold and a 20 dB/s fall, the loudness gain as it is. */
    Readings sampleFeeds();

    EmbeddedUI embeddedUI { *this };

    /** "0.0 dB" below 0.05 dB, else the reduction as a negative level ("-3.3 dB"). */
    static juce::String reductionText (float reductionDb);

    bool isDragging() const noexcept { return dragging; }
    juce::Rectangle<float> getLogicalBounds() const noexcept { return logicalBounds; }
    int getOpenViewCount() const noexcept { return openViewCount; }

private:
    void interfaceSettingChanged (InterfaceSettings::Change change) override;

    intptr_t paint (reaper::IBitmap* bitmap, const reaper::DrawInfo* info);
    intptr_t fillSizeHints (reaper::SizeHints* hints);
    intptr_t handleMouse (int msg, const reaper::DrawInfo& info);

    void openView();
    void closeView();
    void endDrag();

    float pushValue() const;
    void setPushValue (float normalised);

    enum class GestureStep { begin, value, end };

    /** One step of a change gesture on `empuje`, reaching the host from the
        message thread whatever thread REAPER called from, in order. */
    void gesture (GestureStep step, float value = 0.0f);
    static void applyGestureStep (juce::RangedAudioParameter& p, GestureStep step, float value);
    void openPluginWindow();

    AnalysisFeeds& feeds;
    juce::RangedAudioParameter* push;
    InterfaceSettings& settings;

    // Counts the changes of language and theme told by the settings: part of
    // what a paint compares (REAPER may ask from a thread of its own).
    std::atomic<int> lookChanges { 0 };
    reaper::IReaperHostApplication* reaperHost = nullptr;

    bool dragging = false;
    float dragAnchorY = 0.0f;
    float dragAnchorValue = 0.0f;
    bool dragFine = false;

    float shownReductionDb = 0.0f;
    float shownGainLu = 0.0f;
    double lastMeterReadMs = 0.0;
    double reductionHoldUntilMs = 0.0;

    juce::int64 lastStateHash = 0;
    float scale = 1.0f;
    juce::Rectangle<float> logicalBounds;
    int openViewCount = 0;

    // Steps handed to the message thread check this first: gone with the panel.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (ReaperEmbed)
};
