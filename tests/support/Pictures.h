#pragma once

// Reference pictures: writing a PNG, and how much two pictures differ.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>

namespace pictures
{
    inline bool savePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    /** The share of pixels whose largest channel difference exceeds `tolerance`. */
    inline double differingShare (const juce::Image& a, const juce::Image& b, int tolerance)
    {
        int differing = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
                differing += d > tolerance ? 1 : 0;
            }

        return differing / (double) (a.getWidth() * a.getHeight());
    }
}
