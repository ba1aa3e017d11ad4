#pragma once
// How a styled text block's data context supplies the style ranges of its text and takes spoiler
// reveals. No widgets here: the view models implement these.

#include "client/core/models/MessageModels.h"

#include <QList>

namespace Quelvan::Controls::Rendering {

class IEmojiTextStyleSource {
public:
    virtual ~IEmojiTextStyleSource() = default;
    // UTF-16 ranges into the text the block shows.
    virtual const QList<Core::Models::MessageTextStyle> &TextStyles() const = 0;
};

// A spoiler's index is the position of its range in the style list.
class ISpoilerRevealTarget {
public:
    virtual ~ISpoilerRevealTarget() = default;
    virtual bool IsSpoilerRevealed(int index) const = 0;
    virtual void RevealSpoiler(int index) = 0;
};

} // namespace Quelvan::Controls::Rendering
