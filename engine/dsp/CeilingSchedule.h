#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

/** One place of an offline render where the limiter's ceiling lies lower: output
    positions [from, until) (counted as CeilingLimiter::keepOutput() counts them) and
    how far under the ceiling, in dB. */
struct CeilingPlace
{
    std::int64_t from = 0, until = 0;
    double reductionDb = 0.0;
};

/** The places of an offline render turned into the limiter's steps: the factor on the
    ceiling at each step, for the peaks measured at that step.

    A peak measured at step q lies in the output `lead` steps later, give or take the
    detector's span, so a place reaches the steps [from - lead - guard, until - lead +
    guard): its lowered ceiling applies to every peak that could land in it, and to
    every sample that the decision to stay idle near it rests on. Steps are asked for
    in order from the start; set() allocates, nothing else does. */
class CeilingSchedule
{
public:
    void set (const std::vector<CeilingPlace>& places, int lead, int guard)
    {
        reaches.clear();

        for (const auto& p : places)
            if (p.until > p.from && p.reductionDb > 0.0)
                reaches.push_back ({ p.from - lead - guard, p.until - lead + guard, std::pow (10.0, -p.reductionDb / 20.0) });

        std::sort (reaches.begin(), reaches.end(), [] (const Reach& a, const Reach& b) { return a.begin < b.begin; });
        cursor = 0;
    }

    void clear() noexcept           { reaches.clear(); cursor = 0; }
    bool empty() const noexcept     { return reaches.empty(); }

    /** Whether any place reaches a step of [from, until). */
    bool reachesAny (std::int64_t from, std::int64_t until) noexcept
    {
        skipPast (from);

        for (auto i = cursor; i < reaches.size() && reaches[i].begin < until; ++i)
            if (reaches[i].end > from)
                return true;

        return false;
    }

    /** The factor (at most 1) on the ceiling at this step: the lowest of the places
        that reach it, exactly 1 where none does. */
    double factorAt (std::int64_t step) noexcept
    {
        skipPast (step);
        double factor = 1.0;

        for (auto i = cursor; i < reaches.size() && reaches[i].begin <= step; ++i)
            if (step < reaches[i].end)
                factor = std::min (factor, reaches[i].factor);

        return factor;
    }

private:
    struct Reach
    {
        std::int64_t begin, end;
        double factor;
    };

    void skipPast (std::int64_t step) noexcept
    {
        while (cursor < reaches.size() && reaches[cursor].end <= step)
            ++cursor;
    }

    std::vector<Reach> reaches;
    size_t cursor = 0;
};
