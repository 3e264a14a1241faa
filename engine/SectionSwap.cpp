/*
 * Builds one oversampled section per quality up front, then switches between them by storing a
 * pointer to one.
 */
#include "engine/SectionSwap.h"

void SectionSwap::prepare (double sampleRate, int blockSize, int quality)
{
    // Cleared first, since the loop below frees the old sections this pointer may still refer to.
    current.store (nullptr);

    for (int k = 0; k < numQualities; ++k)
        sections[(size_t) k] = buildSection (k, sampleRate, blockSize, path_.load());

    select (quality);
}

void SectionSwap::install (int quality, const ShaperSettings& settings)
{
    select (quality);
    auto& s = section();
    s.reset();
    s.shaper.reseed();
    s.shaper.apply (settings);
}

int SectionSwap::currentLatency() const noexcept
{
    const auto* s = current.load();
    return s != nullptr ? s->latency : 0;
}

void SectionSwap::announceLatency (int latency) noexcept
{
    pendingLatency.store (latency);
    announced.store (true);
}
