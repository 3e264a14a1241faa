/*
 * Holds the Spanish wording, row for row beside the English table: text() returns it for any
 * language but English, and bilingual() puts it first in its pair. Both tables take their size
 * from TextId::count, so a new id needs a row at the same place in each. Some texts quote others:
 * ANTES / DESPUÉS is both a caption and part of the reduction bar's tip, and CURVA and SONORIDAD
 * return in the view switch's tip. Nothing links these copies, so rewording a caption means
 * searching the tips, here and in English.
 */
#include "ui/TextTables.h"

// The interface's texts in Spanish, one per TextId in its order (UTF-8).
constexpr TextEntry<TextId> spanishTexts[(std::size_t) TextId::count] = {
    // The header and the panels' captions
    { TextId::languageSwitch, "ES" },
    { TextId::productKind, "MAXIMIZADOR" },
    { TextId::settingsCaption, "AJUSTES" },
    { TextId::waveCaption, "ANTES / DESPU\xc3\x89S" },

    // The curve view and the view switch
    { TextId::curveInputAxis, "ENTRADA \xe2\x86\x92" },
    { TextId::curveOutputAxis, "SALIDA \xe2\x86\x91" },
    { TextId::curveWord, "CURVA" },
    { TextId::loudnessWord, "SONORIDAD" },

    // The loudness panel; %s is the target's figure
    { TextId::integrated, "INTEGRADA" },
    { TextId::now, "AHORA" },
    { TextId::most, "M\xc3\x81X" },
    { TextId::momentary, "MOMENT\xc3\x81NEA" },
    { TextId::shortTerm, "CORTO PLAZO" },
    { TextId::targetMenu, "OBJETIVO %s LUFS \xe2\x96\xbe" },

    // REAPER's mixer panel
    { TextId::panelPush, "EMPUJE" },
    { TextId::panelReduction, "REDUCCI\xc3\x93N" },
    { TextId::panelGain, "GANANCIA" },

    // The theme editor
    { TextId::themeEditorTitle, "TEMA PROPIO" },
    { TextId::themeNameLabel, "NOMBRE" },
    { TextId::themeFolderHint, "Se guarda en Documentos/Brosvendaker/Temas" },
    { TextId::themeDefaultName, "Mi tema" },
    { TextId::themeSave, "GUARDAR" },
    { TextId::themeCancel, "CANCELAR" },
    { TextId::themeFolder, "CARPETA" },
    { TextId::themeNotSaved, "No se pudo guardar el tema." },

    // The About window
    { TextId::aboutDescription, "Maximizador: EMPUJE sube el volumen, EFECTO decide cu\xc3\xa1nto pesa la curva y TECHO fija el pico "
                                "m\xc3\xa1s alto. En AJUSTES, ENTRADA, CURVA, CLIP 0 dB, SALIDA, LIBERACI\xc3\x93N (con AUTO) y ENLACE." },
    { TextId::aboutThemes, "Temas" },
    { TextId::aboutClose, "Cerrar" },

    // What is said about a file the user chose that cannot be used; %s is the file's name
    { TextId::presetTitle, "Preset" },
    { TextId::presetNotLoaded, "\xc2\xab%s\xc2\xbb no es un preset que PELK pueda leer, o ya no est\xc3\xa1 en la carpeta: "
                               "no ha cambiado nada." },
    { TextId::presetNotSaved, "No se pudo guardar el preset como \xc2\xab%s\xc2\xbb." },
    { TextId::themeTitle, "Tema" },
    { TextId::themeNotLoaded, "\xc2\xab%s\xc2\xbb no es un tema que PELK pueda leer, o ya no est\xc3\xa1 en la carpeta: "
                              "los colores no han cambiado." },

    // The knobs' tooltips, and the line under each
    { TextId::pushTip, "Cu\xc3\xa1nto volumen gana PELK: sube lo de nivel medio, empuja la curva y el techo frena los picos." },
    { TextId::ceilingTip, "El pico m\xc3\xa1s alto que sale (true peak): PELK nunca pasa de aqu\xc3\xad." },
    { TextId::inputTip, "Ganancia antes de todo, para ajustar lo que llega." },
    { TextId::effectTip, "Cu\xc3\xa1nto pesa la curva. De 30 a 50 % es la zona buena (marcada): m\xc3\xa1s, m\xc3\xa1s denso y menos bombeo; menos, m\xc3\xa1s limpio." },
    { TextId::curveTip, "La forma de la curva: a la izquierda m\xc3\xa1s suave, a la derecha m\xc3\xa1s dura." },
    { TextId::outputTip, "Ganancia despu\xc3\xa9s de la curva y antes del techo." },
    { TextId::releaseTip, "Lo que tarda el techo en soltar despu\xc3\xa9s de un pico: corta, m\xc3\xa1s volumen y m\xc3\xa1s distorsi\xc3\xb3n; "
                          "larga, m\xc3\xa1s limpio. Con AUTO fija su car\xc3\xa1" "cter." },
    { TextId::linkTip, "Enlace est\xc3\xa9reo del techo: al 100 % los dos canales bajan juntos y la imagen no se mueve; "
                       "al 0 % cada canal baja por su cuenta." },
    { TextId::knobHelp, "Arrastrar \xc2\xb7 Shift + arrastrar = fino \xc2\xb7 rueda = un paso \xc2\xb7 doble clic = escribir el valor" },

    // The views' and meters' tooltips
    { TextId::curveViewTip, "La curva de PELK con los ajustes de ahora: la entrada abajo, la salida a la izquierda, en dBFS. "
                            "La diagonal es 1:1 (sin cambio); lo que queda por encima es lo que sube. El punto es el nivel de ahora." },
    { TextId::loudnessViewTip, "Sonoridad de la salida (EBU R128). INTEGRADA: desde que la pusiste a cero; un clic en ella vuelve a empezar. "
                               "LRA: margen de sonoridad. PLR: pico menos sonoridad. MOMENT\xc3\x81NEA: 400 ms; CORTO PLAZO: 3 s. "
                               "La gr\xc3\xa1" "fica es el \xc3\xbaltimo minuto a corto plazo; la l\xc3\xadnea, el objetivo (un clic en \xc3\xa9l para elegirlo)." },
    { TextId::viewSwitchTip, "Un clic en CURVA o en SONORIDAD para ver la curva o la sonoridad de la salida." },
    { TextId::waveViewTip, "Antes y despu\xc3\xa9s de los \xc3\xbaltimos 5 s. Gris: la entrada. Jade: la salida, lo que PELK sube. "
                           "Las l\xc3\xadneas de puntos son el techo." },
    { TextId::reductionBarTip, "Cu\xc3\xa1nto quita el techo ahora (0 a \xe2\x88\x92" "24 dB, una marca cada 6 dB). "
                               "La misma reducci\xc3\xb3n se dibuja sobre ANTES / DESPU\xc3\x89S." },
    { TextId::inMeterTip, "True peak de la entrada." },
    { TextId::outMeterTip, "True peak de la salida." },
    { TextId::luMeterTip, "Cu\xc3\xa1nto m\xc3\xa1s fuerte suena la salida que la entrada (sonoridad de los \xc3\xbaltimos 3 s, en LU)." },

    // The buttons' tooltips
    { TextId::deltaTip, "DELTA: escuchar solo lo que PELK cambia (la salida menos la entrada)." },
    { TextId::settingsTip, "Los ajustes finos: ENTRADA, CURVA, SALIDA, CLIP 0 dB, LIBERACI\xc3\x93N (con AUTO) y ENLACE." },
    { TextId::clipTip, "CLIP 0 dB: recorta en seco a 0 dBFS despu\xc3\xa9s de la curva, antes del techo." },
    { TextId::autoTip, "AUTO: la liberaci\xc3\xb3n sigue a la m\xc3\xbasica (depende del programa); "
                       "LIBERACI\xc3\x93N fija su car\xc3\xa1" "cter." },
    { TextId::bypassTip, "BYPASS: la se\xc3\xb1" "al pasa sin tocar, con la misma latencia (sin saltos al compararlo)." },
    { TextId::qualityTip, "CALIDAD: sobremuestreo de la curva. x1 a\xc3\xb1" "ade menos latencia; m\xc3\xa1s = menos aliasing y m\xc3\xa1s CPU." },
    { TextId::languageTip, "Idioma de la interfaz" },
    { TextId::presetsTip, "Presets: los de f\xc3\xa1" "brica, Init, los tuyos, guardar y abrir la carpeta." },
    { TextId::slotATip, "Ajuste A (para comparar con B)" },
    { TextId::slotBTip, "Ajuste B: empieza como A" },
    { TextId::undoTip, "Deshacer (Ctrl + Z)" },
    { TextId::redoTip, "Rehacer (Ctrl + Y)" },
    { TextId::matchTip, "MATCH: baja la salida tanto como PELK la sube (+LU), para comparar con BYPASS al mismo volumen. "
                        "Solo para escuchar: no se guarda y nunca se aplica al exportar. Los medidores leen la salida sin bajar." },
    { TextId::tipsTip, "Enciende o apaga estas ayudas." },
};

// Sees this table alone, so it cannot compare it with the English one. What must agree between
// them is kept by hand: %s stands in targetMenu, presetNotLoaded, presetNotSaved and
// themeNotLoaded in both. Plain percentages keep a space after the sign, as in "50 % es", so that
// no word starting with s can turn them into a placeholder. Literals are split where an accented
// letter comes before a to f: "car\xc3\xa1" "cter" joined would read \xa1c, which is 2588 and does
// not fit a byte, while "m\xc3\xa1s" needs no split because s is not a hex digit.
static_assert (holdsEveryTextInOrder (spanishTexts), "the Spanish table holds one text per TextId, in order");
