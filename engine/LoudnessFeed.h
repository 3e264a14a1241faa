#pragma once

#include <atomic>

/** The output's loudness as the loudness panel shows it, written by the audio
    thread after every 100 ms block while a view is open, read by the message
    thread. Levels in LUFS (-100 for nothing measured), the range in LU. */
struct LoudnessFeed
{
    std::atomic<float> momentary { -100.0f };
    std::atomic<float> shortTerm { -100.0f };
    std::atomic<float> momentaryMax { -100.0f };
    std::atomic<float> shortTermMax { -100.0f };
    std::atomic<float> integrated { -100.0f };
    std::atomic<float> range { 0.0f };
    std::atomic<float> truePeakMax { -100.0f }; // dBTP of the output since the reset

    /** 100 ms blocks measured so far; each new one has moved the readings on. */
    std::atomic<int> blocks { 0 };

    /** Set by the message thread; the audio thread starts the figures since the
        reset (integrated, range, maxima) afresh at its next chunk. */
    std::atomic<bool> resetRequested { false };

    /** The target line, in whole LUFS; stored with the instance. */
    std::atomic<int> targetLufs { defaultTarget };

    static constexpr int targets[] = { -9, -11, -14, -16, -23 };
    static constexpr int defaultTarget = -14;

    static bool isTarget (int lufs) noexcept
    {
        for (int t : targets)
            if (t == lufs)
                return true;

        return false;
    }
};
