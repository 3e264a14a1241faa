/*
 * Places a panel's knob, captions, values and reduction bar inside a given rectangle. compute()
 * works out a scale; above 1 it lays the panel out in an area shrunk by that scale and then
 * magnifies the rectangles about the top-left corner, otherwise it uses the area as it is.
 * layoutUnmagnified() picks strip, wide or tall from height and proportions, and the chosen
 * function hands out the remaining space part by part. Parts that get no room stay as EmbedLayout
 * initialises them.
 */
#include "host/EmbedLayout.h"

namespace
{
    using Rect = juce::Rectangle<float>;
    using std::max;
    using std::min;

    // Height (inside the 3-pixel margins) from which a wide panel gives the gain a
    // caption and a full line below the reduction.
    constexpr float gainLineHeight = 70.0f;

    void layoutStrip (EmbedLayout& l, float x, float y, float w, float h)
    {
        const float W = max (w - 6.0f, 0.0f), X = x + 3.0f;
        // The knob is a square of side k, never under 12, while c is the width it takes from the
        // row. When W is smaller than k the knob is centred on that narrower column and overhangs
        // it on both sides.
        const float k = max (h - 4.0f, 12.0f), c = min (W, k);
        l.knob = { X + (c - k) / 2.0f, y + (h - k) / 2.0f, k, k };

        float r = W - c;
        const float g = min (r, 5.0f);
        r -= g;
        const float X2 = X + c + g;

        if (r < 30.0f)
            return;

        const float t = h / 2.0f;

        // From 30 up to 96 pixels there is room for two stacked values only, without caption or
        // reduction.
        if (r < 96.0f)
        {
            l.pushValue = { X2, y + 1.0f, r, max (t - 1.0f, 0.0f) };
            l.gainValue = { X2, y + t, r, max (h - t - 1.0f, 0.0f) };
            return;
        }

        const float col = min (r, 44.0f);
        l.pushCaption = { X2, y + 1.0f, col, max (t - 1.0f, 0.0f) };
        l.pushValue = { X2, y + t, col, max (h - t - 1.0f, 0.0f) };
        r -= col;
        const float g2 = min (r, 6.0f);
        const float X3 = X2 + col + g2;
        r -= g2;
        const float v = min (r, 44.0f), bw = r - v - 4.0f;
        l.reductionValue = { X3 + r - v, y, v, t };
        l.reductionBar = { X3 + 2.0f, y + 1.0f + (t - 4.0f) / 2.0f, bw, 4.0f };
        l.gainValue = { X3, y + t, r, max (h - t - 1.0f, 0.0f) };
    }

    void layoutWide (EmbedLayout& l, float x, float y, float w, float h)
    {
        const float H = max (h - 6.0f, 0.0f), Y = y + 3.0f;
        const float W = max (w - 8.0f, 0.0f), X = x + 4.0f;
        const float k = min (0.4f * W, H), c = min (k, W);
        // Judged on the size before any magnification, so the flag does not change when compute()
        // scales the knob up.
        l.largeKnob = k >= 44.0f;
        l.knob = { X + (c - k) / 2.0f, Y + (H - k) / 2.0f, k, k };

        float r = W - c;
        const float g = min (r, 6.0f);
        r -= g;
        const float X2 = X + c + g;

        if (r < 40.0f)
            return;

        if (r < 120.0f)
        {
            if (H >= 52.0f)
            {
                // The block is 52 high: caption 13, value 17, a gap of 4, bar 5, a gap of 2 and
                // gain 11. The reduction value has no line of its own here and shares the gain's
                // rectangle.
                const float Yc = Y + (H - 52.0f) / 2.0f;
                l.pushCaption = { X2, Yc, r, 13.0f };
                l.pushValue = { X2, Yc + 13.0f, r, 17.0f };
                l.reductionBar = { X2, Yc + 34.0f, r, 5.0f };
                l.gainValue = { X2, Yc + 41.0f, r, 11.0f };
                l.reductionValue = l.gainValue;
            }
            else
            {
                const float s = min (H, 32.0f), Yc = Y + (H - s) / 2.0f;
                l.pushValue = { X2, Yc, r, s / 2.0f };
                l.gainValue = { X2, Yc + s / 2.0f, r, s / 2.0f };
            }
            return;
        }

        const float col = min (r, 62.0f);
        const float Yc = Y + (H - 30.0f) / 2.0f, Xc = X2 + (col - 62.0f) / 2.0f;
        l.pushCaption = { Xc, Yc, 62.0f, 13.0f };
        l.pushValue = { Xc, Yc + 13.0f, 62.0f, 17.0f };

        float r2 = r - col;
        const float g2 = min (r2, 8.0f);
        r2 -= g2;
        const float X3 = X2 + col + g2;

        // The gain gets a caption and a line of its own only where both fit under
        // the reduction: 70 pixels. Below that it shares the reduction's line
        // (from 58 to 70 a caption would leave the value a few pixels, cut off).
        const bool gainLine = H >= gainLineHeight;
        // Rows are taken from the top, so a shortage falls on the last one. With the gain line, 12
        // + 9 + 15 + 4 + 12 + 18 uses up the 70. Without it, 12 + 9 + 15 makes 36; the lowest wide
        // panel, 40 high, has H = 34 and leaves the reduction value 13 of its 15.
        const float b = min (H, gainLine ? gainLineHeight : 36.0f), Yb = Y + (H - b) / 2.0f;
        const float ch = min (b, 12.0f);
        float rest = b - ch;
        const float bs = min (rest, 9.0f);
        rest -= bs;
        const float vh = min (rest, 15.0f);

        l.reductionCaption = { X3, Yb, r2, ch };
        l.reductionBar = { X3, Yb + ch + (bs - 5.0f) / 2.0f, r2, 5.0f };
        l.reductionValue = { X3, Yb + ch + bs, r2, vh };

        if (! gainLine)
        {
            l.gainValue = l.reductionValue;
            return;
        }

        rest -= vh;
        const float g4 = min (rest, 4.0f);
        rest -= g4;
        const float Yg = Yb + ch + bs + vh + g4;
        const float gc = min (rest, 12.0f);
        rest -= gc;
        l.gainCaption = { X3, Yg, r2, gc };
        l.gainValue = { X3, Yg + gc, r2, min (rest, 18.0f) };
    }

    void layoutTall (EmbedLayout& l, float x, float y, float w, float h)
    {
        const float Y = y + 4.0f, H = max (h - 8.0f, 0.0f);
        const float W = max (w - 8.0f, 0.0f), X = x + 4.0f;

        if (H >= 120.0f)
        {
            const float ch = min (H, 14.0f);
            float rest = H - ch;
            l.pushCaption = { X, Y, W, ch };

            // Reserves 16 for the push value and, from H = 150, another 74 for what follows: 8 +
            // 12 + 9 + 14 + 3 + 12 + 16. A panel of 110 by 200 has H = 192 and rest = 178, so k =
            // 178 - 90 = 88 and the rows below fit exactly. Change a row's height and the 74 must
            // change with it.
            const float k = min (rest - 16.0f - (H >= 150.0f ? 74.0f : 0.0f), W);
            const float row = min (k, rest);
            l.largeKnob = k >= 44.0f;
            l.knob = { X + (W - k) / 2.0f, Y + ch + (row - k) / 2.0f, k, k };
            rest -= row;
            const float Yv = Y + ch + row;

            const float vh = min (rest, 16.0f);
            l.pushValue = { X, Yv, W, vh };

            if (H < 150.0f)
                return;

            rest -= vh;
            const float g = min (rest, 8.0f);
            rest -= g;
            const float Yr = Yv + vh + g;
            const float rc = min (rest, 12.0f);
            rest -= rc;
            l.reductionCaption = { X, Yr, W, rc };
            const float bs = min (rest, 9.0f);
            rest -= bs;
            const float rv = min (rest, 14.0f);
            rest -= rv;
            l.reductionValue = { X, Yr + rc + bs, W, rv };
            l.reductionBar = { X + 3.0f, Yr + rc + (bs - 5.0f) / 2.0f, W - 6.0f, 5.0f };
            const float g2 = min (rest, 3.0f);
            rest -= g2;
            const float Yg = Yr + rc + bs + rv + g2;
            const float gc = min (rest, 12.0f);
            rest -= gc;
            l.gainCaption = { X, Yg, W, gc };
            l.gainValue = { X, Yg + gc, W, min (rest, 16.0f) };
            return;
        }

        l.compactTall = true;
        const float ch = min (H, 11.0f);
        const float rest = H - ch;
        l.pushCaption = { X, Y, W, ch };

        // Leaves 13 for the push value and, from rest = 60, 12 more for the gain. H = 71 gives
        // rest = 60 and k = 35 if the width allows. At H = 32, rest is 21 and the knob is held at
        // 12, which squeezes the value's row to 9.
        const float k = max (min (rest - 13.0f - (rest >= 60.0f ? 12.0f : 0.0f), W), 12.0f);
        const float row = min (k, rest);
        l.knob = { X + (W - k) / 2.0f, Y + ch + (row - k) / 2.0f, k, k };
        const float rest2 = rest - row;
        const float Yv = Y + ch + row;

        const float vh = min (rest2, 13.0f);
        l.pushValue = { X, Yv, W, vh };

        if (rest >= 60.0f)
            l.gainValue = { X, Yv + vh, W, min (rest2 - vh, 12.0f) };
    }

    EmbedLayout layoutUnmagnified (Rect a)
    {
        EmbedLayout l;
        const float x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();

        // Height decides first, so anything under 40 is a strip however narrow. At 60 by 40 the
        // ratio is exactly 1.5, which counts as wide.
        if (h < 40.0f)
        {
            l.mode = 0;
            layoutStrip (l, x, y, w, h);
        }
        else if (w >= 1.5f * h)
        {
            l.mode = 1;
            layoutWide (l, x, y, w, h);
        }
        else
        {
            l.mode = 2;
            layoutTall (l, x, y, w, h);
        }

        return l;
    }

    /** Scales r by d about the origin o: the bounding box of the mapped corners. */
    Rect magnify (Rect r, juce::Point<float> o, float d)
    {
        // Parts that were not placed must not be moved: an empty rectangle at (0, 0), scaled by 2
        // about (10, 10), would land at (-10, -10).
        if (r.isEmpty())
            return r;

        const auto p1 = o + (r.getTopLeft() - o) * d;
        const auto p2 = o + (r.getBottomRight() - o) * d;
        return Rect::leftTopRightBottom (min (p1.x, p2.x), min (p1.y, p2.y), max (p1.x, p2.x), max (p1.y, p2.y));
    }
}

EmbedLayout EmbedLayout::compute (juce::Rectangle<float> area)
{
    const float w = area.getWidth(), h = area.getHeight();

    if (h >= 40.0f)
    {
        // Tall panels scale by width alone, wide ones by whichever side allows less: 480 by 128
        // gives min (2, 2) = 2 and is laid out as 240 by 64. Both sides shrink alike, so the
        // proportions hold, and the reduced height stays well above 40, so a magnified panel does
        // not turn into a strip.
        const float d = w < 1.5f * h ? w / 110.0f : min (w / 240.0f, h / 64.0f);

        if (d > 1.0f)
        {
            const auto origin = area.getTopLeft();
            auto l = layoutUnmagnified ({ area.getX(), area.getY(), max (w / d, 0.0f), max (h / d, 0.0f) });

            // A rectangle added to EmbedLayout must be listed here too, or it stays at its
            // unmagnified place and size.
            for (auto* r : { &l.knob, &l.pushCaption, &l.pushValue, &l.reductionCaption, &l.reductionBar,
                             &l.reductionValue, &l.gainCaption, &l.gainValue })
                *r = magnify (*r, origin, d);

            l.magnification = d;
            return l;
        }
    }

    return layoutUnmagnified (area);
}
