#pragma once

#include "persistence/TextTable.h"

/** Every text the windows and the mixer panel show, by name. Each language has
    a table of its own (ui/TextsSpanish.cpp, ui/TextsEnglish.cpp) holding one
    text per id, checked when it is built; a text is looked up by its id and a
    language, so that neither can be confused with the other. Texts built from
    a number or a name are templates with "%s" (fillTemplate()). The menus that
    persistence builds have their own few texts (persistence/MenuTexts.h). */
enum class TextId
{
    // The header and the panels' captions
    languageSwitch,
    productKind,
    settingsCaption,
    waveCaption,

    // The curve view and the view switch
    curveInputAxis,
    curveOutputAxis,
    curveWord,
    loudnessWord,

    // The loudness panel; %s is the target's figure
    integrated,
    now,
    most,
    momentary,
    shortTerm,
    targetMenu,

    // REAPER's mixer panel
    panelPush,
    panelReduction,
    panelGain,

    // The theme editor
    themeEditorTitle,
    themeNameLabel,
    themeFolderHint,
    themeDefaultName,
    themeSave,
    themeCancel,
    themeFolder,
    themeNotSaved,

    // The About window
    aboutDescription,
    aboutThemes,
    aboutClose,

    // What is said about a file the user chose that cannot be used; %s is the file's name
    presetTitle,
    presetNotLoaded,
    presetNotSaved,
    themeTitle,
    themeNotLoaded,

    // The knobs' tooltips, and the line under each
    pushTip,
    ceilingTip,
    inputTip,
    effectTip,
    curveTip,
    outputTip,
    releaseTip,
    linkTip,
    knobHelp,

    // The views' and meters' tooltips
    curveViewTip,
    loudnessViewTip,
    viewSwitchTip,
    waveViewTip,
    reductionBarTip,
    inMeterTip,
    outMeterTip,
    luMeterTip,

    // The buttons' tooltips
    deltaTip,
    settingsTip,
    clipTip,
    autoTip,
    bypassTip,
    qualityTip,
    languageTip,
    presetsTip,
    slotATip,
    slotBTip,
    undoTip,
    redoTip,
    matchTip,
    tipsTip,

    count
};

/** The text of `id` in `language`. */
juce::String text (TextId id, Language language);

/** The text of `id` in both languages, as tooltips keep it (ui/Bilingual.h):
    halved in the interface language when it is shown. */
juce::String bilingual (TextId id);
