#include "editor/WaveHistory.h"

#include "engine/PelkAudioProcessor.h"

#include <algorithm>

float drainWaveFeed (PelkAudioProcessor& processor, WaveHistory& history)
{
    WaveRecord taken[PelkAudioProcessor::waveReadLimit];
    float largestReduction = 0.0f;

    for (;;)
    {
        const int n = processor.readWaveRecords (taken, PelkAudioProcessor::waveReadLimit);

        if (n <= 0)
            return largestReduction;

        for (int i = 0; i < n; ++i)
        {
            history.append (taken[i]);
            largestReduction = std::max (largestReduction, taken[i].reductionDb);
        }
    }
}
