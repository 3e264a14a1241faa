#pragma once

/** MATCH, the level match for listening: a gain that lowers what is heard by the
    loudness the chain adds, so that the processed signal and the bypassed one play
    at the same loudness and what the processing changes can be heard apart from
    how much louder it is.

    measured() takes the short-term loudness (3 s) of the input and of the limited
    output at the end of every 100 ms block, and the input's momentary loudness
    (400 ms). While the music plays, the target is the input's short-term loudness
    minus the output's, between -maxCutDb and 0: the match only ever lowers, so the
    ceiling still holds, and when the chain makes the signal quieter it leaves it as
    it is. The target holds while the input is silent or the music pauses: when its
    momentary loudness is below the absolute gate or more than relativeGateLu below
    its short-term loudness. Otherwise the last of a fading tail, which the push
    raises more than the music, would set it. The gain follows the target in dB
    through a one-pole smoother of smoothingSeconds, slow enough not to follow the
    beat, worked out once per chunk and ramped across it.

    process() applies the gain sample by sample. Switching on and off fades over
    fadeSeconds; switching off at once leaves the signal exactly as it was. The
    gain keeps following what is measured while the match is off, so that it is
    right the moment it comes on. Nothing here allocates.
*/
class LevelMatch
{
public:
    static constexpr double gateLufs = -70.0;
    static constexpr double relativeGateLu = 10.0;
    static constexpr double maxCutDb = 24.0;
    static constexpr double smoothingSeconds = 2.0;
    static constexpr double fadeSeconds = 0.05;

    void prepare (double sampleRate);

    /** Starts over at unity gain, off. */
    void reset() noexcept;

    /** At the end of a 100 ms block: the short-term loudness before and after and
        the momentary loudness before, LUFS. */
    void measured (double inputLufs, double outputLufs, double inputMomentaryLufs) noexcept;

    /** Once per chunk: whether the match is heard. With `immediately` the change
        takes effect at once, without the fade. */
    void setActive (bool on, bool immediately) noexcept;

    /** The gain over n samples in place (right null for mono). Does nothing while
        the match is off and its fade is over. */
    void process (double* left, double* right, int n) noexcept;

    /** The gain heard now, in dB: 0 while the match is off. */
    double getAppliedGainDb() const noexcept;

private:
    double gainDb = 0.0, targetDb = 0.0, gain = 1.0, smoothing = 0.0;
    double mix = 0.0, mixStep = 0.0;
    bool active = false;
};
