#include "client/core/input/KeyboardShortcuts.h"

#include <algorithm>
#include <initializer_list>

namespace Quelvan::Core::Util {

using Kind_ = Models::MessageTextStyleKind;

namespace {

bool isKey(const KeyChord &k, std::initializer_list<int> keys)
{
    return std::find(keys.begin(), keys.end(), k.Key) != keys.end();
}

// Pattern P: the key with Control, without Shift and Alt.
bool plain(const KeyChord &k, std::initializer_list<int> keys)
{
    return isKey(k, keys) && k.ControlOrCommand && !k.Shift && !k.Alt;
}

// Pattern S: the key with Control and Shift, without Alt.
bool shifted(const KeyChord &k, std::initializer_list<int> keys)
{
    return isKey(k, keys) && k.ControlOrCommand && k.Shift && !k.Alt;
}

bool noModifier(const KeyChord &k, std::initializer_list<int> keys)
{
    return isKey(k, keys) && !k.ControlOrCommand && !k.Shift && !k.Alt;
}

bool isEnter(const KeyChord &k)
{
    return isKey(k, {Qt::Key_Return, Qt::Key_Enter});
}

} // namespace

KeyChord KeyChord::FromQt(int key, Qt::KeyboardModifiers modifiers)
{
    return {key, modifiers.testAnyFlags(Qt::ControlModifier | Qt::MetaModifier), modifiers.testFlag(Qt::ShiftModifier),
            modifiers.testFlag(Qt::AltModifier)};
}

namespace AttachFileKeys {
bool ShouldOpen(const KeyChord &k)
{
    return plain(k, {Qt::Key_U});
}
} // namespace AttachFileKeys
namespace ChatJumpKeys {
bool ShouldFocusUnreadOrLast(const KeyChord &k)
{
    return plain(k, {Qt::Key_J});
}
} // namespace ChatJumpKeys
namespace ChatScrollKeys {
bool ShouldScrollTop(const KeyChord &k)
{
    return plain(k, {Qt::Key_Up});
}
bool ShouldScrollBottom(const KeyChord &k)
{
    return plain(k, {Qt::Key_Down});
}
} // namespace ChatScrollKeys
namespace ChatSearchKeys {
bool ShouldOpen(const KeyChord &k)
{
    return plain(k, {Qt::Key_F});
}
} // namespace ChatSearchKeys
namespace MessageDetailsKeys {
bool ShouldOpen(const KeyChord &k)
{
    return plain(k, {Qt::Key_D});
}
} // namespace MessageDetailsKeys
namespace NavSectionKeys {
bool ShouldCycle(const KeyChord &k)
{
    return plain(k, {Qt::Key_T, Qt::Key_F6});
}
} // namespace NavSectionKeys
namespace NewChatKeys {
bool ShouldOpen(const KeyChord &k)
{
    return plain(k, {Qt::Key_N});
}
} // namespace NewChatKeys
namespace QuitAppKeys {
bool ShouldQuit(const KeyChord &k)
{
    return plain(k, {Qt::Key_Q});
}
} // namespace QuitAppKeys
namespace SaveAttachmentKeys {
bool ShouldSave(const KeyChord &k)
{
    return plain(k, {Qt::Key_S});
}
} // namespace SaveAttachmentKeys
namespace SettingsKeys {
bool ShouldOpen(const KeyChord &k)
{
    return plain(k, {Qt::Key_Comma});
}
} // namespace SettingsKeys
namespace ShortcutGuideKeys {
bool ShouldOpen(const KeyChord &k)
{
    return plain(k, {Qt::Key_Slash});
}
} // namespace ShortcutGuideKeys
namespace ZoomKeys {
bool ShouldZoomOut(const KeyChord &k)
{
    return plain(k, {Qt::Key_Minus, Qt::Key_Underscore});
}
bool ShouldReset(const KeyChord &k)
{
    return plain(k, {Qt::Key_0});
}
bool ShouldZoomIn(const KeyChord &k)
{
    return isKey(k, {Qt::Key_Plus, Qt::Key_Equal}) && k.ControlOrCommand && !k.Alt;
}
} // namespace ZoomKeys
namespace ArchiveChatKeys {
bool ShouldToggle(const KeyChord &k)
{
    return shifted(k, {Qt::Key_A, Qt::Key_Y});
}
} // namespace ArchiveChatKeys
namespace ChatMenuKeys {
bool ShouldOpen(const KeyChord &k)
{
    return shifted(k, {Qt::Key_L});
}
} // namespace ChatMenuKeys
namespace CloseChatKeys {
bool ShouldClose(const KeyChord &k)
{
    return shifted(k, {Qt::Key_C});
}
} // namespace CloseChatKeys
namespace ComposerFocusKeys {
bool ShouldFocus(const KeyChord &k)
{
    return shifted(k, {Qt::Key_T});
}
} // namespace ComposerFocusKeys
namespace EmojiPickerKeys {
bool ShouldOpen(const KeyChord &k)
{
    return shifted(k, {Qt::Key_E, Qt::Key_J});
}
} // namespace EmojiPickerKeys
namespace ExpandComposerKeys {
bool ShouldExpand(const KeyChord &k)
{
    return shifted(k, {Qt::Key_K});
}
} // namespace ExpandComposerKeys
namespace GifPickerKeys {
bool ShouldOpen(const KeyChord &k)
{
    return shifted(k, {Qt::Key_G});
}
} // namespace GifPickerKeys
namespace GlobalSearchKeys {
bool ShouldOpen(const KeyChord &k)
{
    return shifted(k, {Qt::Key_F});
}
} // namespace GlobalSearchKeys
namespace MarkUnreadKeys {
bool ShouldMark(const KeyChord &k)
{
    return shifted(k, {Qt::Key_U});
}
} // namespace MarkUnreadKeys
namespace MuteChatKeys {
bool ShouldToggle(const KeyChord &k)
{
    return shifted(k, {Qt::Key_M});
}
} // namespace MuteChatKeys
namespace NewGroupKeys {
bool ShouldOpen(const KeyChord &k)
{
    return shifted(k, {Qt::Key_N});
}
} // namespace NewGroupKeys
namespace StickerPickerKeys {
bool ShouldOpen(const KeyChord &k)
{
    return shifted(k, {Qt::Key_O});
}
} // namespace StickerPickerKeys
namespace VoiceRecordKeys {
bool ShouldToggle(const KeyChord &k)
{
    return shifted(k, {Qt::Key_V});
}
} // namespace VoiceRecordKeys

namespace MessageActionKeys {
bool ShouldReply(const KeyChord &k)
{
    return shifted(k, {Qt::Key_R});
}
bool ShouldForward(const KeyChord &k)
{
    return shifted(k, {Qt::Key_S});
}
bool ShouldDelete(const KeyChord &k)
{
    return shifted(k, {Qt::Key_D});
}
bool ShouldOpenContextMenu(const KeyChord &k)
{
    if (k.Alt)
        return false;
    if (k.Key == Qt::Key_Menu)
        return !k.ControlOrCommand && !k.Shift;
    if (k.Key == Qt::Key_F10)
        return k.Shift && !k.ControlOrCommand;
    if (k.Key == Qt::Key_F12)
        return k.ControlOrCommand && !k.Shift;
    return false;
}
} // namespace MessageActionKeys

namespace TextFormatKeys {
bool ShouldBold(const KeyChord &k)
{
    return plain(k, {Qt::Key_B});
}
bool ShouldItalic(const KeyChord &k)
{
    return plain(k, {Qt::Key_I});
}
bool ShouldMonospace(const KeyChord &k)
{
    return plain(k, {Qt::Key_E});
}
bool ShouldStrikethrough(const KeyChord &k)
{
    return shifted(k, {Qt::Key_X});
}
bool ShouldSpoiler(const KeyChord &k)
{
    return shifted(k, {Qt::Key_B});
}

std::optional<Models::MessageTextStyleKind> Kind(const KeyChord &k)
{
    if (k.Alt || !k.ControlOrCommand)
        return std::nullopt;
    if (k.Key == Qt::Key_B && !k.Shift)
        return Kind_::Bold;
    if (k.Key == Qt::Key_I && !k.Shift)
        return Kind_::Italic;
    if (k.Key == Qt::Key_X && k.Shift)
        return Kind_::Strikethrough;
    if (k.Key == Qt::Key_E && !k.Shift)
        return Kind_::Monospace;
    if (k.Key == Qt::Key_B && k.Shift)
        return Kind_::Spoiler;
    return std::nullopt;
}
} // namespace TextFormatKeys

namespace ChatSearchNav {
bool ShouldStepNext(const KeyChord &k)
{
    return noModifier(k, {Qt::Key_F3});
}
bool ShouldStepPrevious(const KeyChord &k)
{
    return k.Key == Qt::Key_F3 && k.Shift && !k.Alt && !k.ControlOrCommand;
}
bool ShouldStepNextEnter(const KeyChord &k)
{
    return isEnter(k) && !k.Shift && !k.Alt && !k.ControlOrCommand;
}
bool ShouldStepPreviousEnter(const KeyChord &k)
{
    return isEnter(k) && k.Shift && !k.Alt && !k.ControlOrCommand;
}
} // namespace ChatSearchNav

namespace MediaPlayerNav {
bool ShouldStepOlder(const KeyChord &k)
{
    return noModifier(k, {Qt::Key_Left});
}
bool ShouldStepNewer(const KeyChord &k)
{
    return noModifier(k, {Qt::Key_Right});
}
bool ShouldTogglePause(const KeyChord &k)
{
    return noModifier(k, {Qt::Key_Space});
}

int StepIndex(int current, int count, bool towardNewer)
{
    if (count <= 0 || current < 0 || current >= count)
        return -1;
    const int next = towardNewer ? current + 1 : current - 1;
    return next >= 0 && next < count ? next : -1;
}
} // namespace MediaPlayerNav

namespace ComposeSendKeys {
bool ShouldSend(bool enterSends, const KeyChord &k)
{
    return isEnter(k) && !k.Shift && !k.Alt && (enterSends || k.ControlOrCommand);
}
} // namespace ComposeSendKeys

namespace EditLastMessageKeys {
bool ShouldEdit(const KeyChord &k, bool composerEmpty)
{
    return composerEmpty && noModifier(k, {Qt::Key_Up});
}
} // namespace EditLastMessageKeys

namespace ConversationTabKeys {
std::optional<int> Delta(const KeyChord &k)
{
    if (!isKey(k, {Qt::Key_Tab, Qt::Key_Backtab}) || !k.ControlOrCommand || k.Alt)
        return std::nullopt;
    return (k.Shift || k.Key == Qt::Key_Backtab) ? -1 : 1;
}
} // namespace ConversationTabKeys

namespace JumpConversationKeys {
std::optional<int> ZeroBasedIndex(const KeyChord &k)
{
    if (k.Key < Qt::Key_1 || k.Key > Qt::Key_9 || !k.ControlOrCommand || k.Shift || k.Alt)
        return std::nullopt;
    return k.Key - Qt::Key_1;
}
} // namespace JumpConversationKeys

namespace ConversationNavKeys {
std::optional<ConversationNavStep> Step(const KeyChord &k)
{
    if (!k.Alt || k.ControlOrCommand)
        return std::nullopt;
    if (k.Key == Qt::Key_Up)
        return ConversationNavStep{-1, k.Shift};
    if (k.Key == Qt::Key_Down)
        return ConversationNavStep{1, k.Shift};
    return std::nullopt;
}
} // namespace ConversationNavKeys

namespace ConversationNav {
std::optional<int> NextIndex(int current, int count, int delta)
{
    if (count <= 0 || delta == 0)
        return std::nullopt;
    if (current >= 0)
        return int(((qint64(current) + delta) % count + count) % count);
    return delta < 0 ? count - 1 : 0;
}

std::optional<int> NextUnreadIndex(int current, const QList<bool> &unread, int delta)
{
    if (unread.isEmpty() || delta == 0)
        return std::nullopt;
    const qint64 length = unread.size();
    const qint64 from = current >= 0 ? current : (delta > 0 ? -1 : length);
    for (qint64 i = 1; i <= length; ++i) {
        const qint64 index = ((from + qint64(delta) * i) % length + length) % length;
        if (unread[index])
            return int(index);
    }
    return std::nullopt;
}
} // namespace ConversationNav

namespace NavSection {
int Next(int current, int count)
{
    if (count <= 0 || current < 0 || current >= count)
        return 0;
    return (current + 1) % count;
}
} // namespace NavSection

namespace UiZoom {
int Clamp(int percent)
{
    return std::clamp(percent, Min, Max);
}

int Step(int current, int direction)
{
    if (direction == 0)
        return Default;
    return Clamp(Clamp(current) + StepSize * (direction > 0 ? 1 : -1));
}

float Scale(int percent)
{
    return float(Clamp(percent)) / 100.0f;
}
} // namespace UiZoom

} // namespace Quelvan::Core::Util
