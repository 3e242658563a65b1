/*
 * Scans regions of an image pixel by pixel, with the caller's predicate deciding what counts; the
 * rows that rowsWith() finds are what countBands() groups into lines.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** Looking at rendered pixels. */
namespace Pixels
{
    inline juce::uint32 argb (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getARGB();
    }

    /* Alpha is ignored, so transparent black is dark too, and that is what getPixelAt() gives
       outside the image. */
    inline bool isDark (juce::Colour c)    { return c.getRed() < 90 && c.getGreen() < 90 && c.getBlue() < 90; }

    /** Rows of a region that hold at least one pixel matching the predicate. */
    template <typename Predicate>
    std::vector<int> rowsWith (const juce::Image& image, juce::Rectangle<int> area, Predicate&& matches)
    {
        std::vector<int> rows;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (matches (image.getPixelAt (x, y)))
                {
                    rows.push_back (y);
                    /* One match settles the row, so each is listed once and in ascending order, as
                       countBands() needs. */
                    break;
                }

        return rows;
    }

    /** Groups of consecutive rows: the lines of text in a region. */
    inline int countBands (const std::vector<int>& rows)
    {
        int bands = 0;

        /* A band starts wherever a row doesn't directly follow the one before: 3, 4, 5, 9, 10
           makes two. */
        for (size_t i = 0; i < rows.size(); ++i)
            if (i == 0 || rows[i] != rows[i - 1] + 1)
                ++bands;

        return bands;
    }

    template <typename Predicate>
    int count (const juce::Image& image, juce::Rectangle<int> area, Predicate&& matches)
    {
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += matches (image.getPixelAt (x, y)) ? 1 : 0;

        return n;
    }
}
