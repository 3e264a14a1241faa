/*
 * Joins the wave view, the curve, the loudness panel and the switch between the last two, and owns
 * the histories they draw. On each tick takeFeeds moves new measurements from the feeds into the
 * histories and asks for repaints. Clicks come back through callbacks set in the constructor,
 * which change the shown view, reset the loudness figures or open the target menu.
 */
#include "editor/ViewsPanel.h"

#include "editor/EditorLayout.h"
#include "editor/Panels.h"
#include "editor/Presenters.h"
#include "engine/AnalysisFeeds.h"
#include "persistence/InterfaceSettings.h"
#include "persistence/ViewState.h"
#include "ui/Bilingual.h"
#include "ui/NumberText.h"
#include "ui/PelkLookAndFeel.h"
#include "ui/Texts.h"

using namespace juce;
namespace L = EditorLayout;

namespace
{
    constexpr int firstTargetItem = 200; // a target's item is 200 minus the target (-14 gives 214)
}

// waveHistory is declared before waveView, which keeps a reference to it, so it is built first and
// destroyed last.
ViewsPanel::ViewsPanel (AudioProcessorValueTreeState& parameters, LoudnessFeed& l, ViewState& v, InterfaceSettings& s,
                        AudioProcessor& proc, Presenters& p)
    : loudness (l),
      view (v),
      settings (s),
      processor (proc),
      presenters (p),
      waveView (parameters, waveHistory),
      curveView (parameters, s),
      loudnessView (l, loudnessHistory, s),
      viewSwitch (s)
{
    // Laid over the whole window: clicks between the children reach the
    // content (the undo step, the focus).
    setInterceptsMouseClicks (false, true);

    addAndMakeVisible (waveView);
    addAndMakeVisible (curveView);
    addChildComponent (loudnessView);
    addAndMakeVisible (viewSwitch);

    curveView.setTooltip (bilingual (TextId::curveViewTip));
    loudnessView.setTooltip (bilingual (TextId::loudnessViewTip));
    viewSwitch.setTooltip (bilingual (TextId::viewSwitchTip));

    viewSwitch.onChange = [this] (bool loudnessShown) { showLoudnessView (loudnessShown); };
    loudnessView.onResetClicked = [this] { resetLoudness(); };
    loudnessView.onTargetClicked = [this] { showTargetMenu(); };
    // Brings the switch and the visibility of both panels in line with the stored choice;
    // loudnessView was added hidden until this point.
    showLoudnessView (view.isLoudnessViewShown());
}

float ViewsPanel::takeFeeds (AnalysisFeeds& from)
{
    // The records must be drained and the loudness history filled before the repaints, which draw
    // from them. The dot's level is passed on even while the curve is hidden, so it is current
    // when the curve returns.
    const float reduction = drainWaveFeed (from, waveHistory);
    loudnessHistory.take (from.loudness);

    curveView.setDotLevel (from.curveInputPeak.load());
    (loudnessView.isVisible() ? (Component&) loudnessView : (Component&) curveView).repaint();
    waveView.repaint();
    return reduction;
}

void ViewsPanel::showLoudnessView (bool shown)
{
    view.setLoudnessViewShown (shown);
    viewSwitch.setLoudnessShown (shown);
    loudnessView.setVisible (shown);
    curveView.setVisible (! shown);
}

void ViewsPanel::resetLoudness()
{
    // The statistics are cleared later by the measuring side, which takes this flag in
    // AnalysisTaps::takeStatisticsResetRequest; the history kept here is emptied at once.
    loudness.resetRequested = true;
    loudnessHistory.clear();
    loudnessView.repaint();
}

void ViewsPanel::showTargetMenu()
{
    const int current = loudness.targetLufs.load();
    PopupMenu menu;

    for (int t : LoudnessFeed::targets)
        menu.addItem (firstTargetItem - t, formatNumber (t, 0, false) + " LUFS", true, t == current);

    // The target's area is in loudnessView's coordinates, while a menu without an anchor component
    // needs an area on the screen.
    const auto area = loudnessView.localAreaToGlobal (loudnessView.targetArea().toNearestInt());
    // The callback may capture `this` because showMenu drops the result once the owner, here this
    // panel, is gone.
    presenters.showMenu (menu, *this, nullptr, area, [this] (int itemId) { handleTargetMenuResult (itemId); });
}

void ViewsPanel::handleTargetMenuResult (int itemId)
{
    const int target = firstTargetItem - itemId;

    // Item 214 gives 200 - 214 = -14. A dismissed menu returns 0 and leaves the target alone, as
    // does choosing the current one, so the host is told only of real changes.
    if (itemId == 0 || ! LoudnessFeed::isTarget (target) || target == loudness.targetLufs.load())
        return;

    // Stored with the instance: the host is told its state changed.
    loudness.targetLufs = target;
    processor.updateHostDisplay (AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    loudnessView.repaint();
}

void ViewsPanel::resized()
{
    Panels::place ({
        { &curveView, L::curveView },
        { &loudnessView, L::loudnessView },
        { &viewSwitch, L::viewSwitch },
        { &waveView, L::waveView },
    });
}

void ViewsPanel::paint (Graphics& g)
{
    Panels::fillPanel (g, L::viewsPanel);

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    Panels::drawLeft (g, text (TextId::waveCaption, settings.language()), L::waveCaption);
}
