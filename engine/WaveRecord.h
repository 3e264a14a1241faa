#pragma once

/** Extremes of one 2.5 ms interval of the latency-aligned input and of the output,
    over both channels. Each starts from 0, so max >= 0 >= min.
*/
struct WaveRecord
{
    float inMax = 0.0f;
    float inMin = 0.0f;
    float outMax = 0.0f;
    float outMin = 0.0f;
};
