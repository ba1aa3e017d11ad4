// The composer's look in its own text box, the compose float's spinning refresh glyph, the
// in-chat search box's Enter and the new-chat panel's find-by-username row, in a host window over
// the real view model on the fake facade.

#include "tests/client/ui/views/keys/HostWindowFixture.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/views/composer/ComposeTextBox.h"

#include <QAbstractButton>
#include <QVariantAnimation>

using namespace Quelvan::Testing;
using Quelvan::Controls::Composer::ComposeTextBox;
using Quelvan::Controls::Rendering::AppFonts;
using Quelvan::Core::Models::MessageTextStyleKind;

namespace {

ComposeTextBox *box(const HostWindowFixture &f)
{
    return qobject_cast<ComposeTextBox *>(f.view->ComposeTextBox());
}

} // namespace

TEST(ComposerLook, PlainTextKeepsThePlainLookAndEmojiOrStylesAreDrawnInTheSameDocument)
{
    HostWindowFixture f;
    ASSERT_NE(box(f), nullptr);
    f.Focus(box(f));
    QTest::keyClicks(box(f), QStringLiteral("plain words"));
    drainUiLoop();
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("plain words"));
    EXPECT_FALSE(f.view->ComposeLookApplied());
    EXPECT_EQ(box(f)->Foreground(), QStringLiteral("#1B1B1B"));

    // An emoji with an image: its glyph is drawn in the colour-emoji font, the text stays plain
    // and keeps its colour (nothing is made transparent).
    f.Type(QStringLiteral("hi😀"));
    EXPECT_TRUE(f.view->ComposeLookApplied());
    EXPECT_EQ(box(f)->toPlainText(), QStringLiteral("hi😀"));
    EXPECT_TRUE(box(f)->Look()->FormatAt(2).fontFamilies().toStringList().contains(AppFonts::EmojiFontFamily));
    EXPECT_FALSE(box(f)->Look()->FormatAt(0).fontFamilies().toStringList().contains(AppFonts::EmojiFontFamily));
    EXPECT_EQ(box(f)->Foreground(), QStringLiteral("#1B1B1B"));

    // A bold range over "hi" is drawn bold in place.
    ASSERT_TRUE(f.vm->TryApplyComposeStyle(MessageTextStyleKind::Bold, 0, 2));
    drainUiLoop();
    EXPECT_EQ(box(f)->Look()->FormatAt(1).fontWeight(), QFont::Bold);

    // All text deleted while a style range remains: the plain look again.
    f.Type(QString());
    ASSERT_TRUE(f.vm->TryApplyComposeStyle(MessageTextStyleKind::Italic, 0, 2));
    drainUiLoop();
    ASSERT_FALSE(f.vm->ComposeTextStyles().isEmpty());
    EXPECT_FALSE(f.view->ComposeLookApplied());
}

TEST(ComposeFloat, TheRefreshGlyphTurnsOnceEveryThreeQuartersOfASecondAndStopsUpright)
{
    HostWindowFixture f;
    auto *banner = f.view->findChild<QWidget *>(QStringLiteral("ComposeFloatBanner"));
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(f.vm->TrySetComposeFloat(QStringLiteral("译文"), true, true));
    drainUiLoop();
    EXPECT_TRUE(banner->isVisible());
    QVariantAnimation *turn = f.view->ComposeFloatRefreshAnimation();
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->state(), QAbstractAnimation::Running);
    EXPECT_EQ(turn->duration(), 750);
    EXPECT_EQ(turn->loopCount(), -1);

    turn->setCurrentTime(500);
    EXPECT_NEAR(f.view->ComposeFloatRefreshAngle(), 240, 1);
    // Refreshing set true again, and its notice: the turn starts again from upright, still one
    // animation and running.
    ASSERT_TRUE(f.vm->TrySetComposeFloatRefresh(true));
    emit f.vm->PropertyChanged(QStringLiteral("IsComposeFloatRefreshing"));
    drainUiLoop();
    EXPECT_EQ(f.view->ComposeFloatRefreshAnimation(), turn);
    EXPECT_EQ(f.view->findChildren<QVariantAnimation *>().size(), 1);
    EXPECT_EQ(turn->state(), QAbstractAnimation::Running);
    EXPECT_LT(turn->currentTime(), 100);
    EXPECT_NEAR(f.view->ComposeFloatRefreshAngle(), 0, 30);
    // About 375 ms into the turn, half of it.
    turn->setCurrentTime(375);
    EXPECT_NEAR(f.view->ComposeFloatRefreshAngle(), 180, 30);
    // Endless: the second turn is where the first was.
    turn->setCurrentTime(750 + 375);
    EXPECT_NEAR(f.view->ComposeFloatRefreshAngle(), 180, 30);

    ASSERT_TRUE(f.vm->TrySetComposeFloatRefresh(false));
    drainUiLoop();
    EXPECT_NE(turn->state(), QAbstractAnimation::Running);
    EXPECT_EQ(f.view->ComposeFloatRefreshAngle(), 0);

    // The close button hides the float and ends a refresh that runs.
    ASSERT_TRUE(f.vm->TrySetComposeFloatRefresh(true));
    drainUiLoop();
    turn->setCurrentTime(200);
    auto *close = f.view->findChild<QAbstractButton *>(QStringLiteral("ComposeFloatClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    drainUiLoop();
    EXPECT_FALSE(f.vm->HasComposeFloat());
    EXPECT_FALSE(f.vm->IsComposeFloatRefreshing());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_NE(turn->state(), QAbstractAnimation::Running);
    EXPECT_EQ(f.view->ComposeFloatRefreshAngle(), 0);
}

TEST(ChatSearchBar, EnterStepsOnlyWithoutModifiersAndIsTakenOnlyWhenItStepped)
{
    HostWindowFixture f;
    ASSERT_TRUE(f.vm->OpenChatSearch());
    drainUiLoop();
    auto *search = f.view->ChatSearchBox();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isVisible());
    struct EnterCase {
        const char *Name;
        Qt::KeyboardModifiers Modifiers;
        const char *Op;
    };
    const QList<EnterCase> cases = {
        {"Enter", {}, "TryStepChatSearch(true)"},     {"Shift+Enter", Qt::ShiftModifier, "TryStepChatSearch(false)"},
        {"Ctrl+Enter", Qt::ControlModifier, nullptr}, {"Alt+Enter", Qt::AltModifier, nullptr},
        {"Meta+Enter", Qt::MetaModifier, nullptr},
    };
    for (const EnterCase &c : cases) {
        f.view->Ops.clear();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, c.Modifiers);
        QApplication::sendEvent(search, &enter);
        EXPECT_EQ(f.view->Ops.join(u','), c.Op ? QString::fromLatin1(c.Op) : QString()) << c.Name;
        // No query, no hits: a step that was tried is not taken.
        EXPECT_FALSE(enter.isAccepted()) << c.Name;
    }

    // Two hits: Enter steps and is taken; Ctrl+Enter still never steps.
    f.vm->setChatSearchQuery(QStringLiteral("ok"));
    f.RunOneTurn();
    QList<MainViewModel::MessageRow> rows;
    for (int i = 0; i < 2; ++i) {
        Quelvan::Core::Models::ChatMessage m;
        m.Id = QStringLiteral("m%1").arg(i);
        m.ConversationId = QStringLiteral("c1");
        m.SenderServiceId = QStringLiteral("c1");
        m.Body = QStringLiteral("ok %1").arg(i);
        m.SentAtMs = f.now - 10'000 + i;
        rows << f.vm->BindMessage(m);
    }
    f.vm->setMessages(MainViewModel::CopyMessages(rows));
    drainUiLoop();
    ASSERT_TRUE(f.vm->CanStepChatSearch());
    for (const EnterCase &c : cases) {
        f.view->Ops.clear();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, c.Modifiers);
        QApplication::sendEvent(search, &enter);
        EXPECT_EQ(f.view->Ops.join(u','), c.Op ? QString::fromLatin1(c.Op) : QString()) << c.Name;
        EXPECT_EQ(enter.isAccepted(), c.Op != nullptr) << c.Name;
    }
}

TEST(NewChatPanel, FindByUsernameOpensItsStepAndFillsTheFieldFromTheClipboard)
{
    HostWindowFixture f;
    QGuiApplication::clipboard()->setText(QStringLiteral("@alice.01"));
    drainUiLoop();
    ASSERT_TRUE(f.vm->OpenNewChat());
    drainUiLoop();
    auto *panel = f.view->findChild<QWidget *>(QStringLiteral("NewChatPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    auto *row = panel->findChild<QAbstractButton *>(QStringLiteral("按用户名查找"));
    ASSERT_NE(row, nullptr);
    f.view->Ops.clear();
    QTest::mouseClick(row, Qt::LeftButton);
    drainUiLoop();
    EXPECT_EQ(f.view->Ops, (QStringList{QStringLiteral("OpenFindUsernameStepCommand"),
                                        QStringLiteral("TryPrefillFindUsername(@alice.01)")}));
    EXPECT_TRUE(f.vm->IsNewChatFindUsername());
    auto *field = panel->findChild<QLineEdit *>(QStringLiteral("FindUsernameBox"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), f.vm->FindUsernameQuery());
    EXPECT_FALSE(field->text().isEmpty());
    EXPECT_EQ(panel->findChild<QWidget *>(QStringLiteral("NewChatTitle"))->property("text").toString(),
              QStringLiteral("按用户名查找"));
    // Back shows the home step again.
    QTest::mouseClick(panel->findChild<QAbstractButton *>(QStringLiteral("NewChatBack")), Qt::LeftButton);
    drainUiLoop();
    EXPECT_TRUE(f.vm->IsNewChatHome());
}
