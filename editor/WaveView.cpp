/*
 * Turns the record history into one-pixel columns and paints them as a waveform with ceiling lines
 * and gain reduction. Geometry::forSize derives the scale and the records per column from the
 * component's size, and columns() limits how many of them the history can fill. Static helpers
 * reduce each column's records to extremes and then to a rectangle. Column 0 is the newest and
 * lies at the right, so rising column numbers run to the left and back in time.
 */
#include "editor/WaveView.h"

#include "ui/Texts.h"
#include "editor/ParameterValue.h"
#include "ui/PelkLookAndFeel.h"
#include "engine/Parameters.h"
#include "engine/dsp/Decibels.h"

#include <cmath>

using namespace juce;

namespace
{
    constexpr int left = 6;       // the plot's left edge
    constexpr int topMargin = 34; // room for the caption above the band
    constexpr double recordsShown = 2000.0; // 5 s of 2.5 ms records

    // Column 2 at 5 records each covers ages 10 to 14. Both extremes start at 0, so a column that
    // stayed positive still reaches down to the zero line. The column must lie below
    // Geometry::columns(), or the ages run past the valid records.
    template <typename Pick>
    WaveView::Extent columnExtent (const WaveHistory& history, int column, int perColumn, Pick pick) noexcept
    {
        WaveView::Extent e;

        for (int r = 0; r < perColumn; ++r)
        {
            const auto [hi, lo] = pick (history.fromNewest (column * perColumn + r));
            e.hi = jmax (e.hi, hi);
            e.lo = jmin (e.lo, lo);
        }

        return e;
    }
}

WaveView::WaveView (AudioProcessorValueTreeState& state, const WaveHistory& h)
    : parameters (state), history (h)
{
    setTooltip (bilingual (TextId::waveViewTip));
}

WaveView::~WaveView() = default;

// A view of 420 x 148 gets plotWidth 400, 2000 / 400 = 5 records per column, half = (148 - 34 -
// 14) / 2 = 50, centre 84 and a scale of about 48. A plot 800 wide gives 2.5, which rounds to 2.
// Views too small for the margins end at 0 rather than negative, and the division is skipped when
// there is no width.
WaveView::Geometry WaveView::Geometry::forSize (int width, int height)
{
    Geometry g;
    const float half = (float) jmax (jmax (height - topMargin, 0) - 14, 0) / 2.0f;
    g.centre = (float) topMargin + half;
    g.scale = half / bandLimit;
    g.plotWidth = jmax (jmax (width - left, 0) - 14, 0);
    // Nearest integer, ties to even (the default rounding mode).
    g.perColumn = g.plotWidth > 0 ? jmax (1, (int) std::nearbyint (recordsShown / g.plotWidth)) : 1;
    return g;
}

int WaveView::Geometry::columns (int recordCount) const noexcept
{
    // A column not yet full is left out: 23 records at 5 per column give 4 columns.
    return jmin (recordCount / perColumn, plotWidth);
}

WaveView::Extent WaveView::inputColumn (const WaveHistory& h, int column, int perColumn) noexcept
{
    return columnExtent (h, column, perColumn, [] (const WaveRecord& r) { return std::pair { r.inMax, r.inMin }; });
}

WaveView::Extent WaveView::outputColumn (const WaveHistory& h, int column, int perColumn) noexcept
{
    return columnExtent (h, column, perColumn, [] (const WaveRecord& r) { return std::pair { r.outMax, r.outMin }; });
}

float WaveView::reductionColumn (const WaveHistory& h, int column, int perColumn) noexcept
{
    float most = 0.0f;

    for (int r = 0; r < perColumn; ++r)
        most = jmax (most, h.fromNewest (column * perColumn + r).reductionDb);

    return most;
}

Rectangle<float> WaveView::reductionRectangle (const Geometry& g, int column, float reductionDb) noexcept
{
    const float top = g.centre - bandLimit * g.scale;
    // 12 dB of 24 fill half the way from the top edge to the centre line; anything above 24 dB
    // stops at the centre.
    const float depth = jlimit (0.0f, 1.0f, reductionDb / reductionRangeDb) * bandLimit * g.scale;
    // With a plotWidth of 400, column 0 sits at x = 405, the last pixel of a plot that starts at
    // 6.
    return { (float) (g.plotWidth + left - 1 - column), top, 1.0f, depth };
}

Rectangle<float> WaveView::columnRectangle (const Geometry& g, int column, Extent e) noexcept
{
    // y grows downwards, so the highest amplitude gives the top edge. Silence has both extremes at
    // 0 and still draws one pixel on the centre line.
    const float top = g.centre - jmin (e.hi, bandLimit) * g.scale;
    const float height = jmax (g.centre - jmax (e.lo, -bandLimit) * g.scale - top, 1.0f);
    return { (float) (g.plotWidth + left - 1 - column), top, 1.0f, height };
}

void WaveView::paint (Graphics& g)
{
    const auto geometry = Geometry::forSize (getWidth(), getHeight());
    paintColumns (g, geometry, true);
    paintColumns (g, geometry, false);
    paintCeiling (g, geometry);
    paintReduction (g, geometry);
}

void WaveView::paintReduction (Graphics& g, const Geometry& geometry)
{
    // Each run of neighbouring columns with reduction as one outline, stepping
    // along the columns' bottom edges: the renderer fills it in one pass, where
    // a rectangle per column costs it an edge table each.
    Path shape;
    const int n = geometry.columns (history.count);
    bool inRun = false;
    float runTop = 0.0f, lastLeft = 0.0f;

    // The extra turn at j == n supplies an empty rectangle, which closes a run that reaches the
    // oldest column.
    for (int j = 0; j <= n; ++j)
    {
        const auto r = j < n ? reductionRectangle (geometry, j, reductionColumn (history, j, geometry.perColumn)) : Rectangle<float>();

        if (r.getHeight() > 0.0f)
        {
            // Columns come from right to left, so a run starts at its upper right corner, and each
            // column's left edge is the next one's right edge.
            if (! inRun)
                shape.startNewSubPath (r.getRight(), r.getY());

            shape.lineTo (r.getRight(), r.getBottom());
            shape.lineTo (r.getX(), r.getBottom());
            inRun = true;
            runTop = r.getY();
            lastLeft = r.getX();
        }
        else if (inRun)
        {
            // Goes up from the last bottom edge to the band's top; closing the path then draws the
            // top edge back to the start.
            shape.lineTo (lastLeft, runTop);
            shape.closeSubPath();
            inRun = false;
        }
    }

    g.setColour (alertColour().withAlpha ((uint8) 190));
    g.fillPath (shape);
}

void WaveView::paintColumns (Graphics& g, const Geometry& geometry, bool output)
{
    g.setColour (roleColour (output ? ColourRoles::acento : ColourRoles::secundario));
    const int n = geometry.columns (history.count);

    for (int j = 0; j < n; ++j)
    {
        const auto extent = output ? outputColumn (history, j, geometry.perColumn) : inputColumn (history, j, geometry.perColumn);
        g.fillRect (columnRectangle (geometry, j, extent));
    }
}

void WaveView::paintCeiling (Graphics& g, const Geometry& geometry)
{
    const float ceilingDb = parameterValue (parameters, ParamIDs::techo);
    const float level = decibels::toGainAboveFloor (ceilingDb);
    const float dashes[] = { 4.0f, 3.0f };

    g.setColour (roleColour (ColourRoles::destacado).withAlpha ((uint8) 204));

    // The level is a linear amplitude on the columns' own scale, drawn once for each polarity.
    for (const float y : { geometry.centre - level * geometry.scale, geometry.centre + level * geometry.scale })
        g.drawDashedLine ({ (float) left, y, (float) (left + geometry.plotWidth), y }, dashes, 2, 1.0f);
}
