/*
 * Draws the transfer plot by sampling the engine's display law and mapping decibels onto a square.
 * On each paint the parameters are read into one CurveDisplayParams, which the curve and the dot
 * share, so both describe the same settings within a frame. The dot starts from the level the
 * owner last set: its gains are undone to find the input level, and that goes through the same law
 * as the curve, so the dot lies on the line. Levels end up within floorDb to 0 before they become
 * pixels.
 */
#include "editor/CurveView.h"

#include "ui/Texts.h"
#include "ui/NumberText.h"
#include "editor/ParameterValue.h"
#include "ui/PelkLookAndFeel.h"
#include "engine/Parameters.h"
#include "engine/dsp/Decibels.h"
#include "persistence/InterfaceSettings.h"

#include <cmath>

using namespace juce;

namespace
{
    constexpr float plotLeft = 14.0f, plotTop = 32.0f;

    // A level of zero has no logarithm, so it is raised to 1e-9 first; that lies far below the
    // plot and ends at floorDb.
    double plotDb (double linear)
    {
        return jlimit (CurveView::floorDb, 0.0, decibels::fromGain (jmax (linear, 1.0e-9)));
    }

    const String topValueText ("0 dBFS");
}

CurveView::CurveView (AudioProcessorValueTreeState& state, const InterfaceSettings& shared)
    : parameters (state), settings (shared)
{
}

CurveView::~CurveView() = default;

double CurveView::outputDb (double inputDb, const CurveDisplayParams& params)
{
    // Both ends are clamped, so a curve that runs off the plot is drawn flat along its edge.
    return plotDb (curveDisplayLevel (decibels::toGainAboveFloor (inputDb), params));
}

std::optional<Point<double>> CurveView::dotPosition (float level, const CurveDisplayParams& params)
{
    // The feed is the level entering the curve; the push gain taken out of it
    // and the input gain undone give the input level the dot stands for.
    const double push = decibels::toGainAboveFloor (params.pushDb), input = decibels::toGainAboveFloor (params.inputDb);

    // Both gains are divisors below, so a zero gain gives no dot.
    if (push <= 0.0 || input <= 0.0)
        return std::nullopt;

    // For example, level 0.5 with a push gain of 2 and an input gain of 1 gives v = 0.25, an input
    // of about -12 dB.
    const double v = level / push;

    // Written as a negated comparison so that a NaN level is turned away too.
    if (! (v > 0.0001))
        return std::nullopt;

    const double inputDb = decibels::fromGain (jmax (v / input, 1.0e-9));
    // The output is computed from the unclamped input: a signal above 0 dBFS sits on the right
    // edge, at the height its real level gives.
    return Point<double> (jlimit (floorDb, 0.0, inputDb), outputDb (inputDb, params));
}

CurveDisplayParams CurveView::currentParams() const
{
    auto& state = parameters;
    CurveDisplayParams p;
    p.pushDb = parameterValue (state, ParamIDs::empuje);
    p.effectPercent = parameterValue (state, ParamIDs::efecto);
    p.curve = parameterValue (state, ParamIDs::curva);
    p.clip = parameterValue (state, ParamIDs::clip0) > 0.5f;
    p.inputDb = parameterValue (state, ParamIDs::entrada);
    p.outputDb = parameterValue (state, ParamIDs::salida);
    p.ceilingDb = parameterValue (state, ParamIDs::techo);
    return p;
}

float CurveView::Plot::x (double db) const noexcept
{
    // With a side of 268, -12 dB is 24/36 of the way along: 14 + 178.7 = 192.7.
    return plotLeft + (float) ((db - floorDb) / -floorDb) * side;
}

float CurveView::Plot::y (double db) const noexcept
{
    // Pixels grow downwards, so the level is taken off the bottom: 0 dB lands on the top edge and
    // floorDb on the bottom.
    return bottom - (float) ((db - floorDb) / -floorDb) * side;
}

Rectangle<float> CurveView::plotSquare (int width, int height) noexcept
{
    // Leaves 14 pixels at each side, 32 above and 22 below for the numbers. A 296 x 322 view gives
    // 268 both ways; a view too small for the margins gives 0, not a negative side.
    const float side = (float) jmax (0, jmin (height - 54, width - 28));
    return { plotLeft, plotTop, side, side };
}

void CurveView::paint (Graphics& g)
{
    const float side = plotSquare (getWidth(), getHeight()).getWidth();
    const Plot plot { side, plotTop + side };
    const auto params = currentParams();

    g.setColour (roleColour (ColourRoles::placa));
    g.fillRect (plotLeft, plotTop, side, side);

    paintGrid (g, plot);
    paintCurve (g, plot, params);
    paintDot (g, plot, params);
    paintAxes (g, plot);
}

void CurveView::paintGrid (Graphics& g, const Plot& plot)
{
    g.setColour (roleColour (ColourRoles::destacado).withAlpha ((uint8) 18));

    if (plot.side > 0.0f)
    {
        for (const double db : { -12.0, -24.0 })
        {
            // The cast drops the fraction, so the line starts on a whole pixel of the view: 192.7
            // becomes 192.
            g.fillRect ((float) (int) plot.x (db), plotTop, 1.0f, plot.side);
            g.fillRect (plotLeft, (float) (int) plot.y (db), plot.side, 1.0f);
        }
    }

    g.setColour (roleColour (ColourRoles::destacado).withAlpha ((uint8) 56));
    g.drawLine (plotLeft, plot.bottom, plotLeft + plot.side, plotTop, 1.0f);
}

void CurveView::paintCurve (Graphics& g, const Plot& plot, const CurveDisplayParams& params)
{
    Path curve;

    for (int i = 0; i < pathPoints; ++i)
    {
        // 241 points make 240 steps of 0.15 dB; i = 120 gives 18 - 36 = -18 dB.
        const double db = -floorDb * i / (pathPoints - 1) + floorDb;
        const Point<float> p (plot.x (db), plot.y (outputDb (db, params)));

        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }

    const int side = roundToInt (plot.side);
    Graphics::ScopedSaveState saved (g);
    // Keeps the thick stroke inside the square where the curve runs along an edge. The saved state
    // ends with this method, so the dot, drawn next, may overlap the edge.
    g.reduceClipRegion ((int) plotLeft, (int) plotTop, side, side);
    g.setColour (roleColour (ColourRoles::acento));
    g.strokePath (curve, PathStrokeType (3.0f, PathStrokeType::curved, PathStrokeType::rounded));
}

void CurveView::paintDot (Graphics& g, const Plot& plot, const CurveDisplayParams& params)
{
    if (const auto dot = dotPosition (dotLevel, params))
    {
        g.setColour (roleColour (ColourRoles::destacado));
        g.fillEllipse (Rectangle<float> (10.0f, 10.0f).withCentre ({ plot.x (dot->x), plot.y (dot->y) }));
    }
}

void CurveView::paintAxes (Graphics& g, const Plot& plot)
{
    const auto language = settings.language();
    const float bottom = plot.bottom, right = plotLeft + plot.side;

    g.setColour (roleColour (ColourRoles::texto));
    g.setFont (interfaceFont (11.0f));
    g.drawText (text (TextId::curveInputAxis, language), Rectangle<float> (20.0f, bottom - 16.0f, 120.0f, 12.0f), Justification::centredLeft, true);
    g.drawText (text (TextId::curveOutputAxis, language), Rectangle<float> (20.0f, 36.0f, 120.0f, 12.0f), Justification::centredLeft, true);

    g.setColour (roleColour (ColourRoles::rotulos));
    g.setFont (readoutFont (11.0f));
    g.drawText (formatNumber (floorDb, 0, false), Rectangle<float> (14.0f, bottom + 2.0f, 40.0f, 12.0f), Justification::centredLeft, true);
    g.drawText (topValueText, Rectangle<float> (right - 60.0f, bottom + 2.0f, 60.0f, 12.0f), Justification::centredRight, true);
}
