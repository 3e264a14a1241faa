#include "tests/support/ExactTruePeak.h"
#include "tests/support/Signals.h"
#include "tools/render/TruePeakMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// pelk-render's true-peak meter against the reconstruction exact to the Nyquist
// frequency, with the file's edges: the exact reference reads the file with
// silence on either side, as the meter takes it.

namespace
{
    double db (double v) { return 20.0 * std::log10 (v); }

    /** The meter's reading of one channel, handed over in chunks of `chunk` samples. */
    double meterReading (const std::vector<double>& x, int chunk)
    {
        std::vector<float> f (x.begin(), x.end());
        TruePeakMeter meter (1);

        for (size_t start = 0; start < f.size(); start += (size_t) chunk)
        {
            const float* p = f.data() + start;
            meter.add (&p, (int) std::min (f.size() - start, (size_t) chunk));
        }

        return meter.finish();
    }

    /** The exact reconstruction of the float samples, 512 samples of silence either side. */
    double exactReading (const std::vector<double>& x)
    {
        std::vector<double> padded (x.size() + 1024, 0.0);
        for (size_t i = 0; i < x.size(); ++i)
            padded[i + 512] = (double) (float) x[i];
        return exacttruepeak::truePeak (padded);
    }
}

TEST (TruePeakMeter, ReadsNoLowerThanItsBoundOnBrightMaterialAndItsEdges)
{
    constexpr double rate = 44100.0, pi = testsignals::pi;
    struct Material
    {
        std::string name;
        std::vector<double> x;
    };
    std::vector<Material> materials;

    // Full-scale white noise, with content up to the Nyquist frequency: the hardest case.
    for (uint64_t seed = 1; seed <= 8; ++seed)
        materials.push_back ({ "noise " + std::to_string (seed), testsignals::uniformNoise (44100, 1.0, seed) });

    // Tones up to 0.498 of the rate with their peaks between samples: starting and
    // ending at full level (the edges ring), and faded in and out (the tone alone).
    for (double f : { 0.3, 0.45, 0.49, 0.495, 0.498 })
    {
        for (double between : { 0.5, 0.3 })
        {
            auto abrupt = testsignals::sine (30000, rate, f * rate, 0.7, between * 2.0 * pi * f);
            auto faded = abrupt;
            for (size_t i = 0; i < faded.size(); ++i)
                faded[i] *= 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (faded.size() - 1));

            const auto name = std::to_string (f) + " fs, " + std::to_string (between);
            materials.push_back ({ name + ", abrupt", abrupt });
            materials.push_back ({ name + ", faded", faded });
        }
    }

    // One sample at full scale: the file is its only sample.
    materials.push_back ({ "one sample", { 1.0 } });

    for (const auto& m : materials)
    {
        SCOPED_TRACE (m.name);
        const double reading = meterReading (m.x, 4096);
        const double exact = exactReading (m.x);

        EXPECT_GE (db (reading), db (exact) - TruePeakMeter::lowBoundDb);
        // Above the exact reference's 16 points only by what its grid misses between them.
        EXPECT_LE (db (reading), db (exact) + 0.045);
    }
}

TEST (TruePeakMeter, TheReadingDoesNotDependOnHowTheAudioIsHandedOver)
{
    // Chunks that straddle the meter's blocks in different places read the same,
    // to the bit; silence reads 0.
    const auto x = testsignals::uniformNoise (100000, 0.8, 9);
    const double whole = meterReading (x, (int) x.size());

    for (int chunk : { 1, 511, 24577, 65536 })
        EXPECT_EQ (meterReading (x, chunk), whole) << chunk;

    EXPECT_EQ (meterReading (std::vector<double> (70000, 0.0), 512), 0.0);
}
