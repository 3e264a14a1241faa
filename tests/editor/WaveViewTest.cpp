// The wave view's geometry, its columns from known records and the history ring
// they come from.

#include "EditorFixture.h"
#include "editor/WaveHistory.h"
#include "editor/WaveView.h"

namespace
{
    /** Record i: input i / 10000 up and down by half that, output twice the input. */
    WaveRecord numbered (int i)
    {
        const float v = (float) i / 10000.0f;
        return { v, -v / 2, 2 * v, -v };
    }
}

TEST (WaveView, GeometryForViewSizes)
{
    struct Case
    {
        int w, h;
        float centre, scale;
        int plotWidth, perColumn;
    };

    const Case cases[] = {
        { 452, 322, 171.0f, 137.0f / 1.04f, 432, 5 }, // the editor's view: 2160 records, 5.4 s
        { 100, 100, 60.0f, 26.0f / 1.04f, 80, 25 },
        { 820, 322, 171.0f, 137.0f / 1.04f, 800, 2 },  // 2.5 rounds to even
        { 620, 322, 171.0f, 137.0f / 1.04f, 600, 3 },  // 3.33
        { 2020, 322, 171.0f, 137.0f / 1.04f, 2000, 1 },
        { 10, 20, 34.0f, 0.0f, 0, 1 },                 // too small: nothing to draw
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        const auto g = WaveView::Geometry::forSize (c.w, c.h);
        EXPECT_FLOAT_EQ (g.centre, c.centre);
        EXPECT_FLOAT_EQ (g.scale, c.scale);
        EXPECT_EQ (g.plotWidth, c.plotWidth);
        EXPECT_EQ (g.perColumn, c.perColumn);
    }

    const auto g = WaveView::Geometry::forSize (452, 322);
    EXPECT_EQ (g.columns (0), 0);
    EXPECT_EQ (g.columns (4), 0);   // fewer than one column's records: nothing
    EXPECT_EQ (g.columns (27), 5);  // growing from the right edge
    EXPECT_EQ (g.columns (4096), 432);
}

TEST (WaveView, ColumnsFromKnownRecords)
{
    WaveHistory history;

    // 5000 records: the ring wrapped, the newest 4096 are kept.
    for (int i = 0; i < 5000; ++i)
        history.append (numbered (i));

    EXPECT_EQ (history.count, 4096);
    EXPECT_EQ (history.writeIndex, 5000 % 4096);

    // Column j takes the records 4999 - 5 j - r, r = 0 ... 4.
    for (int j : { 0, 1, 431 })
    {
        const auto newest = numbered (4999 - 5 * j); // the largest values of the column
        const auto in = WaveView::inputColumn (history, j, 5);
        const auto out = WaveView::outputColumn (history, j, 5);
        EXPECT_FLOAT_EQ (in.hi, newest.inMax) << j;
        EXPECT_FLOAT_EQ (in.lo, newest.inMin) << j;
        EXPECT_FLOAT_EQ (out.hi, newest.outMax) << j;
        EXPECT_FLOAT_EQ (out.lo, newest.outMin) << j;
    }

    // Extremes start from 0: a column of positive-only samples reaches down to 0.
    WaveHistory onlyUp;
    for (int i = 0; i < 5; ++i)
        onlyUp.append ({ 0.25f, 0.1f, 0.5f, 0.2f });
    EXPECT_EQ (WaveView::inputColumn (onlyUp, 0, 5).lo, 0.0f);

    // Rectangles in the editor's 452 x 322 view: c = 171, k = 131.73.
    const auto g = WaveView::Geometry::forSize (452, 322);
    const float k = 137.0f / 1.04f;
    struct Case
    {
        WaveView::Extent e;
        int column;
        juce::Rectangle<float> expected;
    };
    const Case rects[] = {
        { { 0.5f, -0.25f }, 0, { 437.0f, 171.0f - 0.5f * k, 1.0f, 0.75f * k } },
        { { 2.0f, -3.0f }, 1, { 436.0f, 34.0f, 1.0f, 274.0f } }, // clipped to +-1.04: the band
        { { 0.0f, 0.0f }, 431, { 6.0f, 171.0f, 1.0f, 1.0f } },   // silence: one pixel on the centre
    };
    for (const auto& r : rects)
    {
        const auto got = WaveView::columnRectangle (g, r.column, r.e);
        EXPECT_FLOAT_EQ (got.getX(), r.expected.getX());
        EXPECT_NEAR (got.getY(), r.expected.getY(), 1e-3);
        EXPECT_FLOAT_EQ (got.getWidth(), 1.0f);
        EXPECT_NEAR (got.getHeight(), r.expected.getHeight(), 1e-3);
    }
}

TEST_F (EditorTest, WaveViewDrawsOutputUnderInputAndTheCeiling)
{
    PelkAudioProcessor p;
    setParam (p, "techo", -6.0f);

    WaveHistory history;
    for (int i = 0; i < 10; ++i)
        history.append ({ 0.25f, -0.25f, 0.75f, -0.5f });

    WaveView view (p.parameters, history);
    view.setSize (452, 322);
    juce::Image image (juce::Image::ARGB, 452, 322, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    view.paintEntireComponent (g, true);

    const auto accent = juce::Colour (currentColour (ColourRoles::acento));
    const auto secondary = juce::Colour (currentColour (ColourRoles::secundario));
    const float k = 137.0f / 1.04f;

    for (int x : { 437, 436 }) // two columns of 5 records, at the right edge
    {
        EXPECT_EQ (image.getPixelAt (x, juce::roundToInt (171 - 0.6f * k)), accent) << x;  // output only
        EXPECT_EQ (image.getPixelAt (x, juce::roundToInt (171 + 0.4f * k)), accent) << x;
        EXPECT_EQ (image.getPixelAt (x, juce::roundToInt (171 - 0.1f * k)), secondary) << x; // input over it
    }
    EXPECT_EQ (image.getPixelAt (435, 171).getAlpha(), 0); // no third column yet

    // Ceiling at -6 dB: dashed lines about 66 pixels from the centre (dash 4, gap 3 from x = 6).
    for (int y : { 105, 237 })
    {
        const auto rowHas = [&] (int x) { return image.getPixelAt (x, y - 1).getAlpha() + image.getPixelAt (x, y).getAlpha() > 0; };
        EXPECT_TRUE (rowHas (7)) << y;
        EXPECT_FALSE (rowHas (11)) << y; // in the gap
        EXPECT_TRUE (rowHas (14)) << y;
    }
    EXPECT_EQ (image.getPixelAt (7, 150).getAlpha(), 0);
}

TEST_F (EditorTest, WaveViewHangsTheGainReductionFromTheTopEdge)
{
    // Two columns whose records carry 12 dB of reduction: the trace covers half the
    // way from the band's top edge (y 34) to the centre line (y 171), in those
    // columns only; without reduction nothing of it shows.
    PelkAudioProcessor p;
    const auto draw = [&p] (float reductionDb)
    {
        WaveHistory history;
        for (int i = 0; i < 10; ++i)
            history.append ({ 0.25f, -0.25f, 0.75f, -0.5f, reductionDb });

        WaveView view (p.parameters, history);
        view.setSize (452, 322);
        juce::Image image (juce::Image::ARGB, 452, 322, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
        return image;
    };

    const auto plain = draw (0.0f), reduced = draw (12.0f);
    const int depth = juce::roundToInt (12.0f / WaveView::reductionRangeDb * 137.0f);

    for (int x : { 437, 436 })
    {
        EXPECT_NE (reduced.getPixelAt (x, 36), plain.getPixelAt (x, 36)) << x;
        EXPECT_NE (reduced.getPixelAt (x, 34 + depth - 2), plain.getPixelAt (x, 34 + depth - 2)) << x;
        EXPECT_EQ (reduced.getPixelAt (x, 34 + depth + 2), plain.getPixelAt (x, 34 + depth + 2)) << x;
    }

    EXPECT_EQ (reduced.getPixelAt (435, 40), plain.getPixelAt (435, 40));   // no third column
    EXPECT_EQ (WaveView::reductionRectangle (WaveView::Geometry::forSize (452, 322), 0, 0.0f).getHeight(), 0.0f);
}

TEST (WaveHistory, AppendKeepsTheNewest4096)
{
    WaveHistory h;
    h.append (numbered (1));
    EXPECT_EQ (h.count, 1);
    EXPECT_EQ (h.writeIndex, 1);
    EXPECT_EQ (h.fromNewest (0).inMax, numbered (1).inMax);

    for (int i = 2; i <= 4097; ++i)
        h.append (numbered (i));

    EXPECT_EQ (h.count, 4096);
    EXPECT_EQ (h.writeIndex, 1);
    EXPECT_EQ (h.fromNewest (0).inMax, numbered (4097).inMax);
    EXPECT_EQ (h.fromNewest (4095).inMax, numbered (2).inMax);
}
