#pragma once
// Keyboard shortcuts of the client, one predicate per shortcut, over Qt key codes and modifiers,
// and the index arithmetic behind stepping through chats, hits, media, sections and the zoom.
//
// Two patterns cover most keys: P is the key with Control (or the Meta/Command key) and without
// Shift and Alt; S is the key with Control and Shift and without Alt. "Plus" and "minus" are the
// physical keys: Qt reports the unshifted plus key as Key_Equal and the shifted minus key as
// Key_Underscore; keypad keys carry the same codes.

#include "client/core/models/MessageModels.h"

#include <QList>
#include <Qt>

#include <optional>

namespace Quelvan::Core::Util {

struct KeyChord {
    int Key = 0; // a Qt::Key
    bool ControlOrCommand = false;
    bool Shift = false;
    bool Alt = false;

    static KeyChord FromQt(int key, Qt::KeyboardModifiers modifiers);
    bool operator==(const KeyChord &) const = default;
};

namespace AttachFileKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace ChatJumpKeys {
bool ShouldFocusUnreadOrLast(const KeyChord &k);
}
namespace ChatScrollKeys {
bool ShouldScrollTop(const KeyChord &k);
bool ShouldScrollBottom(const KeyChord &k);
} // namespace ChatScrollKeys
namespace ChatSearchKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace MessageDetailsKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace NavSectionKeys {
bool ShouldCycle(const KeyChord &k);
}
namespace NewChatKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace QuitAppKeys {
bool ShouldQuit(const KeyChord &k);
}
namespace SaveAttachmentKeys {
bool ShouldSave(const KeyChord &k);
}
namespace SettingsKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace ShortcutGuideKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace ZoomKeys {
bool ShouldZoomOut(const KeyChord &k);
bool ShouldReset(const KeyChord &k);
// Shift is not examined.
bool ShouldZoomIn(const KeyChord &k);
} // namespace ZoomKeys
namespace ArchiveChatKeys {
bool ShouldToggle(const KeyChord &k);
}
namespace ChatMenuKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace CloseChatKeys {
bool ShouldClose(const KeyChord &k);
}
namespace ComposerFocusKeys {
bool ShouldFocus(const KeyChord &k);
}
namespace EmojiPickerKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace ExpandComposerKeys {
bool ShouldExpand(const KeyChord &k);
}
namespace GifPickerKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace GlobalSearchKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace MarkUnreadKeys {
bool ShouldMark(const KeyChord &k);
}
namespace MuteChatKeys {
bool ShouldToggle(const KeyChord &k);
}
namespace NewGroupKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace StickerPickerKeys {
bool ShouldOpen(const KeyChord &k);
}
namespace VoiceRecordKeys {
bool ShouldToggle(const KeyChord &k);
}

namespace MessageActionKeys {
bool ShouldReply(const KeyChord &k);
bool ShouldForward(const KeyChord &k);
bool ShouldDelete(const KeyChord &k);
// Apps alone, Shift+F10 or Control+F12; never with Alt.
bool ShouldOpenContextMenu(const KeyChord &k);
} // namespace MessageActionKeys

namespace TextFormatKeys {
bool ShouldBold(const KeyChord &k);
bool ShouldItalic(const KeyChord &k);
bool ShouldMonospace(const KeyChord &k);
bool ShouldStrikethrough(const KeyChord &k);
bool ShouldSpoiler(const KeyChord &k);
// The composer style of a shortcut, first match wins, never with Alt.
std::optional<Models::MessageTextStyleKind> Kind(const KeyChord &k);
} // namespace TextFormatKeys

namespace ChatSearchNav {
bool ShouldStepNext(const KeyChord &k);
bool ShouldStepPrevious(const KeyChord &k);
bool ShouldStepNextEnter(const KeyChord &k);
bool ShouldStepPreviousEnter(const KeyChord &k);
} // namespace ChatSearchNav

namespace MediaPlayerNav {
bool ShouldStepOlder(const KeyChord &k);
bool ShouldStepNewer(const KeyChord &k);
bool ShouldTogglePause(const KeyChord &k);
// -1 when the step leaves the list; no wrap-around.
int StepIndex(int current, int count, bool towardNewer);
} // namespace MediaPlayerNav

namespace ComposeSendKeys {
// Enter without Shift and Alt, when Enter alone sends or Control is held.
bool ShouldSend(bool enterSends, const KeyChord &k);
} // namespace ComposeSendKeys

namespace EditLastMessageKeys {
bool ShouldEdit(const KeyChord &k, bool composerEmpty);
}

namespace ConversationTabKeys {
// Control+Tab gives +1, Control+Shift+Tab -1 (Qt reports the latter as Key_Backtab).
std::optional<int> Delta(const KeyChord &k);
} // namespace ConversationTabKeys

namespace JumpConversationKeys {
// Control+1..9: the index in the visible chat list.
std::optional<int> ZeroBasedIndex(const KeyChord &k);
} // namespace JumpConversationKeys

struct ConversationNavStep {
    int Delta = 0;
    bool UnreadOnly = false;
    bool operator==(const ConversationNavStep &) const = default;
};

namespace ConversationNavKeys {
// Alt+Up / Alt+Down, with Shift for unread chats only.
std::optional<ConversationNavStep> Step(const KeyChord &k);
} // namespace ConversationNavKeys

namespace ConversationNav {
std::optional<int> NextIndex(int current, int count, int delta);
std::optional<int> NextUnreadIndex(int current, const QList<bool> &unread, int delta);
} // namespace ConversationNav

namespace NavSection {
inline constexpr int TabCount = 3;
int Next(int current, int count);
} // namespace NavSection

namespace UiZoom {
inline constexpr int Default = 100;
inline constexpr int Min = 75;
inline constexpr int Max = 200;
inline constexpr int StepSize = 10;
int Clamp(int percent);
int Step(int current, int direction);
float Scale(int percent);
} // namespace UiZoom

} // namespace Quelvan::Core::Util
