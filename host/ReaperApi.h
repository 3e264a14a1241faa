#pragma once

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant", "-Wshadow", "-Wconversion",
                                     "-Wsign-conversion", "-Wpedantic", "-Wextra")
#include <pluginterfaces/base/funknown.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstdint>
#include <cstring>

/** What PELK uses of REAPER's embedding interface: REAPER draws a small live
    view of a plug-in in its mixer and track panels and talks to it through one
    message entry. Only the identifiers, message numbers, records and calls
    listed here are relied on.

    The interfaces are laid out by virtual slot; the slots PELK never calls are
    declared as placeholders so that the ones it does call keep their positions.
*/
namespace reaper
{
    using Steinberg::TUID;

    /** The interface the plug-in answers on its edit controller (16 bytes, in memory order). */
    inline constexpr unsigned char embedInterfaceId[16] = { 0xE7, 0xF9, 0x9B, 0x04, 0x74, 0xBC, 0xD0, 0xEA,
                                                            0xC4, 0x10, 0x1E, 0x86, 0x7F, 0x72, 0x59, 0x81 };

    /** REAPER's host-application interface, 79655E36-77EE-4267-A573-FEF74912C27C, in memory order. */
    inline constexpr unsigned char hostApplicationId[16] = { 0x36, 0x5E, 0x65, 0x79, 0xEE, 0x77, 0x67, 0x42,
                                                             0xA5, 0x73, 0xFE, 0xF7, 0x49, 0x12, 0xC2, 0x7C };

    inline bool sameId (const TUID a, const unsigned char (&b)[16]) noexcept
    {
        return a != nullptr && std::memcmp (a, b, 16) == 0;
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

    /** Sent with paint (parm3) and every mouse message. Sizes and positions in physical pixels. */
    struct DrawInfo
    {
        int mousewheel_amt = 0; // 120 per notch
        int width = 0;
        int height = 0;
        int mouse_x = 0;
        int mouse_y = 0;
        int flags = 0;
    };

    /** Filled in reply to wmGetMinMaxInfo (parm3). Aspects in 16.16 fixed point. */
    struct SizeHints
    {
        int preferred_aspect = 0;
        int minimum_aspect = 0;
        int _res1 = 0, _res2 = 0, _res3 = 0, _res4 = 0;
        int min_width = 0;
        int min_height = 0;
        int max_width = 0;
        int max_height = 0;
    };

    /** The host's drawing surface for wmPaint (parm2): 32-bit pixels. */
    class IBitmap
    {
    public:
        virtual void slot0() = 0;
        virtual uint32_t* getBits() = 0;
        virtual int getWidth() = 0;
        virtual int getHeight() = 0;
        virtual int getRowSpan() = 0; // in pixels
        virtual bool isFlipped() = 0; // rows stored bottom-up
        virtual void slot6() = 0;
        virtual void slot7() = 0;
        virtual intptr_t extended (int code, intptr_t data) = 0;

    protected:
        ~IBitmap() = default;
    };

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

    /** Answered by the plug-in: one message entry besides the reference counting. */
    class IReaperUIEmbedInterface : public Steinberg::FUnknown
    {
    public:
        virtual intptr_t PLUGIN_API embed_message (int msg, intptr_t parm2, intptr_t parm3) = 0;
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
