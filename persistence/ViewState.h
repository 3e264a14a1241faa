#pragma once

#include <atomic>

/** What an instance keeps of its window besides the parameters: the editor's
    size, the view its left panel shows and the loudness panel's target line.
    The size and the target go into the host blob (persistence/StateStore.h);
    the view is kept while the plug-in is loaded. Any thread: each value is an
    atomic of its own.

    The target is the one the loudness feed carries to the panel
    (engine/LoudnessFeed.h); this object reads and writes it there.
*/
class ViewState
{
public:
    explicit ViewState (std::atomic<int>& loudnessTargetLufs) noexcept : loudnessTarget (loudnessTargetLufs) {}

    /** The editor's size in pixels; 0 x 0 until one is known. */
    int getEditorWidth() const noexcept  { return editorWidth.load(); }
    int getEditorHeight() const noexcept { return editorHeight.load(); }

    /** Stores a size; true when it differs from the one stored. */
    bool setEditorSize (int width, int height) noexcept
    {
        return (editorWidth.exchange (width) != width) | (editorHeight.exchange (height) != height);
    }

    /** The editor's last choice of view: the loudness panel (true) or the curve. */
    bool isLoudnessViewShown() const noexcept    { return loudnessViewShown.load(); }
    void setLoudnessViewShown (bool shown) noexcept { loudnessViewShown.store (shown); }

    /** The loudness panel's target line, in whole LUFS. */
    int getLoudnessTarget() const noexcept       { return loudnessTarget.load(); }
    void setLoudnessTarget (int lufs) noexcept   { loudnessTarget.store (lufs); }

private:
    std::atomic<int> editorWidth { 0 }, editorHeight { 0 };
    std::atomic<bool> loudnessViewShown { false };
    std::atomic<int>& loudnessTarget;

    ViewState (const ViewState&) = delete;
    ViewState& operator= (const ViewState&) = delete;
};
