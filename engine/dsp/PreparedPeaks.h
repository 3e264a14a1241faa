#pragma once

#include "engine/dsp/PeakTracker.h"
#include "engine/dsp/TruePeakFilters.h"
#include "engine/dsp/VectorKernels.h"

#include <array>

/** The true-peak detector's block path: for up to blockLength input samples at once, it
    works out everything that measuring derives from the input alone (the half-sample
    values, the polyphase stage's points, the standard meter's peaks, and what the
    tracker finds in a value's points when the value before took its points too), the
    work of one sample never waiting on the sample before. Measuring a prepared sample
    is then the tracker's part alone, on the tracker it is handed.
*/
class PreparedPeaks
{
public:
    static constexpr int blockLength = 128;

    /** Input samples before a window that the idle-mode rebuild needs: the detector's
        history keeps this many more than one half-band window. */
    static constexpr int rebuildSpan = 8;
    static constexpr int historyLength = TruePeakFilters::halfBandTaps + rebuildSpan;

    /** Forgets the block prepared last. */
    void reset() noexcept       { preparedCount = writtenSincePrepared = 0; }

    /** Counts input samples written to the detector's history since the last prepare(). */
    void noteWritten (int n) noexcept   { writtenSincePrepared += n; }

    /** Prepares the n (up to blockLength) samples at x, which follow the historyLength
        samples of history (oldest first). */
    void prepare (const float* history, const float* x, int n, const TruePeakFilters& filters, const VectorKernels& kernels) noexcept;

    /** The tracker's part of measuring sample i of the prepared block. */
    void measure (int i, PeakTracker& tracker, float threshold, const VectorKernels& kernels, float& peak) const noexcept;

    /** measure() for samples 0..n-1, peaks[i] starting from 0 for each. */
    void measureRun (int n, PeakTracker& tracker, float threshold, const VectorKernels& kernels, float* peaks) const noexcept;

    /** Value v of the 2x stream from the block's first sample on (two per input sample). */
    float streamValue (int v) const noexcept    { return preparedStream[(size_t) (valuesBefore + v)]; }

private:
    static constexpr int taps = TruePeakFilters::halfBandTaps;
    static constexpr int shortLength = TruePeakFilters::shortLength;
    static constexpr int phases = TruePeakFilters::phases;

    void prepareStream (const float* firstWindow, int n, const TruePeakFilters& filters, const VectorKernels& kernels) noexcept;
    /** The half-sample values of the n windows starting at firstWindow + 0..n-1. */
    void halfSampleValues (const float* firstWindow, float* out, int n, const TruePeakFilters& filters, const VectorKernels& kernels) const noexcept;
    void preparePoints (int n, const TruePeakFilters& filters, const VectorKernels& kernels) noexcept;
    void prepareRunPeaks (int n, const VectorKernels& kernels) noexcept;
    void prepareStandardPeaks (const float* firstWindow, int n, const TruePeakFilters& filters, const VectorKernels& kernels) noexcept;

    /** Measures value v of the block; true when it took the interpolating path. */
    bool measureValue (int v, PeakTracker& tracker, float threshold, const VectorKernels& kernels, float& peak) const noexcept;

    // The stream fed to the polyphase stage (centre and half-sample values, two per
    // input) starts rebuildSpan inputs before the block; each value from the one before
    // the block on gets c and its phases' points (row v + 1 for value v), and each value
    // of the block the tracker's peak over them (given the value before's).
    static constexpr int valuesBefore = 2 * rebuildSpan;
    static constexpr int pointRows = 2 * blockLength + 1;
    std::array<float, historyLength + blockLength> preparedInput {};
    std::array<float, rebuildSpan + blockLength> preparedHalves {};
    std::array<float, valuesBefore + 2 * blockLength> preparedStream {};
    std::array<float, pointRows> preparedCentres {};
    std::array<std::array<float, pointRows>, phases> preparedPhasePoints {};
    std::array<float, 2 * blockLength> preparedRunPeaks {};
    std::array<float, blockLength> preparedStandard {};
    int preparedCount = 0;              // samples in the last prepared block; 0 after reset()
    int writtenSincePrepared = 0;       // input samples written since
};
