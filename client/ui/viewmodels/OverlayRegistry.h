#pragma once
// The layers Escape and back close, topmost first: each is an id, whether it is shown now and how
// it is closed.

#include <QMetaType>
#include <QString>

#include <functional>

namespace Quelvan::Controls {

enum class OverlayId : int {
    Call,
    StoryDetails,
    MediaPlayer,
    ShortcutGuide,
    ExpirePicker,
    SafetyNumber,
    MessageDetails,
    ContactSharePicker,
    PollComposer,
    ChatSettings,
    GroupSettings,
    MediaGallery,
    ForwardPicker,
    AccountPicker,
    MessageContextMenu,
    ChatMenu,
    CallsMenu,
    MentionPicker,
    CountryPicker,
    AttachMenu,
    EmojiSearch,
    EmojiPicker,
    ConversationListMenu,
    ChatSearch,
    MessageSelection,
    ReplyOrEdit,
    NewChatBack,
    NewChat,
    Settings,
    ComposerExpanded,
};

QString OverlayIdName(OverlayId id);

} // namespace Quelvan::Controls

namespace Quelvan::Controls::ViewModels {

// Two entries are equal when they name the same layer with the same two functions (the same
// targets: a copy is equal to its original).
struct OverlayEntry {
    OverlayId Id{};
    std::function<bool()> IsOpen;
    std::function<void()> Close;

    bool operator==(const OverlayEntry &other) const;
    // "OverlayEntry { Id = <name>, IsOpen = <function>, Close = <function> }".
    QString ToString() const;
};

} // namespace Quelvan::Controls::ViewModels
