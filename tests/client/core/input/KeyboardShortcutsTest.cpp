#include "client/core/input/KeyboardShortcuts.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using K = Quelvan::Core::Models::MessageTextStyleKind;

namespace {

KeyChord key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return KeyChord::FromQt(k, m);
}

const auto Ctrl = Qt::ControlModifier;
const auto Shift = Qt::ShiftModifier;
const auto Alt = Qt::AltModifier;

TEST(KeyboardShortcutsTest, PlainAndShiftedPatterns)
{
    EXPECT_TRUE(AttachFileKeys::ShouldOpen(key(Qt::Key_U, Ctrl)));
    EXPECT_TRUE(AttachFileKeys::ShouldOpen(key(Qt::Key_U, Qt::MetaModifier)));
    EXPECT_FALSE(AttachFileKeys::ShouldOpen(key(Qt::Key_U, Ctrl | Alt)));
    EXPECT_FALSE(AttachFileKeys::ShouldOpen(key(Qt::Key_U, Ctrl | Shift)));
    EXPECT_FALSE(AttachFileKeys::ShouldOpen(key(Qt::Key_U)));
    EXPECT_TRUE(MarkUnreadKeys::ShouldMark(key(Qt::Key_U, Ctrl | Shift)));
    EXPECT_FALSE(MarkUnreadKeys::ShouldMark(key(Qt::Key_U, Ctrl | Shift | Alt)));
    EXPECT_TRUE(NavSectionKeys::ShouldCycle(key(Qt::Key_F6, Ctrl)));
    EXPECT_TRUE(ArchiveChatKeys::ShouldToggle(key(Qt::Key_Y, Ctrl | Shift)));
    EXPECT_TRUE(EmojiPickerKeys::ShouldOpen(key(Qt::Key_J, Ctrl | Shift)));
    EXPECT_TRUE(ChatJumpKeys::ShouldFocusUnreadOrLast(key(Qt::Key_J, Ctrl)));
    EXPECT_TRUE(ShortcutGuideKeys::ShouldOpen(key(Qt::Key_Slash, Ctrl | Qt::KeypadModifier)));
    EXPECT_TRUE(SettingsKeys::ShouldOpen(key(Qt::Key_Comma, Ctrl)));
    EXPECT_TRUE(MessageActionKeys::ShouldDelete(key(Qt::Key_D, Ctrl | Shift)));
    EXPECT_TRUE(MessageDetailsKeys::ShouldOpen(key(Qt::Key_D, Ctrl)));
}

TEST(KeyboardShortcutsTest, Zoom)
{
    EXPECT_TRUE(ZoomKeys::ShouldZoomIn(key(Qt::Key_Plus, Ctrl | Shift)));
    EXPECT_TRUE(ZoomKeys::ShouldZoomIn(key(Qt::Key_Equal, Ctrl)));
    EXPECT_TRUE(ZoomKeys::ShouldZoomIn(key(Qt::Key_Plus, Ctrl | Qt::KeypadModifier)));
    EXPECT_FALSE(ZoomKeys::ShouldZoomIn(key(Qt::Key_Plus, Ctrl | Alt)));
    EXPECT_TRUE(ZoomKeys::ShouldZoomOut(key(Qt::Key_Minus, Ctrl)));
    EXPECT_FALSE(ZoomKeys::ShouldZoomOut(key(Qt::Key_Minus, Ctrl | Shift)));
    EXPECT_FALSE(ZoomKeys::ShouldZoomOut(key(Qt::Key_Underscore, Ctrl | Shift)));
    EXPECT_TRUE(ZoomKeys::ShouldReset(key(Qt::Key_0, Ctrl | Qt::KeypadModifier)));

    EXPECT_EQ(UiZoom::Step(70, -1), 75);
    EXPECT_EQ(UiZoom::Step(195, 1), 200);
    EXPECT_EQ(UiZoom::Step(130, 0), 100);
    EXPECT_EQ(UiZoom::Step(100, -5), 90);
    EXPECT_EQ(UiZoom::Step(250, -1), 190);
    EXPECT_EQ(UiZoom::Clamp(10), 75);
    EXPECT_FLOAT_EQ(UiZoom::Scale(300), 2.0f);
    EXPECT_FLOAT_EQ(UiZoom::Scale(125), 1.25f);
}

TEST(KeyboardShortcutsTest, ComposerKeys)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<K> kind;
    } cases[] = {
        {Qt::Key_B, Ctrl, K::Bold},
        {Qt::Key_B, Ctrl | Shift, K::Spoiler},
        {Qt::Key_B, Ctrl | Alt, std::nullopt},
        {Qt::Key_B, Ctrl | Shift | Alt, std::nullopt},
        {Qt::Key_I, Ctrl, K::Italic},
        {Qt::Key_I, Ctrl | Shift, std::nullopt},
        {Qt::Key_X, Ctrl | Shift, K::Strikethrough},
        {Qt::Key_X, Ctrl, std::nullopt},
        {Qt::Key_E, Ctrl, K::Monospace},
        {Qt::Key_B, Qt::NoModifier, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(TextFormatKeys::Kind(key(c.key, c.mods)), c.kind);
    }
    EXPECT_TRUE(TextFormatKeys::ShouldSpoiler(key(Qt::Key_B, Ctrl | Shift)));
    EXPECT_FALSE(TextFormatKeys::ShouldBold(key(Qt::Key_B, Ctrl | Shift)));

    EXPECT_FALSE(ComposeSendKeys::ShouldSend(false, key(Qt::Key_Return)));
    EXPECT_TRUE(ComposeSendKeys::ShouldSend(false, key(Qt::Key_Return, Ctrl)));
    EXPECT_TRUE(ComposeSendKeys::ShouldSend(true, key(Qt::Key_Enter, Qt::KeypadModifier)));
    EXPECT_FALSE(ComposeSendKeys::ShouldSend(true, key(Qt::Key_Return, Shift)));
    EXPECT_FALSE(ComposeSendKeys::ShouldSend(true, key(Qt::Key_Return, Alt)));
    EXPECT_TRUE(EditLastMessageKeys::ShouldEdit(key(Qt::Key_Up), true));
    EXPECT_FALSE(EditLastMessageKeys::ShouldEdit(key(Qt::Key_Up), false));
    EXPECT_FALSE(EditLastMessageKeys::ShouldEdit(key(Qt::Key_Up, Ctrl), true));

    EXPECT_TRUE(MessageActionKeys::ShouldOpenContextMenu(key(Qt::Key_Menu)));
    EXPECT_FALSE(MessageActionKeys::ShouldOpenContextMenu(key(Qt::Key_Menu, Shift)));
    EXPECT_TRUE(MessageActionKeys::ShouldOpenContextMenu(key(Qt::Key_F10, Shift)));
    EXPECT_FALSE(MessageActionKeys::ShouldOpenContextMenu(key(Qt::Key_F10)));
    EXPECT_TRUE(MessageActionKeys::ShouldOpenContextMenu(key(Qt::Key_F12, Ctrl)));
    EXPECT_FALSE(MessageActionKeys::ShouldOpenContextMenu(key(Qt::Key_F12, Ctrl | Alt)));
}

TEST(KeyboardShortcutsTest, NavigationKeys)
{
    EXPECT_EQ(ConversationTabKeys::Delta(key(Qt::Key_Tab, Ctrl)), 1);
    EXPECT_EQ(ConversationTabKeys::Delta(key(Qt::Key_Backtab, Ctrl | Shift)), -1);
    EXPECT_FALSE(ConversationTabKeys::Delta(key(Qt::Key_Tab)));
    EXPECT_FALSE(ConversationTabKeys::Delta(key(Qt::Key_Tab, Ctrl | Alt)));
    EXPECT_EQ(JumpConversationKeys::ZeroBasedIndex(key(Qt::Key_1, Ctrl)), 0);
    EXPECT_EQ(JumpConversationKeys::ZeroBasedIndex(key(Qt::Key_9, Ctrl)), 8);
    EXPECT_FALSE(JumpConversationKeys::ZeroBasedIndex(key(Qt::Key_0, Ctrl)));
    EXPECT_FALSE(JumpConversationKeys::ZeroBasedIndex(key(Qt::Key_3, Ctrl | Shift)));
    EXPECT_FALSE(JumpConversationKeys::ZeroBasedIndex(key(Qt::Key_3)));
    EXPECT_EQ(ConversationNavKeys::Step(key(Qt::Key_Down, Alt | Shift)), (ConversationNavStep{1, true}));
    EXPECT_EQ(ConversationNavKeys::Step(key(Qt::Key_Up, Alt)), (ConversationNavStep{-1, false}));
    EXPECT_FALSE(ConversationNavKeys::Step(key(Qt::Key_Down, Alt | Ctrl)));
    EXPECT_FALSE(ConversationNavKeys::Step(key(Qt::Key_Down)));

    EXPECT_TRUE(ChatSearchNav::ShouldStepNext(key(Qt::Key_F3)));
    EXPECT_FALSE(ChatSearchNav::ShouldStepNext(key(Qt::Key_F3, Shift)));
    EXPECT_TRUE(ChatSearchNav::ShouldStepPrevious(key(Qt::Key_F3, Shift)));
    EXPECT_TRUE(ChatSearchNav::ShouldStepPreviousEnter(key(Qt::Key_Return, Shift)));
    EXPECT_FALSE(ChatSearchNav::ShouldStepNextEnter(key(Qt::Key_Return, Ctrl)));
    EXPECT_TRUE(MediaPlayerNav::ShouldTogglePause(key(Qt::Key_Space)));
    EXPECT_FALSE(MediaPlayerNav::ShouldStepOlder(key(Qt::Key_Left, Shift)));
}

TEST(KeyboardShortcutsTest, IndexArithmetic)
{
    EXPECT_EQ(ConversationNav::NextIndex(0, 5, -1), 4);
    EXPECT_EQ(ConversationNav::NextIndex(-1, 5, 1), 0);
    EXPECT_EQ(ConversationNav::NextIndex(-1, 5, -1), 4);
    EXPECT_EQ(ConversationNav::NextIndex(3, 5, 7), 0);
    EXPECT_FALSE(ConversationNav::NextIndex(1, 0, 1));
    EXPECT_FALSE(ConversationNav::NextIndex(1, 5, 0));

    EXPECT_EQ(ConversationNav::NextUnreadIndex(2, {false, false, true, false}, 1), 2);
    EXPECT_EQ(ConversationNav::NextUnreadIndex(2, {true, false, true, true}, 1), 3);
    EXPECT_EQ(ConversationNav::NextUnreadIndex(0, {false, true, false, true}, -1), 3);
    EXPECT_EQ(ConversationNav::NextUnreadIndex(-1, {true, false, true}, -1), 2);
    EXPECT_EQ(ConversationNav::NextUnreadIndex(-1, {true, false, true}, 1), 0);
    EXPECT_FALSE(ConversationNav::NextUnreadIndex(0, {false, false}, 1));
    EXPECT_FALSE(ConversationNav::NextUnreadIndex(0, {}, 1));

    EXPECT_EQ(MediaPlayerNav::StepIndex(4, 5, true), -1);
    EXPECT_EQ(MediaPlayerNav::StepIndex(0, 5, false), -1);
    EXPECT_EQ(MediaPlayerNav::StepIndex(2, 5, true), 3);
    EXPECT_EQ(MediaPlayerNav::StepIndex(7, 5, true), -1);
    EXPECT_EQ(NavSection::Next(2, NavSection::TabCount), 0);
    EXPECT_EQ(NavSection::Next(1, 3), 2);
    EXPECT_EQ(NavSection::Next(-1, 3), 0);
}

} // namespace
