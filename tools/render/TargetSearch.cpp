#include "tools/render/TargetSearch.h"

#include <algorithm>
#include <cmath>

namespace render
{
    Pass PushRange::at (double x) const
    {
        Pass pass;
        pass.inputDb = baseInputDb;
        pass.outputDb = baseOutputDb;

        if (x < 0.0)
        {
            pass.outputDb = (float) (baseOutputDb + x);
        }
        else if (x <= pushMaxDb)
        {
            pass.pushDb = (float) x;
        }
        else
        {
            pass.pushDb = pushMaxDb;
            pass.inputDb = (float) (baseInputDb + (x - pushMaxDb));
        }

        return pass;
    }

    std::optional<double> TargetSearch::record (double x, double lufs)
    {
        points.push_back ({ x, lufs });

        if (reached() || (int) points.size() >= maxPasses)
            return std::nullopt;

        const Point* below = nullptr; // the highest coordinate still too quiet
        const Point* above = nullptr; // the lowest coordinate already too loud

        for (const auto& pt : points)
        {
            if (pt.lufs < target && (below == nullptr || pt.x > below->x))
                below = &pt;
            if (pt.lufs > target && (above == nullptr || pt.x < above->x))
                above = &pt;
        }

        const auto& last = points.back();
        double next = 0.0;

        if (below != nullptr && above != nullptr)
        {
            if (above->x - below->x < 1.5 * step)
                return std::nullopt; // neighbours on either side: the closer one is as near as the step allows

            next = secant (*below, *above).value_or ((below->x + above->x) / 2.0);
            if (! (next > below->x && next < above->x))
                next = (below->x + above->x) / 2.0;

            // Keep a step inside the bracket so that it always shrinks.
            next = std::clamp (onGrid (next), below->x + step, above->x - step);
        }
        else
        {
            // All on one side: step towards the target at the slope seen so far
            // (1 LU per dB until there are two passes), up to the end of the range.
            // Where the slope has been falling (the limiter taking over) it is taken
            // to fall as much again, so that a far target is not crept up on.
            double slope = 1.0;
            const auto n = points.size();
            if (n >= 2)
                if (auto s = slopeBetween (points[n - 2], last); s.has_value() && *s > 0.05)
                    slope = *s;
            if (n >= 3)
                if (auto before = slopeBetween (points[n - 3], points[n - 2]); before.has_value() && *before > slope)
                    slope *= std::max (0.25, slope / *before);

            next = std::clamp (onGrid (last.x + (target - last.lufs) / slope), lo, hi);
        }

        for (const auto& pt : points)
            if (std::abs (pt.x - next) < step / 2.0)
                return std::nullopt; // nothing left to try: at an end of the range, or between two neighbours

        return next;
    }

    const TargetSearch::Point& TargetSearch::best() const
    {
        return *std::min_element (points.begin(), points.end(), [this] (const Point& a, const Point& b)
                                  { return std::abs (a.lufs - target) < std::abs (b.lufs - target); });
    }

    std::optional<double> TargetSearch::slopeBetween (const Point& a, const Point& b)
    {
        if (std::abs (b.x - a.x) < 1.0e-9 || ! std::isfinite (a.lufs) || ! std::isfinite (b.lufs))
            return std::nullopt;
        return (b.lufs - a.lufs) / (b.x - a.x);
    }

    std::optional<double> TargetSearch::secant (const Point& a, const Point& b) const
    {
        const auto s = slopeBetween (a, b);
        if (! s.has_value() || *s <= 0.0)
            return std::nullopt;
        return a.x + (target - a.lufs) / *s;
    }

    TargetOutcome searchTarget (const PushRange& range, double start, double targetLufs,
                                const std::function<bool (Pass&)>& measure)
    {
        TargetSearch search (range, targetLufs);
        TargetOutcome outcome;
        double x = start;

        for (bool rerenderBest = false;;)
        {
            auto pass = range.at (x);
            const bool measured = measure (pass);
            outcome.passes.push_back (pass);

            if (! measured)
                return outcome;

            const auto next = rerenderBest ? std::nullopt : search.record (x, pass.outputLufs);

            if (next.has_value())
            {
                x = *next;
                continue;
            }

            if (! rerenderBest && std::abs (search.bestX() - x) > 1.0e-9)
            {
                // The closest pass was an earlier one: measure it again to keep it.
                x = search.bestX();
                rerenderBest = true;
                continue;
            }

            outcome.reached = search.reached();
            return outcome;
        }
    }
}
