/*
 * Draws the loudness figures of the feed and, under them, the trace of the recent short-term
 * readings, all within the square that the curve view uses. Every position is derived from plot(),
 * so painting and click areas move together when the view is resized. The figures are loaded from
 * the feed at each paint, while the trace is read from the history, which this code does not fill.
 * Clicks on the integrated figure and on the target text are passed on through two callbacks;
 * nothing is reset or changed here.
 */
#include "editor/LoudnessView.h"

#include "ui/Bilingual.h"
#include "ui/Texts.h"
#include "editor/CurveView.h"
#include "editor/LoudnessHistory.h"
#include "ui/NumberText.h"
#include "ui/PelkLookAndFeel.h"
#include "engine/LoudnessFeed.h"
#include "persistence/InterfaceSettings.h"

using namespace juce;

namespace
{
    constexpr float summaryHeight = 116.0f;
    // A reading has to be above this to count as measured: exactly -70 is shown as a dash and
    // breaks the trace.
    constexpr float measuredFloor = -70.0f;
    const char* const dash = "\xe2\x80\x94"; // nothing measured

    void drawIn (Graphics& g, const String& text, Rectangle<float> r, Justification j)
    {
        // The last argument turns the ellipsis off, so a text too long for its box is not
        // shortened with dots.
        g.drawText (text, r, j, false);
    }
}

// Only references are kept: the feed, the history and the settings must outlive the view.
LoudnessView::LoudnessView (const LoudnessFeed& f, const LoudnessHistory& h, const InterfaceSettings& shared)
    : feed (f), history (h), settings (shared)
{
}

LoudnessView::~LoudnessView() = default;

String LoudnessView::loudnessText (float lufs)
{
    // The comparison is also false for a NaN, which therefore gives the dash too.
    return lufs > measuredFloor ? formatNumber (lufs, 1, false) : utf8 (dash);
}

LoudnessView::Plot LoudnessView::plot() const noexcept
{
    // The curve view's square, so the two views share one frame.
    const auto square = CurveView::plotSquare (getWidth(), getHeight());
    return { square.getX(), square.getY(), square.getWidth() };
}

Rectangle<float> LoudnessView::integratedArea() const noexcept
{
    const auto p = plot();
    // Has to enclose what paintSummary draws for the integrated loudness, from 6 to 48 below the
    // top of the square; it is the area that takes the click.
    return { p.left + 4.0f, p.top + 2.0f, 150.0f, 50.0f };
}

Rectangle<float> LoudnessView::targetArea() const noexcept
{
    const auto p = plot();
    // Lies just under the square. paintFooter draws the target text in it one unit in from its top
    // and bottom, so a change here moves both text and click area.
    return { p.left + p.side - 150.0f, p.top + p.side + 1.0f, 150.0f, 16.0f };
}

Rectangle<float> LoudnessView::historyArea() const noexcept
{
    const auto p = plot();
    // Leaves 4 free under the dividing line and 4 at the bottom: a side of 300 gives a height of
    // 176, from 120 to 296 below the top. At a side of 124 or less the height is 0 and
    // paintHistory draws nothing.
    return { p.left, p.top + summaryHeight + 4.0f, p.side, jmax (0.0f, p.side - summaryHeight - 8.0f) };
}

float LoudnessView::historyY (float lufs) const noexcept
{
    const auto area = historyArea();
    // Readings outside the scale are held at its edges, so a very loud or very low one runs along
    // the border.
    const float t = jlimit (0.0f, 1.0f, (lufs - historyFloor) / (historyTop - historyFloor));
    return area.getBottom() - t * area.getHeight();
}

void LoudnessView::paint (Graphics& g)
{
    const auto p = plot();

    g.setColour (roleColour (ColourRoles::placa));
    g.fillRect (p.left, p.top, p.side, p.side);

    paintSummary (g, p);
    paintNowAndMaxima (g, p);
    paintHistory (g);
    paintFooter (g, p);
}

void LoudnessView::paintSummary (Graphics& g, const Plot& p)
{
    const auto language = settings.language();
    // Loaded once into a local, so that the test, the figure and the PLR below use the same value
    // even if the feed changes meanwhile.
    const float integrated = feed.integrated.load();
    const float peak = feed.truePeakMax.load();
    const bool measured = integrated > measuredFloor;
    // The range is shown or dashed by the short-term maximum, not by its own value.
    const bool ranged = feed.shortTermMax.load() > measuredFloor;

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    const float x = p.left + 10.0f, y = p.top + 6.0f;
    drawIn (g, text (TextId::integrated, language), { x, y, 140.0f, 14.0f }, Justification::centredLeft);

    const float lraX = p.left + p.side - 104.0f, plrX = p.left + p.side - 52.0f;
    drawIn (g, "LRA", { lraX, y, 46.0f, 14.0f }, Justification::centredRight);
    drawIn (g, "PLR", { plrX, y, 46.0f, 14.0f }, Justification::centredRight);
    drawIn (g, "LU", { lraX, y + 36.0f, 46.0f, 14.0f }, Justification::centredRight);
    drawIn (g, "LU", { plrX, y + 36.0f, 46.0f, 14.0f }, Justification::centredRight);

    // The integrated figure, with its unit after it.
    const auto number = loudnessText (integrated);
    const auto big = readoutFont (24.0f);
    g.setColour (roleColour (ColourRoles::destacado));
    g.setFont (big);
    drawIn (g, number, { x, y + 14.0f, 110.0f, 28.0f }, Justification::centredLeft);
    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    // The unit follows the number's measured width, which is why the large font is kept in a
    // variable.
    drawIn (g, "LUFS", { x + big.getStringWidthFloat (number) + 5.0f, y + 24.0f, 40.0f, 14.0f }, Justification::centredLeft);

    g.setColour (roleColour (ColourRoles::texto));
    g.setFont (readoutFont (16.0f));
    // The box starts 10 further left and is 10 wider than its caption's, so the right edges still
    // meet.
    drawIn (g, ranged ? formatNumber (feed.range.load(), 1, false) : utf8 (dash), { lraX - 10.0f, y + 16.0f, 56.0f, 20.0f },
            Justification::centredRight);
    // Peak less integrated loudness: -1.0 and -14.0 give 13.0. Both must have been measured, or
    // the difference would mean nothing.
    drawIn (g, measured && peak > -100.0f ? formatNumber (peak - integrated, 1, false) : utf8 (dash),
            { plrX - 10.0f, y + 16.0f, 56.0f, 20.0f }, Justification::centredRight);
}

void LoudnessView::paintNowAndMaxima (Graphics& g, const Plot& p)
{
    const auto language = settings.language();
    const float x = p.left + 10.0f, y = p.top + 58.0f;
    const Rectangle<float> nowColumn (p.left + p.side - 132.0f, y, 60.0f, 14.0f);
    const Rectangle<float> maxColumn (p.left + p.side - 66.0f, y, 56.0f, 14.0f);

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    drawIn (g, text (TextId::now, language), nowColumn, Justification::centredRight);
    drawIn (g, text (TextId::most, language), maxColumn, Justification::centredRight);

    const struct
    {
        TextId name;
        float now, most;
    } rows[] = {
        { TextId::momentary, feed.momentary.load(), feed.momentaryMax.load() },
        { TextId::shortTerm, feed.shortTerm.load(), feed.shortTermMax.load() },
    };

    for (int i = 0; i < 2; ++i)
    {
        // The rows start 74 and 92 below the top and are 16 high, so the second ends at 108, clear
        // of the line at summaryHeight.
        const float rowY = y + 16.0f + 18.0f * (float) i;
        g.setColour (roleColour (ColourRoles::rotulos));
        g.setFont (interfaceFont (11.0f));
        drawIn (g, text (rows[i].name, language), { x, rowY, 120.0f, 16.0f }, Justification::centredLeft);

        g.setColour (roleColour (ColourRoles::texto));
        g.setFont (readoutFont (13.0f));
        drawIn (g, loudnessText (rows[i].now), nowColumn.withY (rowY).withHeight (16.0f), Justification::centredRight);
        drawIn (g, loudnessText (rows[i].most), maxColumn.withY (rowY).withHeight (16.0f), Justification::centredRight);
    }

    g.setColour (roleColour (ColourRoles::destacado).withAlpha ((uint8) 40));
    g.fillRect (p.left + 8.0f, p.top + summaryHeight, p.side - 16.0f, 1.0f);
}

void LoudnessView::paintHistory (Graphics& g)
{
    const auto area = historyArea();

    if (area.isEmpty())
        return;

    // Grid every 6 LU, numbered every 12.
    g.setFont (interfaceFont (11.0f));

    for (float lu = historyTop - 6.0f; lu > historyFloor; lu -= 6.0f)
    {
        // Cut to a whole number so that, unscaled, the line fills one row of pixels and is not
        // smeared over two.
        const float y = (float) (int) historyY (lu);
        g.setColour (roleColour (ColourRoles::destacado).withAlpha ((uint8) 18));
        g.fillRect (area.getX(), y, area.getWidth(), 1.0f);

    }

    // The target, dashed.
    const float targetY = (float) (int) historyY ((float) feed.targetLufs.load());
    g.setColour (roleColour (ColourRoles::secundario));

    Path dashes;

    // Dashes of 4 with gaps of 4; the last is cut at the right edge: in a width of 298 it starts
    // at 296 and is 2 long.
    for (float x = area.getX(); x < area.getRight(); x += 8.0f)
        dashes.addRectangle (x, targetY, jmin (4.0f, area.getRight() - x), 1.0f);

    g.fillPath (dashes);

    {
        // The stroke is 2 wide and would spill over the edges, so it is clipped. The saved state
        // lifts the clip again before the numbers are drawn.
        Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (area.toNearestInt());
        g.setColour (roleColour (ColourRoles::acento));
        g.strokePath (historyTrace (area), PathStrokeType (2.0f, PathStrokeType::beveled, PathStrokeType::butt));
    }

    // Numbers every 12 LU, on their own ground over the trace and the target.
    for (float lu = historyTop - 12.0f; lu > historyFloor; lu -= 12.0f)
    {
        const auto text = formatNumber (lu, 0, false);
        // Measured in the font set before the grid, which must still be the current one here.
        const float w = g.getCurrentFont().getStringWidthFloat (text) + 6.0f;
        const Rectangle<float> r (area.getRight() - w - 2.0f, historyY (lu) - 7.0f, w, 14.0f);
        g.setColour (roleColour (ColourRoles::placa).withAlpha ((uint8) 220));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (roleColour (ColourRoles::rotulos));
        drawIn (g, text, r, Justification::centred);
    }
}

Path LoudnessView::historyTrace (Rectangle<float> area) const
{
    // The short-term readings, newest at the right edge, one point per pixel of
    // the design (the mean of the readings that fall in it); silence leaves a gap.
    const float step = area.getWidth() / (float) (LoudnessHistory::capacity - 1);
    Path trace;
    bool drawing = false;
    int age = 0;

    while (age < history.size())
    {
        const float x = std::floor (area.getRight() - step * (float) age);
        float sum = 0.0f;
        int count = 0;
        bool silent = false;

        // The same expression as for x, so at least one reading is taken: count is never 0 and the
        // outer loop moves on. With a width of 300 and the left edge at 0, ages 2 and 3 both fall
        // on 298 and share a point; -14 and -16 there give -15.
        for (; age < history.size() && std::floor (area.getRight() - step * (float) age) == x; ++age)
        {
            const float lufs = history.fromNewest (age);
            // One unmeasured reading, NaN included, drops the whole point, as it would spoil the
            // mean.
            silent = silent || ! (lufs > measuredFloor);
            sum += lufs;
            ++count;
        }

        const Point<float> at (x, historyY (sum / (float) count));

        // After a gap the next point opens a new subpath, so no line bridges the silence.
        if (silent)
            drawing = false;
        else if (! drawing)
            trace.startNewSubPath (at), drawing = true;
        else
            trace.lineTo (at);
    }

    return trace;
}

void LoudnessView::paintFooter (Graphics& g, const Plot& p)
{
    const auto language = settings.language();
    const float y = p.top + p.side + 2.0f;

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (interfaceFont (11.0f));
    // The literal is split because a hex escape takes in all hex digits after it: the 6 and 0
    // would be read as part of the last byte.
    drawIn (g, utf8 ("\xe2\x88\x92" "60 s"), { p.left, y, 60.0f, 14.0f }, Justification::centredLeft);

    const auto target = fillTemplate (text (TextId::targetMenu, language), formatNumber (feed.targetLufs.load(), 0, false));
    g.setColour (roleColour (ColourRoles::secundario));
    drawIn (g, target, targetArea().withY (y).withHeight (14.0f), Justification::centredRight);
}

void LoudnessView::mouseUp (const MouseEvent& e)
{
    // Ending a drag over one of the areas does not count as a click.
    if (e.source.hasMovedSignificantlySincePressed())
        return;

    // Either callback may be unset; a click on its area then does nothing.
    if (integratedArea().contains (e.position) && onResetClicked)
        onResetClicked();
    else if (targetArea().contains (e.position) && onTargetClicked)
        onTargetClicked();
}
