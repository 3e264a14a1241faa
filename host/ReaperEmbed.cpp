/*
 * Answers REAPER's embed messages: it paints the panel into the host's bitmap and turns mouse
 * input into changes of the push parameter. A paint samples the feeds, builds a key from what it
 * would show, and draws through a software image that is copied row by row. It also stores the
 * scale and logical bounds, which mouse handling uses to find the knob in the same layout. Value
 * changes go through gesture(), which picks the thread, and must lie between a begin and an end
 * step. A click outside the knob looks up this plug-in on its track and opens its window.
 */
#include "host/ReaperEmbed.h"

#include "ui/KnobFace.h"
#include "ui/NumberText.h"
#include "ui/PelkLookAndFeel.h"
#include "ui/Texts.h"
#include "engine/AnalysisFeeds.h"
#include "host/MixerPanel.h"
#include "persistence/Themes.h"

namespace
{
    constexpr double feedReadIntervalMs = 15.0;
    constexpr double reductionHoldMs = 300.0;
    // At one read every 15 ms this is a fall of 0.3 dB per read.
    constexpr float reductionFallDbPerSecond = 20.0f;
    constexpr float reductionFullScaleDb = 12.0f;

    // Logical pixels of vertical travel for the whole normalised range; with Shift the fine factor
    // makes it 2000.
    constexpr float dragPixelsPerRange = 200.0f;
    constexpr float fineFactor = 10.0f;
    constexpr float wheelStepDb = 0.5f, fineWheelStepDb = 0.1f;

    bool shiftHeld()
    {
        return juce::ModifierKeys::currentModifiers.isShiftDown();
    }

    // A frame of the panel is border-tinted from the background: darker on light
    // backgrounds, lighter on dark ones.
    juce::Colour borderColour (juce::Colour background)
    {
        const bool light = background.getPerceivedBrightness() > 0.5f;
        auto channel = [light] (juce::uint8 c) {
            // Each channel moves a fifth of its way to black or to white: 200 becomes 160 on a
            // light background, 40 becomes 83 on a dark one.
            return (juce::uint8) (light ? (int) (c * 0.8f) : (int) (255.0f - (255.0f - c) * 0.8f));
        };
        return juce::Colour (channel (background.getRed()), channel (background.getGreen()),
                             channel (background.getBlue()), background.getAlpha());
    }

    juce::Colour trackColour (juce::Colour plate)
    {
        // Lifts each channel slightly towards white, so the track stands out from the plate
        // colour: 0 becomes 18, while 255 stays 255.
        auto channel = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0f - (255.0f - c) * 0.9259259f); };
        return juce::Colour (channel (plate.getRed()), channel (plate.getGreen()), channel (plate.getBlue()), plate.getAlpha());
    }

    juce::Colour role (ColourRoles::Role r)
    {
        return roleColour (r);
    }

    void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                      juce::Justification justification)
    {
        // The layout leaves an area empty for an element that has no room, so drawPanel can pass
        // its areas on without testing them.
        if (area.isEmpty())
            return;

        g.setColour (role (ColourRoles::rotulos));
        g.setFont (interfaceFont (height));
        g.drawText (text, area, justification, false);
    }

    void drawValue (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                    juce::Colour colour, juce::Justification justification)
    {
        if (area.isEmpty())
            return;

        g.setColour (colour);
        g.setFont (readoutFont (height));
        // One line only: the text may be squeezed to 60% of its width before it is cut short.
        g.drawFittedText (text, area.toNearestInt(), justification, 1, 0.6f);
    }
}

//==============================================================================
ReaperEmbed::ReaperEmbed (AnalysisFeeds& feedsToRead, juce::RangedAudioParameter& pushParameter, InterfaceSettings& shared)
    : feeds (feedsToRead),
      push (&pushParameter),
      settings (shared)
{
    // The destructor must undo this, or the settings would keep calling a destroyed panel.
    settings.addListener (this);
}

std::unique_ptr<juce::VST3ClientExtensions> createMixerPanel (AnalysisFeeds& feeds, juce::RangedAudioParameter& push,
                                                              InterfaceSettings& settings)
{
    return std::make_unique<ReaperEmbed> (feeds, push, settings);
}

ReaperEmbed::~ReaperEmbed()
{
    settings.removeListener (this);
    // Gives back the views that were never closed. The counter is shared through the feeds, so
    // only this panel's own share is taken off.
    feeds.embedViewCount.fetch_sub (openViewCount);
}

void ReaperEmbed::interfaceSettingChanged (InterfaceSettings::Change change)
{
    // The count is part of the key in paint(), so a change of look makes the next optional paint
    // draw even when no reading moved. Tips do not appear in the panel and are left out.
    if (change != InterfaceSettings::Change::tips)
        lookChanges.fetch_add (1);
}

int32_t ReaperEmbed::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    if (reaper::sameId (iid, reaper::embedInterfaceId))
    {
        // The caller receives a counted reference, as the COM-style rules of VST3 require for an
        // interface handed out by a query.
        embeddedUI.addRef();
        *obj = static_cast<reaper::IReaperUIEmbedInterface*> (&embeddedUI);
        return Steinberg::kResultOk;
    }

    *obj = nullptr;
    return Steinberg::kNoInterface;
}

void ReaperEmbed::setIHostApplication (Steinberg::FUnknown* host)
{
    // Cleared first, so that a null host or a refused query leaves no pointer to an earlier host;
    // openPluginWindow() then does nothing.
    reaperHost = nullptr;

    if (host == nullptr)
        return;

    void* found = nullptr;

    if (host->queryInterface (reaper::hostApplicationId, &found) == Steinberg::kResultOk)
        reaperHost = static_cast<reaper::IReaperHostApplication*> (found);
}

//==============================================================================
Steinberg::tresult PLUGIN_API ReaperEmbed::EmbeddedUI::queryInterface (const Steinberg::TUID queried, void** obj)
{
    if (reaper::sameId (queried, reaper::embedInterfaceId))
    {
        addRef();
        *obj = static_cast<reaper::IReaperUIEmbedInterface*> (this);
        return Steinberg::kResultOk;
    }

    *obj = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 PLUGIN_API ReaperEmbed::EmbeddedUI::addRef()
{
    return ++refCount;
}

Steinberg::uint32 PLUGIN_API ReaperEmbed::EmbeddedUI::release()
{
    return --refCount;
}

intptr_t ReaperEmbed::EmbeddedUI::embed_message (int msg, intptr_t parm2, intptr_t parm3)
{
    return owner->handleMessage (msg, parm2, parm3);
}

//==============================================================================
intptr_t ReaperEmbed::handleMessage (int msg, intptr_t parm2, intptr_t parm3)
{
    // Valid for paint and mouse messages only. For the size query the same parameter points to
    // size hints, so this pointer must not be read before the message is known.
    auto* info = reinterpret_cast<const reaper::DrawInfo*> (parm3);

    switch (msg)
    {
        case reaper::wmIsSupported:
            return 1;

        case reaper::wmCreate:
            openView();
            return 0;

        case reaper::wmDestroy:
            closeView();
            return 0;

        case reaper::wmPaint:
            return paint (reinterpret_cast<reaper::IBitmap*> (parm2), info);

        case reaper::wmGetMinMaxInfo:
            return fillSizeHints (reinterpret_cast<reaper::SizeHints*> (parm3));

        case reaper::wmMouseMove:
        case reaper::wmLButtonDown:
        case reaper::wmLButtonUp:
        case reaper::wmLButtonDblClk:
        case reaper::wmMouseWheel:
            return info != nullptr ? handleMouse (msg, *info) : 0;

        default:
            return 0;
    }
}

void ReaperEmbed::openView()
{
    ++openViewCount;
    // Counted twice on purpose: the shared counter tells the feeds that a view is open, the local
    // one tells the destructor how much to give back.
    feeds.embedViewCount.fetch_add (1);
}

void ReaperEmbed::closeView()
{
    // A destroy message without a matching create must not push either counter below zero.
    if (openViewCount > 0)
    {
        --openViewCount;
        feeds.embedViewCount.fetch_sub (1);
    }

    // No change gesture may outlive the last view.
    if (openViewCount == 0)
        endDrag();
}

intptr_t ReaperEmbed::fillSizeHints (reaper::SizeHints* hints)
{
    if (hints == nullptr)
        return 0;

    // Aspects are 16.16 fixed point, width over height: 0x30000 is 3 times 65536, and 0x8000 is
    // half of it.
    hints->preferred_aspect = 0x30000; // 3:1
    hints->minimum_aspect = 0x8000;    // 1:2
    hints->min_width = 40;
    hints->min_height = 20;
    hints->max_width = 400;
    hints->max_height = 200;
    return 1;
}

//==============================================================================
ReaperEmbed::Readings ReaperEmbed::sampleFeeds()
{
    const double now = clock();

    // Reading empties the reduction feed, so paints that follow each other closely, or several
    // open views, reuse the values last shown instead of finding a zero.
    if (now - lastMeterReadMs >= feedReadIntervalMs)
    {
        // The first read has no earlier time to measure from, so it counts as no time passed.
        const float elapsed = lastMeterReadMs == 0.0 ? 0.0f : (float) ((now - lastMeterReadMs) / 1000.0);
        lastMeterReadMs = now;
        // Takes the reduction and leaves zero in one atomic step, so a value written by another
        // thread in between is not lost.
        const float r = feeds.gainReductionDb.exchange (0.0f);

        // An equal reading also restarts the hold, so a steady reduction stays put.
        if (r >= shownReductionDb)
        {
            shownReductionDb = r;
            reductionHoldUntilMs = now + reductionHoldMs;
        }
        else if (now > reductionHoldUntilMs)
        {
            // The fall stops at the current reading: from 6 dB, after 50 ms, it would reach 5 dB,
            // but with a reading of 5.5 dB it stops there.
            shownReductionDb = std::max (shownReductionDb - reductionFallDbPerSecond * elapsed, r);
        }

        shownGainLu = feeds.loudnessGainLu.load();
    }

    return { shownReductionDb, shownGainLu };
}

intptr_t ReaperEmbed::paint (reaper::IBitmap* bitmap, const reaper::DrawInfo* info)
{
    if (bitmap == nullptr || info == nullptr)
        return 0;

    const int width = bitmap->getWidth(), height = bitmap->getHeight();
    auto* bits = bitmap->getBits();

    if (width <= 0 || height <= 0 || bits == nullptr)
        return 0;

    // The host answers in 256ths: 512 means a scale of 2, so a bitmap 400 pixels wide is laid out
    // as 200 logical ones. Zero, or anything below 256, falls back to 1.
    const float advisory = (float) bitmap->extended (reaper::extGetAdvisoryScaling, 0) / 256.0f;
    scale = advisory >= 1.0f ? advisory : 1.0f;
    logicalBounds = { 0.0f, 0.0f, (float) width / scale, (float) height / scale };

    const auto readings = sampleFeeds();

    // Values are rounded to about what the eye can tell apart, so tiny movements cause no redraw:
    // reductions of 3.31 and 3.34 dB both give 33. Anything new that changes the drawing has to be
    // added here, or optional paints will miss it.
    const auto key = juce::String::formatted ("%d|%d|%d|%d|%d|%d|%d|%d",
                                              juce::roundToInt (pushValue() * 10000.0f),
                                              juce::roundToInt (readings.reductionDb * 10.0f),
                                              juce::roundToInt (readings.gainLu * 10.0f),
                                              lookChanges.load(),
                                              settings.isEnglish() ? 1 : 0,
                                              width, height,
                                              dragging ? 1 : 0);
    const auto hash = key.hashCode64();

    // Zero tells the host that the bitmap was left as it is. A paint that is not optional draws
    // even when nothing changed.
    if ((info->flags & reaper::drawInfoFlagPaintOptional) != 0 && hash == lastStateHash)
        return 0;

    lastStateHash = hash;

    // A software image keeps its pixels in ordinary memory, four bytes each, which the row copy
    // below depends on.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    {
        // The inner scope ends the graphics context, and with it any pending drawing, before the
        // pixels are read.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        drawPanel (g, logicalBounds);
    }

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const int rowSpan = bitmap->getRowSpan();
    const bool bottomUp = bitmap->isFlipped();

    for (int y = 0; y < height; ++y)
    {
        const int row = bottomUp ? height - 1 - y : y;
        // Rows are copied singly because the host's row span may be longer than the four bytes per
        // pixel that are written.
        std::memcpy (bits + (size_t) row * (size_t) rowSpan, source.getLinePointer (y), (size_t) width * 4);
    }

    return 1;
}

//==============================================================================
void ReaperEmbed::drawPanel (juce::Graphics& g, juce::Rectangle<float> b)
{
    // The panel may be drawn before any editor of this process loaded the theme.
    if (! isThemeLoaded())
        loadThemeFromSettings();

    // handleMouse() computes the same layout from the stored bounds, so the knob is hit where it
    // was drawn.
    const auto l = EmbedLayout::compute (b);
    const auto language = settings.language();
    const float v = pushValue();
    const float R = shownReductionDb, G = shownGainLu;
    const float mag = l.magnification;
    const bool tall = l.mode == 2;
    const bool smallText = l.mode == 0 || l.compactTall;
    using J = juce::Justification;

    g.setColour (role (ColourRoles::fondo));
    g.fillRect (b);

    g.setColour (borderColour (role (ColourRoles::fondo)));
    // The half-pixel inset puts the one-pixel stroke on whole logical pixels; the limits at zero
    // keep a tiny panel from giving a negative size.
    g.drawRoundedRectangle ({ b.getX() + 0.5f, b.getY() + 0.5f, std::max (b.getWidth() - 1.0f, 0.0f),
                              std::max (b.getHeight() - 1.0f, 0.0f) },
                            3.0f, 1.0f);

    const float captionHeight = (smallText ? 8.5f : 9.5f) * mag;
    drawCaption (g, text (TextId::panelPush, language), l.pushCaption, captionHeight, tall ? J::centred : J::bottomLeft);

    const float inset = l.largeKnob ? 7.5f : 1.5f;
    drawKnobFace (g, l.knob.reduced (inset), v, -1.0f, knobStartAngle, knobEndAngle, role (ColourRoles::acento),
                  { role (ColourRoles::placa), role (ColourRoles::destacado), role (ColourRoles::rotulos) },
                  l.largeKnob, dragging);

    const auto& range = push->getNormalisableRange();
    // The parameter holds a normalised value; snapping makes the text show the legal dB value it
    // stands for.
    const float pushDb = range.snapToLegalValue (range.convertFrom0to1 (v));
    drawValue (g, formatNumber (pushDb, 1, false) + " dB", l.pushValue, (smallText ? 10.0f : 12.5f) * mag,
               role (ColourRoles::destacado),
               tall ? J::centred : (l.pushCaption.isEmpty() ? J::bottomLeft : J::topLeft));

    const bool shared = l.sharedReadout();
    // Dividing by the magnification compares the width at normal size: 120 pixels at a
    // magnification of 1.5 count as 80, which is narrow.
    const bool narrowShared = shared && l.gainValue.getWidth() / mag < 90.0f;

    if (! l.reductionBar.isEmpty())
    {
        drawCaption (g, text (TextId::panelReduction, language), l.reductionCaption, captionHeight,
                     tall ? J::centred : J::centredLeft);

        const auto bar = l.reductionBar;
        const float corner = bar.getHeight() / 2.0f;
        g.setColour (trackColour (role (ColourRoles::placa)));
        g.fillRoundedRectangle (bar, corner);

        // 3 dB fills a quarter of the bar, and 12 dB or more fills it whole.
        const float f = juce::jlimit (0.0f, 1.0f, R / reductionFullScaleDb);

        if (f > 0.0f)
        {
            // Never narrower than the bar is high, so that even a slight reduction shows as a full
            // round dot rather than a sliver.
            const float fw = std::max (f * bar.getWidth(), bar.getHeight());
            g.setColour (role (ColourRoles::acento));
            // Anchored at the right edge, so the bar grows leftwards as the reduction increases.
            g.fillRoundedRectangle ({ bar.getRight() - fw, bar.getY(), fw, bar.getHeight() }, corner);
        }

        auto text = reductionText (R);
        float height = l.mode == 0 ? 9.0f : 10.5f;

        if (narrowShared)
        {
            // Drops the unit to save room: "-3.3 dB" becomes "-3.3".
            text = text.upToFirstOccurrenceOf (" ", false, false);
            height = 9.0f;
        }

        drawValue (g, text, l.reductionValue, height * mag, role (ColourRoles::destacado),
                   tall ? J::centred : J::centredRight);
    }

    drawCaption (g, text (TextId::panelGain, language), l.gainCaption, captionHeight, tall ? J::centred : J::centredLeft);

    // The first condition that holds decides, so a narrow shared readout gets the smallest text
    // whatever the mode.
    const float gainHeight = narrowShared                          ? 9.0f
                           : (l.mode == 0 || shared || l.compactTall) ? 10.0f
                           : l.pushCaption.isEmpty()               ? (tall ? 14.0f : 10.0f)
                                                                   : (tall ? 14.0f : 15.0f);
    drawValue (g, formatNumber (G, 1, true) + " LU", l.gainValue, gainHeight * mag, role (ColourRoles::acento),
               tall ? J::centred : J::centredLeft);
}

juce::String ReaperEmbed::reductionText (float reductionDb)
{
    // Below 0.05 the single decimal would round to zero and the text would read "-0.0 dB".
    return reductionDb < 0.05f ? juce::String ("0.0 dB") : "-" + formatNumber (reductionDb, 1, false) + " dB";
}

//==============================================================================
float ReaperEmbed::pushValue() const
{
    return push->getValue();
}

void ReaperEmbed::setPushValue (float normalised)
{
    // A drag may run past either end of the range, so the value is limited here. Callers must have
    // begun a gesture.
    gesture (GestureStep::value, juce::jlimit (0.0f, 1.0f, normalised));
}

void ReaperEmbed::endDrag()
{
    // Lets a button release, a double click and the closing of the last view all call this without
    // sending an end that has no begin.
    if (! dragging)
        return;

    dragging = false;
    gesture (GestureStep::end);
}

// REAPER sends its messages on its own interface thread, which on Linux is not
// the framework's message thread; the framework's VST3 wrapper drops a begin or
// end of gesture that comes from another thread, and defers the value. The
// steps are then handed to the message thread in the order they were made, and
// the value is set at once, so that the panel shows it on the next paint.
void ReaperEmbed::gesture (GestureStep step, float value)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        applyGestureStep (*push, step, value);
        return;
    }

    // Changes the value without telling the host; the queued step does that later. Until then
    // pushValue() already returns the new value, so a second wheel notch adds to the first.
    if (step == GestureStep::value)
        push->setValue (value);

    // Captures the parameter and a weak token rather than the panel itself, because the step may
    // run after the panel is gone; it is then dropped.
    juce::MessageManager::callAsync ([token = std::weak_ptr<bool> (alive), p = push, step, value]
    {
        if (! token.expired())
            applyGestureStep (*p, step, value);
    });
}

void ReaperEmbed::applyGestureStep (juce::RangedAudioParameter& p, GestureStep step, float value)
{
    switch (step)
    {
        case GestureStep::begin: p.beginChangeGesture(); break;
        case GestureStep::value: p.setValueNotifyingHost (value); break;
        case GestureStep::end:   p.endChangeGesture(); break;
    }
}

intptr_t ReaperEmbed::handleMouse (int msg, const reaper::DrawInfo& info)
{
    // The message gives bitmap pixels: at a scale of 2, an x of 120 is 60 in the layout.
    const juce::Point<float> pointer { (float) info.mouse_x / scale, (float) info.mouse_y / scale };
    // Before the first paint there are no stored bounds, so the size sent with the message stands
    // in.
    const auto area = ! logicalBounds.isEmpty()
                          ? logicalBounds
                          : juce::Rectangle<float> { 0.0f, 0.0f, (float) info.width / scale, (float) info.height / scale };
    const bool onKnob = EmbedLayout::compute (area).knob.contains (pointer);
    const bool fine = shiftHeld();

    switch (msg)
    {
        case reaper::wmMouseMove:
        {
            if (! dragging)
                return 0;

            // Pressing or releasing Shift mid-drag continues from where the value is.
            if (fine != dragFine)
            {
                dragFine = fine;
                dragAnchorY = pointer.y;
                dragAnchorValue = pushValue();
            }

            // Measured from the anchor, not from the last move, so rounding does not add up.
            // Moving up 50 pixels from 0.5 gives 0.75, or 0.525 with Shift.
            setPushValue (dragAnchorValue + (dragAnchorY - pointer.y) / (dragPixelsPerRange * (dragFine ? fineFactor : 1.0f)));
            return handledAndRedraw;
        }

        case reaper::wmLButtonDown:
            if (onKnob)
            {
                // The begin step goes out before any value, and the anchor is taken from the value
                // at the press, so a press without movement changes nothing.
                gesture (GestureStep::begin);
                dragging = true;
                dragAnchorY = pointer.y;
                dragAnchorValue = pushValue();
                dragFine = fine;
            }
            else
            {
                openPluginWindow();
            }
            return handledAndRedraw;

        case reaper::wmLButtonUp:
            // The release after a click outside the knob ends no drag and is left to the host.
            if (! dragging)
                return 0;

            endDrag();
            return handledAndRedraw;

        case reaper::wmLButtonDblClk:
            if (! onKnob)
                return 0;

            // A press may have opened a drag already; it is closed first so that two gestures do
            // not nest.
            endDrag();
            gesture (GestureStep::begin);
            setPushValue (push->getDefaultValue());
            gesture (GestureStep::end);
            return handledAndRedraw;

        case reaper::wmMouseWheel:
        {
            // A wheel notch is 120 units; finer wheels send parts of it, and 60 counts as half a
            // notch.
            const float notches = (float) info.mousewheel_amt / 120.0f;

            if (! onKnob || notches == 0.0f)
                return 0;

            const auto& range = push->getNormalisableRange();
            // The step is added in dB and only then normalised, so a notch is worth the same
            // anywhere in the range, even if the range is skewed.
            const float currentDb = range.snapToLegalValue (range.convertFrom0to1 (pushValue()));
            const float targetDb = range.snapToLegalValue (currentDb + notches * (fine ? fineWheelStepDb : wheelStepDb));
            // Each wheel message is a complete gesture of its own, since a wheel has no release to
            // end one.
            gesture (GestureStep::begin);
            setPushValue (range.convertTo0to1 (targetDb));
            gesture (GestureStep::end);
            return handledAndRedraw;
        }

        default:
            return 0;
    }
}

//==============================================================================
void ReaperEmbed::openPluginWindow()
{
    if (reaperHost == nullptr)
        return;

    auto* track = static_cast<reaper::MediaTrack*> (reaperHost->getReaperParent (reaper::parentTrack));

    if (track == nullptr)
        return;

    const auto getCount = reinterpret_cast<reaper::TrackFX_GetCount> (reaperHost->getReaperApi ("TrackFX_GetCount"));
    const auto getRecCount = reinterpret_cast<reaper::TrackFX_GetRecCount> (reaperHost->getReaperApi ("TrackFX_GetRecCount"));
    const auto getNamed = reinterpret_cast<reaper::TrackFX_GetNamedConfigParm> (reaperHost->getReaperApi ("TrackFX_GetNamedConfigParm"));
    const auto show = reinterpret_cast<reaper::TrackFX_Show> (reaperHost->getReaperApi ("TrackFX_Show"));

    // The functions are looked up by name at run time; if the host lacks one of the four, the
    // click does nothing.
    if (getCount == nullptr || getRecCount == nullptr || getNamed == nullptr || show == nullptr)
        return;

    const int inputCount = getRecCount (track);
    const int chainCount = getCount (track);

    int matches = 0, found = -1;

    // Returns false when an effect cannot be identified, which ends the whole search: it might be
    // another instance, and the count of matches could no longer be relied on.
    auto visit = [&] (int index) {
        char ident[1024] = {};

        if (! getNamed (track, index, "fx_ident", ident, (int) sizeof (ident)) || ident[0] == 0)
            return false;

        ident[sizeof (ident) - 1] = 0;

        if (juce::String::fromUTF8 (ident).containsIgnoreCase ("PELK"))
        {
            ++matches;
            // Holds the last match, so it is meaningful only when exactly one was counted.
            found = index;
        }

        return true;
    };

    for (int i = 0; i < chainCount; ++i)
        if (! visit (i))
            return;

    // Effects of the input chain are addressed from a base of their own, so the third one is the
    // base plus 2.
    for (int j = 0; j < inputCount; ++j)
        if (! visit (reaper::inputChainBase + j))
            return;

    // Several instances on one track: which one was clicked is unknown.
    if (matches == 1)
        show (track, found, 3);
}
