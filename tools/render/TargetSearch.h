#pragma once

#include "tools/render/Render.h"

#include <functional>
#include <optional>
#include <vector>

/** The loudness-target search: which push to render next, from the loudness of the
    passes measured so far. Pure logic; searchTarget() takes the render as a callback. */
namespace render
{
    /** Finds the push coordinate whose render meets the target, assuming that loudness
        rises with the coordinate: a secant step from the measured passes, kept inside the
        bracket once there is one (bisection when the secant leaves it). Coordinates are
        whole tenths of a dB, the parameters' own step, so the chosen values can be typed back. */
    class TargetSearch
    {
    public:
        static constexpr double step = 0.1;
        static constexpr int maxPasses = 12;

        TargetSearch (const PushRange& r, double targetLufs) : lo (r.lowest()), hi (r.highest()), target (targetLufs) {}

        /** Records a measured pass; returns the next coordinate to render, or nothing when done. */
        std::optional<double> record (double x, double lufs);

        bool reached() const { return ! points.empty() && std::abs (best().lufs - target) <= targetTolerance; }

        double bestX() const { return best().x; }

    private:
        struct Point
        {
            double x, lufs;
        };

        const Point& best() const;
        static std::optional<double> slopeBetween (const Point& a, const Point& b);
        std::optional<double> secant (const Point& a, const Point& b) const;
        static double onGrid (double x) { return std::round (x / step) * step; }

        double lo, hi, target;
        std::vector<Point> points;
    };

    /** The passes a search rendered, the last one the closest (the one to keep). */
    struct TargetOutcome
    {
        std::vector<Pass> passes;
        bool reached = false;
    };

    /** Measures passes, starting at the push coordinate `start`, until one meets the
        target or none can come closer; when the closest was an earlier pass, it is
        measured once more at the end, so that the last pass is always the one to keep.
        `measure` renders the pass's pushDb, inputDb and outputDb and fills in its
        figures; it returns false to end the search there (a failed render, or a
        result no push can change), which leaves the target not reached. */
    TargetOutcome searchTarget (const PushRange& range, double start, double targetLufs,
                                const std::function<bool (Pass&)>& measure);
}
