#pragma once

#include "tools/render/Render.h"
#include "tools/render/SafeOutput.h"

#include <functional>
#include <memory>
#include <optional>

/** The codec checks of a render: every decode asked for (--codecs) measured, and with
    --codec-safe the working ceiling lowered until every decode holds techo. */
namespace render
{
    /** One render of the options given (with a target, the search's closest pass), left in
        `result`, not yet moved into place. */
    using RenderOnce = std::function<std::optional<juce::String> (const Options&, Figures&, std::unique_ptr<PendingOutput>&)>;

    /** Renders by `renderOnce` and measures the render through every codec of o.codecs;
        with o.codecSafe renders again with a lower working ceiling while a decode reads
        over the ceiling asked for. A codec that refuses the input is found before
        anything renders. The last render is left in `rendered`, not yet in place. */
    std::optional<juce::String> renderThroughCodecs (const Options& o, Figures& fig, std::unique_ptr<PendingOutput>& rendered,
                                                     const RenderOnce& renderOnce,
                                                     const std::function<void (const Figures&)>& codecPassDone);
}
