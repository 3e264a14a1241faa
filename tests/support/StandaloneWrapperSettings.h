#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** What the framework's standalone wrapper does with its settings file over one
    run of the application and the start of the next: it reads the file as it
    starts, parses the values it keeps as XML (the audio set-up) and stores
    them again from the parsed element (as the device manager hands back what
    it was given), saves every value as it quits (one that parses as XML is
    written as an element), and reads that file at the next start. A value
    stored as an element is read back by writing it as one line of text. */
inline void runTheStandaloneWrapperOver (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "PELK";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    options.millisecondsBeforeSaving = -1; // saved below, as on quit, without a timer

    {
        juce::PropertiesFile started (file, options);
        const auto keys = started.getAllProperties().getAllKeys();

        for (const auto& key : keys)
            if (const auto xml = started.getXmlValue (key))
                started.setValue (key, xml.get());

        started.setNeedsToBeSaved (true);
        started.saveIfNeeded();
    }

    const juce::PropertiesFile restarted (file, options);
}
