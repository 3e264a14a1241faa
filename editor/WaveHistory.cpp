/*
 * Empties the wave record queue into the history and notes the largest reduction on the way.
 */
#include "editor/WaveHistory.h"

#include "engine/AnalysisFeeds.h"

#include <algorithm>

float drainWaveFeed (AnalysisFeeds& feeds, WaveHistory& history)
{
    WaveRecord taken[AnalysisFeeds::waveReadLimit];
    float largestReduction = 0.0f;

    for (;;)
    {
        const int n = feeds.readWaveRecords (taken, AnalysisFeeds::waveReadLimit);

        // Only an empty read ends the loop; a full batch may have more behind it.
        if (n <= 0)
            return largestReduction;

        for (int i = 0; i < n; ++i)
        {
            history.append (taken[i]);
            largestReduction = std::max (largestReduction, taken[i].reductionDb);
        }
    }
}
