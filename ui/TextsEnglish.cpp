/*
 * Holds the English wording as a constant table, which text() reads when asked for
 * Language::english and bilingual() reads for the second half of its pair. A row's position is its
 * id's number: languageSwitch is row 0, productKind row 1. The included header declares the table
 * extern, and that gives this constexpr definition external linkage; without it the table would be
 * private to this file and ui/Texts.cpp would not link. Characters outside ASCII are written as
 * UTF-8 bytes in hex, so the source file's own encoding cannot alter them.
 */
#include "ui/TextTables.h"

// The interface's texts in English, one per TextId in its order (UTF-8).
constexpr TextEntry<TextId> englishTexts[(std::size_t) TextId::count] = {
    // The header and the panels' captions
    { TextId::languageSwitch, "EN" },
    { TextId::productKind, "MAXIMIZER" },
    { TextId::settingsCaption, "SETTINGS" },
    { TextId::waveCaption, "BEFORE / AFTER" },

    // The curve view and the view switch
    { TextId::curveInputAxis, "INPUT \xe2\x86\x92" },
    { TextId::curveOutputAxis, "OUTPUT \xe2\x86\x91" },
    { TextId::curveWord, "CURVE" },
    { TextId::loudnessWord, "LOUDNESS" },

    // The loudness panel; %s is the target's figure
    { TextId::integrated, "INTEGRATED" },
    { TextId::now, "NOW" },
    { TextId::most, "MAX" },
    { TextId::momentary, "MOMENTARY" },
    { TextId::shortTerm, "SHORT-TERM" },
    { TextId::targetMenu, "TARGET %s LUFS \xe2\x96\xbe" },

    // REAPER's mixer panel
    { TextId::panelPush, "PUSH" },
    { TextId::panelReduction, "REDUCTION" },
    { TextId::panelGain, "GAIN" },

    // The theme editor
    { TextId::themeEditorTitle, "CUSTOM THEME" },
    { TextId::themeNameLabel, "NAME" },
    { TextId::themeFolderHint, "Saved in Documents/Brosvendaker/Temas" },
    { TextId::themeDefaultName, "My theme" },
    { TextId::themeSave, "SAVE" },
    { TextId::themeCancel, "CANCEL" },
    { TextId::themeFolder, "FOLDER" },
    { TextId::themeNotSaved, "The theme could not be saved." },

    // The About window
    { TextId::aboutDescription, "Maximizer: PUSH raises the loudness, EFFECT sets how much the curve weighs and CEILING sets the highest "
                                "peak. SETTINGS has INPUT, CURVE, CLIP 0 dB, OUTPUT, RELEASE (with AUTO) and LINK." },
    { TextId::aboutThemes, "Themes" },
    { TextId::aboutClose, "Close" },

    // What is said about a file the user chose that cannot be used; %s is the file's name
    { TextId::presetTitle, "Preset" },
    { TextId::presetNotLoaded, "\"%s\" is not a preset PELK can read, or is no longer in the folder: nothing was changed." },
    { TextId::presetNotSaved, "The preset could not be saved as \"%s\"." },
    { TextId::themeTitle, "Theme" },
    { TextId::themeNotLoaded, "\"%s\" is not a theme PELK can read, or is no longer in the folder: the colours were not changed." },

    // The knobs' tooltips, and the line under each
    { TextId::pushTip, "How much loudness PELK adds: it lifts the mid-level parts, drives the curve and the ceiling holds the peaks." },
    { TextId::ceilingTip, "The highest peak that comes out (true peak): PELK never goes above it." },
    { TextId::inputTip, "Gain before everything, to set what comes in." },
    { TextId::effectTip, "How much the curve weighs. 30 to 50 % is the sweet spot (marked): more is denser with less pumping; less is cleaner." },
    { TextId::curveTip, "The shape of the curve: softer to the left, harder to the right." },
    { TextId::outputTip, "Gain after the curve and before the ceiling." },
    { TextId::releaseTip, "How long the ceiling takes to let go after a peak: shorter is louder with more distortion; "
                          "longer is cleaner. With AUTO it sets its character." },
    { TextId::linkTip, "Stereo link of the ceiling: at 100 % both channels come down together and the image stays put; "
                       "at 0 % each channel comes down on its own." },
    { TextId::knobHelp, "Drag \xc2\xb7 Shift + drag = fine \xc2\xb7 wheel = one step \xc2\xb7 double-click = type the value" },

    // The views' and meters' tooltips
    { TextId::curveViewTip, "PELK's curve with the current settings: input along the bottom, output up the side, in dBFS. "
                            "The diagonal is 1:1 (no change); what lies above it is what gets raised. The dot is the current level." },
    { TextId::loudnessViewTip, "Loudness of the output (EBU R128). INTEGRATED: since you last reset it; click it to start again. "
                               "LRA: loudness range. PLR: peak to loudness ratio. MOMENTARY: 400 ms; SHORT-TERM: 3 s. "
                               "The graph is the last minute of short-term loudness; the line is the target (click it to choose)." },
    { TextId::viewSwitchTip, "Click CURVE or LOUDNESS to see the curve or the loudness of the output." },
    { TextId::waveViewTip, "Before and after, the last 5 s. Grey: the input. Jade: the output, what PELK raises. "
                           "The dotted lines are the ceiling." },
    { TextId::reductionBarTip, "How much the ceiling is taking off now (0 to \xe2\x88\x92" "24 dB, a mark every 6 dB). "
                               "The same reduction is drawn over BEFORE / AFTER." },
    { TextId::inMeterTip, "Input true peak." },
    { TextId::outMeterTip, "Output true peak." },
    { TextId::luMeterTip, "How much louder the output is than the input (loudness of the last 3 s, in LU)." },

    // The buttons' tooltips
    { TextId::deltaTip, "DELTA: listen only to what PELK changes (the output minus the input)." },
    { TextId::settingsTip, "Fine settings: INPUT, CURVE, OUTPUT, CLIP 0 dB, RELEASE (with AUTO) and LINK." },
    { TextId::clipTip, "CLIP 0 dB: hard clip at 0 dBFS after the curve, before the ceiling." },
    { TextId::autoTip, "AUTO: the release follows the music (program-dependent); RELEASE sets its character." },
    { TextId::bypassTip, "BYPASS: the signal passes untouched, with the same latency (no jumps when comparing)." },
    { TextId::qualityTip, "QUALITY: oversampling of the curve. x1 adds the least latency; higher = less aliasing and more CPU." },
    { TextId::languageTip, "Interface language" },
    { TextId::presetsTip, "Presets: factory ones, Init, yours, save and open the folder." },
    { TextId::slotATip, "Setting A (to compare with B)" },
    { TextId::slotBTip, "Setting B: starts as A" },
    { TextId::undoTip, "Undo (Ctrl + Z)" },
    { TextId::redoTip, "Redo (Ctrl + Y)" },
    { TextId::matchTip, "MATCH: lowers the output by as much as PELK raises it (+LU), to compare with BYPASS at the same loudness. "
                        "For listening only: never saved, never applied to an export. The meters read the output before it is lowered." },
    { TextId::tipsTip, "Turn these hints on or off." },
};

// Runs while compiling, which is why the table is constexpr and not just const. The array bound
// alone refuses a row too many but accepts one too few: with an id added just before count and no
// row for it, the last element would be filled in silently. An id inserted after productKind moves
// settingsCaption from 2 to 3 while its row stays at 2. The literals need care too: a hex escape
// takes every hex digit after it, so the minus sign before "24 dB" ends its own literal; joined,
// \x92 would read as \x9224, too large for a byte.
static_assert (holdsEveryTextInOrder (englishTexts), "the English table holds one text per TextId, in order");
