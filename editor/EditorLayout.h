#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's layout in its 900 x 520 design space: every child's bounds and
    the painted panels and captions. The window scales the whole picture. */
namespace EditorLayout
{
    using R = juce::Rectangle<int>;

    inline constexpr int designWidth = 900;
    inline constexpr int designHeight = 520;
    inline constexpr double aspectRatio = 900.0 / 520.0;
    inline constexpr int minWidth = 675, minHeight = 390;
    inline constexpr int maxWidth = 1800, maxHeight = 1040;

    // Views and meters.
    inline const R curveView { 14, 52, 296, 322 };
    inline const R waveView { 310, 52, 452, 322 };
    inline const R inMeter { 784, 62, 28, 228 };
    inline const R outMeter { 817, 62, 28, 228 };
    inline const R luMeter { 850, 62, 28, 228 };
    inline const R loudnessView = curveView;            // shown in the curve view's place
    inline const R viewSwitch { 26, 58, 200, 20 };      // the curve panel's title
    inline const R reductionBar { 784, 335, 96, 14 };

    // Bottom panel: main knobs, and the fine settings that take their place.
    inline const R pushKnob { 150, 386, 130, 118 };
    inline const R effectKnob { 340, 386, 130, 118 };
    inline const R ceilingKnob { 536, 392, 96, 108 };
    // The fine settings, left of the divider: the gains and the curve, then the
    // ceiling limiter's release (AUTO beside it) and stereo link. The buttons sit
    // level with the knobs' faces.
    inline const R inputKnob { 100, 392, 88, 108 };
    inline const R curveKnob { 190, 392, 88, 108 };
    inline const R outputKnob { 280, 392, 88, 108 };
    inline const R clipButton { 378, 432, 88, 28 };
    inline const R releaseKnob { 486, 392, 88, 108 };
    inline const R autoButton { 574, 432, 52, 28 };
    inline const R linkKnob { 636, 392, 88, 108 };
    inline const R deltaButton { 754, 410, 116, 30 };
    inline const R settingsButton { 754, 452, 116, 30 };

    // Header.
    inline const R presetsButton { 236, 14, 150, 22 };
    inline const R aButton { 392, 14, 24, 22 };
    inline const R bButton { 418, 14, 24, 22 };
    inline const R undoButton { 450, 14, 22, 22 };
    inline const R redoButton { 474, 14, 22, 22 };
    inline const R matchButton { 504, 14, 56, 22 };
    inline const R bypassButton { 566, 14, 64, 22 };
    inline const R qualityButton { 700, 14, 46, 22 };
    inline const R languageButton { 822, 14, 36, 22 };
    inline const R tipsButton { 862, 14, 24, 22 };

    // Painted by the panels (the header, the views, the meters, the knobs).
    inline const R emblem { 14, 10, 30, 30 };
    inline const R title { 52, 8, 100, 34 };
    inline const R productName { 14, 8, 200, 34 }; // emblem and name: the themes menu opens under it
    inline const R subtitle { 132, 8, 100, 34 };
    inline const R qualityCaption { 640, 14, 56, 22 };
    inline const R viewsPanel { 14, 52, 748, 322 };
    inline const R waveCaption { 316, 60, 200, 16 };
    inline const R meterPanel { 776, 52, 110, 322 };
    // The held peaks' row: each number under its bar, and their unit.
    inline const R inPeakNumber { 776, 300, 34, 16 };
    inline const R outPeakNumber { 812, 300, 33, 16 };
    inline const R peakUnit { 849, 300, 34, 16 };
    // The meters' numbers, centred between the bars: dB for IN and OUT, LU for +LU.
    inline constexpr float peakScaleX = 814.5f, loudnessScaleX = 847.5f;
    inline const R loudnessReadout { 784, 318, 96, 16 };
    inline const R latencyReadout { 784, 350, 96, 14 };
    inline const R knobPanel { 14, 384, 872, 122 };
    inline const R settingsCaption { 30, 392, 64, 16 };
    inline const R settingsDivider { 736, 396, 1, 98 };
}
