#include "client/ui/viewmodels/OverlayRegistry.h"

#include <array>

namespace Quelvan::Controls {

QString OverlayIdName(OverlayId id)
{
    static const std::array<const char *, 30> names{
        "Call",          "StoryDetails",    "MediaPlayer",          "ShortcutGuide",  "ExpirePicker",
        "SafetyNumber",  "MessageDetails",  "ContactSharePicker",   "PollComposer",   "ChatSettings",
        "GroupSettings", "MediaGallery",    "ForwardPicker",        "AccountPicker",  "MessageContextMenu",
        "ChatMenu",      "CallsMenu",       "MentionPicker",        "CountryPicker",  "AttachMenu",
        "EmojiSearch",   "EmojiPicker",     "ConversationListMenu", "ChatSearch",     "MessageSelection",
        "ReplyOrEdit",   "NewChatBack",     "NewChat",              "Settings",       "ComposerExpanded"};
    const auto index = static_cast<std::size_t>(id);
    return index < names.size() ? QString::fromLatin1(names[index]) : QString::number(int(id));
}

} // namespace Quelvan::Controls

namespace Quelvan::Controls::ViewModels {

namespace {

// std::function has no equality: two count as the same when both are empty or both hold a callable
// of the same type. Every entry of the registry holds lambdas of its own types.
template <typename F>
bool sameFunction(const F &a, const F &b)
{
    if (!a || !b)
        return !a && !b;
    return a.target_type() == b.target_type();
}

} // namespace

bool OverlayEntry::operator==(const OverlayEntry &other) const
{
    return Id == other.Id && sameFunction(IsOpen, other.IsOpen) && sameFunction(Close, other.Close);
}

QString OverlayEntry::ToString() const
{
    const auto fn = [](bool set) { return set ? QStringLiteral("<function>") : QStringLiteral("null"); };
    return QStringLiteral("OverlayEntry { Id = ") + OverlayIdName(Id) + QStringLiteral(", IsOpen = ") +
           fn(bool(IsOpen)) + QStringLiteral(", Close = ") + fn(bool(Close)) + QStringLiteral(" }");
}

} // namespace Quelvan::Controls::ViewModels
