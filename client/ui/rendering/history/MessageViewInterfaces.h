#pragma once
// What the message views ask of the row they show, through interfaces the views know instead of the
// row's class: the styled text's ranges and spoiler reveals, and the message item's requests.

#include "client/core/models/MessageModels.h"

#include <QList>
#include <QString>

#include <functional>

namespace Quelvan::Controls::Rendering {

// A data context that supplies the style ranges of the text it shows (UTF-16 start and length).
class IEmojiTextStyleSource {
public:
    virtual ~IEmojiTextStyleSource() = default;
    virtual const QList<Core::Models::MessageTextStyle> &TextStyles() const = 0;
};

// A data context that keeps which spoilers the reader revealed (by the range's index in the list).
class ISpoilerRevealTarget {
public:
    virtual ~ISpoilerRevealTarget() = default;
    virtual bool IsSpoilerRevealed(int index) const = 0;
    virtual void RevealSpoiler(int index) = 0;
};

// A data context whose text's web addresses open when clicked, through the same handling (and the
// same notice of a failure) as its link card and link button.
class ITextLinkTarget {
public:
    virtual ~ITextLinkTarget() = default;
    virtual void OpenTextLink(const QString &url) = 0;
};

// The message item's action surface. The copy actions may be absent (empty): the view calls them
// only when set.
class IMessageItemActions {
public:
    virtual ~IMessageItemActions() = default;

    virtual bool IsSelectionMode() const = 0;
    virtual bool HasQuote() const = 0;
    virtual QString ReactEmoji1() const = 0;
    virtual QString ReactEmoji2() const = 0;
    virtual QString ReactEmoji3() const = 0;

    std::function<void()> CopySenderUsername;
    std::function<void()> CopyQuoteAuthorUsername;
    std::function<void()> CopyAdminDeleteUsername;
    std::function<void()> CopyReactionAuthorUsername;
    std::function<void()> CopyPollVoterUsername;
    std::function<void()> CopySharedContactUsername;
    std::function<void(int index)> CopyMentionChipUsername;

    virtual void RequestContextMenu() = 0;
    virtual void RequestToggleSelection() = 0;
    virtual void RequestJumpToQuote() = 0;
    virtual void RequestOpenStory() = 0;
    virtual void OpenAttachment() = 0;
    virtual void RequestViewOnce() = 0;
    virtual void OpenBodyLink() = 0;
    virtual void OpenLinkPreview() = 0;
    virtual void RequestReply() = 0;
    virtual void RequestForward() = 0;
    virtual void RequestCopy() = 0;
    virtual void RequestSave() = 0;
    virtual void RequestEdit() = 0;
    virtual void RequestDelete() = 0;
    virtual void RequestReact(const QString &emoji) = 0;
    virtual void RequestPollVote(int index) = 0;
    virtual void RequestPollEnd() = 0;
    virtual void RequestOpenSharedContact() = 0;
    virtual void OpenMentionChip(int index) = 0;
};

} // namespace Quelvan::Controls::Rendering
