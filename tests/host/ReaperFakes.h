/*
 * Lets a test act as the host, with everything in plain memory that it can inspect afterwards.
 * Painting goes into a vector filled with a marker value, which shows what was left untouched. The
 * API functions handed out by name carry no object, so they find their Host through one static
 * pointer, and only one Host may exist at a time. They note each call, so a test can compare what
 * was asked and shown. The gesture counter listens for as long as it lives, so its parameter must
 * outlive it.
 */
#pragma once

// Stand-ins for REAPER's side of the embedded mixer panel: a bitmap, a host
// application with its API functions, and a record of parameter gestures.

#include "host/ReaperApi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <string>
#include <vector>

namespace fakes
{
    // The interfaces have virtual functions but no virtual destructor, which GCC and Clang warn
    // about. The tests create these objects as locals, so none is deleted through its interface.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

    /** A 32-bit surface; rows may be padded (rowSpan > width) and stored bottom-up. */
    struct Bitmap : reaper::IBitmap
    {
        // A row span of 0 means rows without padding. The pixel count uses span, so span has to
        // stay declared before pixels.
        Bitmap (int w, int h, bool flipped = false, int advisory = 0, int rowSpan = 0)
            : width (w), height (h), span (rowSpan > 0 ? rowSpan : w), bottomUp (flipped), advisoryScale (advisory),
              pixels ((size_t) std::max (0, span * h), sentinel)
        {
        }

        static constexpr uint32_t sentinel = 0x12345678;

       #if defined (_WIN32)
        // A virtual destructor takes one vtable slot with the Microsoft ABI and two with the
        // Itanium ABI. These empty functions fill those slots, so the functions after them keep
        // their places.
        void destructorSlot() override {}
       #else
        void completeDestructorSlot() override {}
        void deletingDestructorSlot() override {}
       #endif
        // Null is given explicitly, because data() of an empty vector need not be null.
        uint32_t* getBits() override { return pixels.empty() ? nullptr : pixels.data(); }
        int getWidth() override { return width; }
        int getHeight() override { return height; }
        int getRowSpan() override { return span; }
        bool isFlipped() override { return bottomUp; }
        void resizeSlot() override {}
        void getDCSlot() override {}
        intptr_t extended (int code, intptr_t) override { return code == reaper::extGetAdvisoryScaling ? advisoryScale : 0; }

        /** Pixel (x, y) counted from the top of the picture. */
        uint32_t at (int x, int y) const
        {
            // With 64 rows stored bottom-up, y = 0 is row 63.
            const int row = bottomUp ? height - 1 - y : y;
            return pixels[(size_t) (row * span + x)];
        }

        juce::Image toImage() const
        {
            juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

            // Copied row by row, since the image may space its rows differently; the padding is
            // left behind.
            for (int y = 0; y < height; ++y)
                std::memcpy (data.getLinePointer (y), &pixels[(size_t) ((bottomUp ? height - 1 - y : y) * span)], (size_t) width * 4);

            return image;
        }

        int width, height, span;
        bool bottomUp;
        intptr_t advisoryScale;
        std::vector<uint32_t> pixels;
    };

    /** REAPER's host application: a track with effect identifiers in its chain
        and its input chain. An identifier of nullptr makes the query fail. */
    struct Host : reaper::IReaperHostApplication
    {
        Host() { current() = this; }
        ~Host() { current() = nullptr; }

        static Host*& current()
        {
            static Host* host = nullptr;
            return host;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
        {
            ++queries;

            if (answersReaper && reaper::sameId (queried, reaper::hostApplicationId))
            {
                *obj = static_cast<reaper::IReaperHostApplication*> (this);
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        // The host lives on the test's stack, so counting is pointless and release must not delete
        // it.
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        void* PLUGIN_API getReaperApi (const char* name) override
        {
            const std::string n (name);

            // Checked first, so that a function which exists can be made to look absent.
            if (missing == n)
                return nullptr;

            if (n == "TrackFX_GetCount")
                return reinterpret_cast<void*> (&getCount);
            if (n == "TrackFX_GetRecCount")
                return reinterpret_cast<void*> (&getRecCount);
            if (n == "TrackFX_GetNamedConfigParm")
                return reinterpret_cast<void*> (&getNamed);
            if (n == "TrackFX_Show")
                return reinterpret_cast<void*> (&show);

            return nullptr;
        }

        void* PLUGIN_API getReaperParent (uint32_t kind) override
        {
            return kind == (uint32_t) reaper::parentTrack && hasTrack ? trackHandle() : nullptr;
        }

        // Only ever compared, never dereferenced.
        static reaper::MediaTrack* trackHandle() { return reinterpret_cast<reaper::MediaTrack*> (0x7ac4); }

        static int getCount (reaper::MediaTrack*) { return (int) current()->chain.size(); }
        static int getRecCount (reaper::MediaTrack*) { return (int) current()->inputChain.size(); }

        static bool getNamed (reaper::MediaTrack* track, int fx, const char* parm, char* buf, int size)
        {
            auto& h = *current();
            // Noted before the checks, so failed queries appear in the list too.
            h.asked.push_back (fx);

            if (track != trackHandle() || std::string (parm) != "fx_ident" || size != 1024)
                return false;

            // Index 0x1000001 is entry 1 of the input chain.
            const auto& list = fx >= reaper::inputChainBase ? h.inputChain : h.chain;
            const auto index = (size_t) (fx >= reaper::inputChainBase ? fx - reaper::inputChainBase : fx);
            // at() throws on an index outside the chain instead of reading past its end.
            const char* ident = list.at (index);

            if (ident == nullptr)
                return false;

            std::strncpy (buf, ident, (size_t) size - 1);
            return true;
        }

        static void show (reaper::MediaTrack*, int index, int flag)
        {
            current()->shown.push_back ({ index, flag });
        }

        bool answersReaper = true;
        bool hasTrack = true;
        std::string missing;
        std::vector<const char*> chain, inputChain;

        int queries = 0;
        std::vector<int> asked;
        std::vector<std::pair<int, int>> shown;
    };

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    /** Counts a parameter's change gestures as the host sees them. */
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        explicit Gestures (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
        ~Gestures() override { param.removeListener (this); }

        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override
        {
            (starting ? begun : ended)++;
            // Stays set once an end comes without a beginning, which equal totals would hide: an
            // end followed by a beginning also gives 1 and 1.
            if (! starting && begun - ended < 0)
                unbalanced = true;
        }

        bool open() const { return begun > ended; }

        juce::AudioProcessorParameter& param;
        int begun = 0, ended = 0, changes = 0;
        bool unbalanced = false;
    };
}
