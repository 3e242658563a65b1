/*
 * Renders the embedded SVG, fitted and centred, into a transparent square image, which stays blank
 * if the SVG can't be parsed.
 */
#include "app/AppIcon.h"
#include "AppIconSvg.h"

juce::Image createAppIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);

    if (auto drawable = juce::Drawable::createFromImageData (appIconSvg, std::strlen (appIconSvg)))
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    return image;
}
