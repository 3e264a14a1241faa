#pragma once

#include "engine/Parameters.h"
#include "engine/ShaperSection.h"

#include <array>
#include <atomic>
#include <memory>

/** The oversampled sections and the one the chain runs now.

    Threads. prepare() builds every quality's section on the message thread
    while no audio runs, so that a quality change never builds anything while
    audio runs. The audio thread alone installs a section (at the bottom of the
    switch fade, or when the chain starts) and announces the chain's latency;
    the message thread takes the announcement and tells the host. It may read
    the latency of the current section or of any quality at any time. Nothing
    here locks or allocates after prepare().
*/
class SectionSwap
{
public:
    /** Which filters build the sections; takes effect at the next prepare(). Any thread. */
    void setPath (SectionPath path) noexcept { path_.store (path); }
    SectionPath getPath() const noexcept     { return path_.load(); }

    /** Message thread, no audio running: builds every quality's section and makes
        `quality`'s the current one (its filters as built). */
    void prepare (double sampleRate, int blockSize, int quality);
    bool isPrepared() const noexcept { return current.load() != nullptr; }

    /** Audio thread: the section running now (after prepare()). */
    ShaperSection& section() noexcept { return *current.load(); }
    int currentQuality() const noexcept { return current.load()->quality; }

    /** Audio thread: makes `quality`'s section current, its history as it was. */
    void select (int quality) noexcept { current.store (sections[(size_t) quality].get()); }

    /** Audio thread: makes `quality`'s section current with its history cleared and
        its curve started afresh at `settings`. */
    void install (int quality, const ShaperSettings& settings);

    /** The latency of the current section (0 before prepare()), and of a quality's. Any thread. */
    int currentLatency() const noexcept;
    int latencyOf (int quality) const noexcept { return sections[(size_t) quality]->latency; }

    /** Audio thread (or message thread): the chain's latency is now `latency`. Only
        stores it and raises a flag: posting a message from the audio thread would
        lock and may allocate. */
    void announceLatency (int latency) noexcept;

    /** Message thread: true once for each run of announcements since the last call. */
    bool takeAnnouncement() noexcept { return announced.exchange (false); }

    /** The latency last announced. Any thread. */
    int announcedLatency() const noexcept { return pendingLatency.load(); }

private:
    std::array<std::unique_ptr<ShaperSection>, numQualities> sections; // one per quality
    std::atomic<ShaperSection*> current { nullptr };                    // one of sections
    std::atomic<SectionPath> path_ { SectionPath::automatic };
    std::atomic<int> pendingLatency { 0 };
    std::atomic<bool> announced { false };
};
