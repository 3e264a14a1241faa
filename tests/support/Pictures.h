#pragma once

// Reference pictures: writing a PNG, and how much two pictures differ.

#include <gtest/gtest.h>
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

    /** Compares `image` with the reference file; with PELK_UPDATE_PICTURES set, writes
        the reference instead. A picture that differs is kept in pictures-actual/. */
    inline void checkAgainstReference (const juce::Image& image, const juce::File& reference)
    {
        const auto name = reference.getFileName();

        if (std::getenv ("PELK_UPDATE_PICTURES") != nullptr)
        {
            ASSERT_TRUE (savePng (image, reference));
            return;
        }

        ASSERT_TRUE (reference.existsAsFile()) << reference.getFullPathName();
        const auto expected = juce::ImageFileFormat::loadFrom (reference);
        ASSERT_EQ (expected.getBounds(), image.getBounds());

        const double share = differingShare (image, expected, 24);

        if (share > 0.002)
            savePng (image, juce::File::getCurrentWorkingDirectory().getChildFile ("pictures-actual").getChildFile (name));

        EXPECT_LE (share, 0.002) << name << ": the picture drawn now is in pictures-actual/";
    }
}
