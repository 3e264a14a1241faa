// The curve view's output levels against values worked out by hand from the
// closed form y = tanh(h u) b / h + (1 - b) u, and the drawing at those points.

#include "EditorFixture.h"
#include "editor/CurveView.h"

namespace
{
    // Fills the settings by position. Numbers and bool convert into one another silently, so a
    // swapped argument still compiles: mind the order push, effect, curve, clip, input, output,
    // ceiling.
    CurveDisplayParams params (double pushDb, double effectPercent, double curve, bool clip, double inputDb, double outputDb, double ceilingDb)
    {
        CurveDisplayParams p;
        p.pushDb = pushDb;
        p.effectPercent = effectPercent;
        p.curve = curve;
        p.clip = clip;
        p.inputDb = inputDb;
        p.outputDb = outputDb;
        p.ceilingDb = ceilingDb;
        return p;
    }
}

TEST (CurveView, OutputLevelsAgainstTheClosedForm)
{
    struct Case
    {
        const char* what;
        CurveDisplayParams p;
        double inputDb, outputDb;
    };

    // In the closed form u is the input after input gain and push, b the effect as a fraction, and
    // h is 0.5, 1 and 2 at curve -50, 0 and 50. For "under the clip", -12 dB plus 12 dB gives u =
    // 1, so y = 0.5 * 0.76159 + 0.5 = 0.8808, or -1.1025 dB, and the output gain makes it -7.1025.
    // Results are held between the plot's floor of -36 and the ceiling.
    const Case cases[] = {
        { "no push: the diagonal", params (0, 30, 0, false, 0, 0, -0.1), -20.0, -20.0 },
        { "no push: flat at the ceiling", params (0, 30, 0, false, 0, 0, -0.1), -0.05, -0.1 },
        { "no push: gains shift the line", params (0, 30, 0, false, 3, -2, 0), -20.0, -19.0 },
        { "below the plot", params (0, 30, 0, false, 0, 0, 0), -50.0, -36.0 },
        { "tanh(drive x) at amount 1", params (6, 100, 0, false, 0, 0, 0), -6.0, -2.3655279 },
        { "quiet input lifted by the push", params (12, 30, 0, false, 0, 0, -1), -30.0, -18.0136903 },
        { "loud input held at the ceiling", params (12, 30, 0, false, 0, 0, -1), -6.0, -1.0 },
        { "soft curve", params (6, 100, -50, false, 0, 0, 0), -10.0, -4.2816494 },
        { "hard curve", params (6, 100, 50, false, 0, 0, 0), -10.0, -7.4159775 },
        { "clip then output gain", params (12, 50, 0, true, 0, -6, 0), 0.0, -6.0 },
        { "under the clip", params (12, 50, 0, true, 0, -6, 0), -12.0, -7.1024827 },
        { "no clip: over the top", params (12, 50, 0, false, 0, -6, 0), 0.0, 0.0 },
        { "a ceiling of nothing", params (0, 30, 0, false, 0, 0, -100), -10.0, -36.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (CurveView::outputDb (c.inputDb, c.p), c.outputDb, 1e-6) << c.what;
}

TEST (CurveView, DotSitsOnTheCurveAtTheLevelItWasFed)
{
    const auto flat = params (0, 30, 0, false, 0, 0, 0);
    const auto dot = CurveView::dotPosition (0.5f, flat);
    ASSERT_TRUE (dot.has_value());
    EXPECT_NEAR (dot->x, -6.0206, 1e-4);
    EXPECT_NEAR (dot->y, -6.0206, 1e-4);

    // The feed carries the push gain and the input gain: both are taken out.
    const auto pushed = params (12, 30, 0, false, 6, 0, -1);
    // 3.981 * 1.995 * 0.1 is about 0.794. Taking both gains out again leaves 0.1, which is -20 dB
    // on the input axis.
    const float fed = (float) (std::pow (10.0, 12.0 / 20.0) * std::pow (10.0, 6.0 / 20.0) * 0.1);
    const auto at = CurveView::dotPosition (fed, pushed);
    ASSERT_TRUE (at.has_value());
    EXPECT_NEAR (at->x, -20.0, 1e-4);
    EXPECT_NEAR (at->y, CurveView::outputDb (-20.0, pushed), 1e-4);

    // Silence has no level in dB and 0.0001 is -80 dB, left of the plot's -36, so neither gets a
    // dot. The 10 below is +20 dB and is held at the right edge instead.
    EXPECT_FALSE (CurveView::dotPosition (0.0f, flat).has_value());
    EXPECT_FALSE (CurveView::dotPosition (0.0001f, flat).has_value());
    EXPECT_NEAR (CurveView::dotPosition (10.0f, flat)->x, 0.0, 1e-9); // beyond the plot: on its edge
}

TEST_F (EditorTest, CurveIsDrawnThroughItsComputedPoints)
{
    PelkAudioProcessor p;
    setParam (p, "empuje", 12.0f);
    setParam (p, "efecto", 30.0f);
    setParam (p, "techo", -1.0f);

    CurveView view (p.parameters, interfaceSettings());
    view.setSize (296, 322); // plot square (14, 32, 268, 268)
    // The image starts out transparent, so an accent pixel can only come from the painting.
    juce::Image image (juce::Image::ARGB, 296, 322, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    view.paintEntireComponent (g, true);

    const auto accent = juce::Colour (currentColour (ColourRoles::acento));
    const auto params = view.currentParams();

    // The plot's 268 pixels span 36 dB on both axes, with y counted up from the bottom edge at
    // 300. An input of -24 dB lies at x = 14 + 12 / 36 * 268, rounded to 103; an output of -1 dB
    // lies at y = 300 - 35 / 36 * 268, rounded to 39.
    for (double db : { -30.0, -24.0, -15.0, -3.0 })
    {
        const int x = juce::roundToInt (14 + (db + 36) / 36 * 268);
        const int y = juce::roundToInt (300 - (CurveView::outputDb (db, params) + 36) / 36 * 268);
        EXPECT_EQ (image.getPixelAt (x, y), accent) << db;
    }

}
