/*
 * Reduces a text story's fields to one background colour, text colour and style, each with a fixed
 * fallback.
 */
#include "TextAttachmentDisplay.h"

namespace Quelvan::Schema {

using rovoziservice::TextAttachment;

uint32_t storyBackgroundColor(const TextAttachment &text)
{
    // Presence decides, so a set color of 0 is returned as is.
    if (text.has_color())
        return text.color();
    if (text.has_gradient()) {
        const auto &gradient = text.gradient();
        // Zero counts as unset and later entries are ignored: colors {0, 5} with startcolor 7
        // gives 7.
        if (gradient.colors_size() > 0 && gradient.colors(0) != 0)
            return gradient.colors(0);
        if (gradient.startcolor() != 0)
            return gradient.startcolor();
    }
    return kStoryDefaultBackground;
}

uint32_t storyTextColor(const TextAttachment &text)
{
    return text.textforegroundcolor() != 0 ? text.textforegroundcolor() : kStoryDefaultTextColor;
}

TextAttachment::Style storyTextStyle(const TextAttachment &text)
{
    const int style = text.textstyle();
    // A style numbered above CONDENSED becomes REGULAR until this bound is raised.
    if (style >= TextAttachment::BOLD && style <= TextAttachment::CONDENSED)
        return static_cast<TextAttachment::Style>(style);
    return TextAttachment::REGULAR;
}

} // namespace Quelvan::Schema
