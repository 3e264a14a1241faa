#pragma once

// REAPER's side of its embedded-panel interface, written out from the facts of
// its published extension SDK (nothing of PELK's declarations), for the test
// hosts that meet PELK's VST3 module as REAPER does. Built natively and with
// MinGW: where REAPER's compiler lays a class out differently from the one
// building the test, the layout follows REAPER's.

#include <pluginterfaces/base/funknown.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The interfaces are COM-style vtables, released, never deleted through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The plug-in's panel interface: one slot after FUnknown's, declared without
// PLUGIN_API. Outside any anonymous namespace: only the module implements it,
// which the compiler must not conclude is nobody.
struct ReaperEmbed : Steinberg::FUnknown
{
    virtual intptr_t embed_message (int msg, intptr_t parm2, intptr_t parm3) = 0;
};

namespace reaper_host
{
    using Steinberg::TUID;

    // Both identifiers are declared by REAPER from four 32-bit words with the
    // VST3 SDK's macro, so their bytes follow the platform's rule.
    inline const TUID embedIid = INLINE_UID (0x049BF9E7, 0xBC74EAD0, 0xC4101E86, 0x7F725981);
    inline const TUID hostIid = INLINE_UID (0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C);

    /** The draw-information record, 96 bytes on x86-64 (older hosts send the
        first 48). */
    struct DrawInfo
    {
        int context = 2; // the mixer panel
        int dpi = 256;
        int mousewheel_amt = 0;
        int pad = 0;
        double reserved = 0.0;
        int width = 0, height = 0;
        int mouse_x = 0, mouse_y = 0;
        int flags = 0;
        int more[13] {};
    };

    static_assert (offsetof (DrawInfo, mousewheel_amt) == 8 && offsetof (DrawInfo, reserved) == 16);
    static_assert (offsetof (DrawInfo, width) == 24 && offsetof (DrawInfo, height) == 28);
    static_assert (offsetof (DrawInfo, mouse_x) == 32 && offsetof (DrawInfo, mouse_y) == 36);
    static_assert (offsetof (DrawInfo, flags) == 40 && sizeof (DrawInfo) == 96);

    /** What the plug-in called on the host's bitmaps, in order. */
    inline std::vector<std::string> bitmapCalls;

    /** REAPER's bitmap, laid out by the compiler that builds REAPER: on Windows
        Microsoft's, whose virtual destructor takes one slot (declared here as a
        plain first slot, since MinGW would give a destructor two); elsewhere
        GCC or clang, whose virtual destructor takes two. Every call is
        recorded; a call to a destructor slot is recorded as one. */
    struct Bitmap
    {
        Bitmap (int w, int h, bool flipped) : width (w), height (h), bottomUp (flipped), pixels ((size_t) (w * h), 0u) {}

       #if defined(_WIN32)
        virtual void destructor() { bitmapCalls.push_back ("destructor"); }
       #else
        virtual ~Bitmap() { bitmapCalls.push_back ("destructor"); }
       #endif
        virtual unsigned int* getBits() { bitmapCalls.push_back ("getBits"); return pixels.data(); }
        virtual int getWidth() { bitmapCalls.push_back ("getWidth"); return width; }
        virtual int getHeight() { bitmapCalls.push_back ("getHeight"); return height; }
        virtual int getRowSpan() { bitmapCalls.push_back ("getRowSpan"); return width; }
        virtual bool isFlipped() { bitmapCalls.push_back ("isFlipped"); return bottomUp; }
        virtual void resize (int, int) { bitmapCalls.push_back ("resize"); }
        virtual void* getDC() { bitmapCalls.push_back ("getDC"); return nullptr; }
        virtual intptr_t Extended (int, void*) { bitmapCalls.push_back ("Extended"); return 0; }

        unsigned int at (int x, int y) const { return pixels[(size_t) ((bottomUp ? height - 1 - y : y) * width + x)]; }

        int width, height;
        bool bottomUp;
        std::vector<unsigned int> pixels;
    };

    /** The plug-in windows REAPER was asked to show: (effect index, flag). */
    inline std::vector<std::pair<int, int>> shownWindows;

    /** REAPER's host-application object: it answers its own identifier and
        FUnknown's, and hands out the four API functions the panel may ask for,
        on a track whose second effect is PELK. */
    struct Host : Steinberg::FUnknown
    {
        Steinberg::tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            if (std::memcmp (wanted, hostIid, 16) == 0 || std::memcmp (wanted, Steinberg::FUnknown_iid, 16) == 0)
            {
                *obj = this;
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        virtual void* PLUGIN_API getReaperApi (const char* name)
        {
            const std::string n (name);
            if (n == "TrackFX_GetCount")
                return reinterpret_cast<void*> (+[] (void*) { return 2; });
            if (n == "TrackFX_GetRecCount")
                return reinterpret_cast<void*> (+[] (void*) { return 0; });
            if (n == "TrackFX_GetNamedConfigParm")
                return reinterpret_cast<void*> (+[] (void*, int fx, const char*, char* buf, int size) {
                    std::snprintf (buf, (size_t) size, "%s", fx == 1 ? "VST3: PELK (Brosvendaker)" : "VST3: ReaComp (Cockos)");
                    return true;
                });
            if (n == "TrackFX_Show")
                return reinterpret_cast<void*> (+[] (void*, int fx, int flag) { shownWindows.push_back ({ fx, flag }); });
            return nullptr;
        }

        virtual void* PLUGIN_API getReaperParent (Steinberg::uint32 kind) { return kind == 1 ? this : nullptr; }
        virtual intptr_t PLUGIN_API reaperExtended (Steinberg::uint32, void*, void*, void*) { return 0; }
    };
}

#pragma GCC diagnostic pop
