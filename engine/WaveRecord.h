#pragma once

/** Extremes of one 2.5 ms interval of the latency-aligned input and of the output,
    over both channels, and the most the ceiling limiter took off in it. Each
    extreme starts from 0, so max >= 0 >= min; the reduction is in dB, >= 0.
*/
struct WaveRecord
{
    float inMax = 0.0f;
    float inMin = 0.0f;
    float outMax = 0.0f;
    float outMin = 0.0f;
    float reductionDb = 0.0f;
};
