#include "editor/WaveHistory.h"

#include "engine/PelkAudioProcessor.h"

void drainWaveFeed (PelkAudioProcessor& processor, WaveHistory& history)
{
    WaveRecord taken[PelkAudioProcessor::waveReadLimit];

    for (;;)
    {
        const int n = processor.readWaveRecords (taken, PelkAudioProcessor::waveReadLimit);

        if (n <= 0)
            return;

        for (int i = 0; i < n; ++i)
            history.append (taken[i]);
    }
}
