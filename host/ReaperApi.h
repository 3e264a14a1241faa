#pragma once

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant", "-Wshadow", "-Wconversion",
                                     "-Wsign-conversion", "-Wpedantic", "-Wextra")
#include <pluginterfaces/base/funknown.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstddef>
#include <cstdint>
#include <cstring>

/** What PELK uses of REAPER's embedding interface: REAPER draws a small live
    view of a plug-in in its mixer and track panels and talks to it through one
    message entry. Only the identifiers, message numbers, records and calls
    listed here are relied on, each where REAPER's binary interface puts it on
    x86-64 (offsets and sizes are checked below).

    The interfaces are laid out by virtual slot; the slots PELK never calls are
    declared as placeholders so that the ones it does call keep their positions.
*/
namespace reaper
{
    using Steinberg::TUID;

    // Both identifiers are declared by REAPER as four 32-bit words through the
    // VST3 SDK's macro, which lays the bytes out by the platform's rule (COM
    // order on Windows, each word's bytes big-endian elsewhere): built the same
    // way here, never as one fixed byte list.

    /** The interface the plug-in answers on its edit controller (REAPER 6.24 on). */
    inline constexpr TUID embedInterfaceId = INLINE_UID (0x049BF9E7, 0xBC74EAD0, 0xC4101E86, 0x7F725981);

    /** REAPER's host-application interface, asked of the host object (REAPER 5.02 on). */
    inline constexpr TUID hostApplicationId = INLINE_UID (0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C);

    inline bool sameId (const TUID a, const TUID b) noexcept
    {
        return a != nullptr && std::memcmp (a, b, sizeof (TUID)) == 0;
    }

    // Message numbers of the embed entry.
    enum Message : int
    {
        wmIsSupported = 0,
        wmCreate = 1,
        wmDestroy = 2,
        wmPaint = 15,
        wmGetMinMaxInfo = 36,
        wmMouseMove = 512,
        wmLButtonDown = 513,
        wmLButtonUp = 514,
        wmLButtonDblClk = 515,
        wmMouseWheel = 522
    };

    // Results of mouse messages: handled (0x1) and redraw (0x1000000).
    inline constexpr intptr_t retNotifyHandled = 0x1;
    inline constexpr intptr_t retNotifyInvalidate = 0x1000000;

    /** Draw-information flag: the host only offers to repaint. */
    inline constexpr int drawInfoFlagPaintOptional = 1;

    /** Extended bitmap query: 0 or the advisory scale in 24.8 fixed point. */
    inline constexpr int extGetAdvisoryScaling = 0x2003;

    /** Parent kind asked of the host application: the track holding the plug-in. */
    inline constexpr int parentTrack = 1;

    /** Input-chain effects are addressed from this index on. */
    inline constexpr int inputChainBase = 0x1000000;

    /** Sent with paint, set-cursor and every mouse message (parm3). Sizes and
        positions in physical pixels. Current hosts send 96 bytes, older ones 48;
        nothing past the flags is read. The flags were pointer-sized in older
        hosts: their low 32 bits are these. */
    struct DrawInfo
    {
        int context = 0;        // 0 unknown, 1 track panel, 2 mixer panel
        int dpi = 0;            // 24.8 fixed point
        int mousewheel_amt = 0; // 120 per notch
        int _pad = 0;
        double _reserved = 0.0;
        int width = 0;
        int height = 0;
        int mouse_x = 0;
        int mouse_y = 0;
        int flags = 0;
    };

    static_assert (offsetof (DrawInfo, context) == 0 && offsetof (DrawInfo, dpi) == 4 && offsetof (DrawInfo, mousewheel_amt) == 8);
    static_assert (offsetof (DrawInfo, _reserved) == 16 && offsetof (DrawInfo, width) == 24 && offsetof (DrawInfo, height) == 28);
    static_assert (offsetof (DrawInfo, mouse_x) == 32 && offsetof (DrawInfo, mouse_y) == 36 && offsetof (DrawInfo, flags) == 40);
    static_assert (sizeof (DrawInfo) == 48, "reads end within the oldest record hosts send");

    /** Filled in reply to wmGetMinMaxInfo (parm3). Aspects in 16.16 fixed point. */
    struct SizeHints
    {
        int preferred_aspect = 0;
        int minimum_aspect = 0;
        int _res1 = 0, _res2 = 0, _res3 = 0, _res4 = 0; // the host's: left alone
        int min_width = 0;
        int min_height = 0;
        int max_width = 0;
        int max_height = 0;
    };

    static_assert (offsetof (SizeHints, minimum_aspect) == 4 && offsetof (SizeHints, min_width) == 24);
    static_assert (offsetof (SizeHints, max_height) == 36 && sizeof (SizeHints) == 40);

    /** The host's drawing surface for wmPaint (parm2): 32-bit pixels 0xAARRGGBB.

        REAPER declares it with a virtual destructor first, so the slots follow
        the compiler that built the host: Microsoft's (REAPER for Windows) gives
        the destructor one slot, GCC and clang (REAPER for Linux and macOS, the
        Itanium ABI) two. PELK never destroys the host's bitmap: the destructor
        is declared as the placeholder slots it occupies, for the host's ABI
        rather than this module's compiler (MinGW would give it two on Windows). */
    class IBitmap
    {
    public:
       #if defined (_WIN32)
        virtual void destructorSlot() = 0;
       #else
        virtual void completeDestructorSlot() = 0;
        virtual void deletingDestructorSlot() = 0;
       #endif
        virtual uint32_t* getBits() = 0;
        virtual int getWidth() = 0;
        virtual int getHeight() = 0;
        virtual int getRowSpan() = 0; // in pixels
        virtual bool isFlipped() = 0; // rows stored bottom-up
        virtual void resizeSlot() = 0;
        virtual void getDCSlot() = 0;
        virtual intptr_t extended (int code, intptr_t data) = 0;

    protected:
        ~IBitmap() = default;
    };

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

    /** Answered by the plug-in: one message entry besides the reference counting.
        Declared by REAPER without PLUGIN_API (the same convention on x86-64). */
    class IReaperUIEmbedInterface : public Steinberg::FUnknown
    {
    public:
        virtual intptr_t embed_message (int msg, intptr_t parm2, intptr_t parm3) = 0;
    };

    /** Asked of the host application object. */
    class IReaperHostApplication : public Steinberg::FUnknown
    {
    public:
        /** A REAPER API function by name, null when missing. */
        virtual void* PLUGIN_API getReaperApi (const char* funcname) = 0;

        /** The parent object of a kind (parentTrack: the track). */
        virtual void* PLUGIN_API getReaperParent (uint32_t kind) = 0;
    };

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    class MediaTrack;

    // API functions, by the names they are fetched with.
    using TrackFX_GetCount = int (*) (MediaTrack* track);
    using TrackFX_GetRecCount = int (*) (MediaTrack* track);
    using TrackFX_GetNamedConfigParm = bool (*) (MediaTrack* track, int fx, const char* parmname, char* bufOut, int bufOutSize);
    using TrackFX_Show = void (*) (MediaTrack* track, int index, int showFlag);
}
