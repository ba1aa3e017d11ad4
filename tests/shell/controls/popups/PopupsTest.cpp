// The shell's message box and the blocked-Chinese pop-up, shown for real on the test display.
#include "common/Errors.h"
#include "core/i18n/T.h"
#include "core/i18n/ToolkitTexts.h"
#include "core/state/Globals.h"
#include "core/store/DocumentStore.h"
#include "shell/controls/Styles.h"
#include "shell/controls/popups/ErrorPopup.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/settings/SettingsPrompts.h"
#include "shell/tools/Prompts.h"
#include "shell/workspace/AccountDialogs.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/support/RealKey.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/WindowManager.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <functional>
#include <set>

namespace MB = Corvanti::Controls::MessageBox;
using MB::MessageBoxButton;
using MB::MessageBoxImage;
using MB::MessageBoxResult;

namespace {

// An account view model over a store of its own.
struct Account {
    Corvanti::Testing::TempDataDir temp;
    Corvanti::ViewModel::BaseAppVM vm{
        std::make_shared<Corvanti::Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")))};
};

class Popups : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.resize(700, 500);
        owner.move(100, 80);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }

    // Shows a box and, once it is up, lets `inside` look at it and close it.
    static MessageBoxResult showing(std::function<MessageBoxResult()> show, std::function<void(QWidget *)> inside)
    {
        bool ran = false;
        std::function<void()> poll;
        poll = [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || !box->isVisible()) {
                QTimer::singleShot(20, poll);
                return;
            }
            ran = true;
            inside(box);
        };
        QTimer::singleShot(0, poll);
        const MessageBoxResult result = show();
        EXPECT_TRUE(ran);
        return result;
    }
    static QPushButton *button(QWidget *box, const char *name)
    {
        return box->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    QWidget owner;
};

} // namespace

TEST_F(Popups, EachButtonSetShowsItsButtonsAndAnswersWithTheButtonsOwnResult)
{
    struct Case {
        MessageBoxButton set;
        bool cancelShown;
        const char *press;
        MessageBoxResult expected;
    };
    const Case cases[] = {
        {MessageBoxButton::OK, false, "ButtonOK", MessageBoxResult::OK},
        {MessageBoxButton::OKCancel, true, "ButtonOK", MessageBoxResult::OK},
        {MessageBoxButton::OKCancel, true, "ButtonCancel", MessageBoxResult::Cancel},
        {MessageBoxButton::YesNo, true, "ButtonOK", MessageBoxResult::Yes},
        {MessageBoxButton::YesNo, true, "ButtonCancel", MessageBoxResult::No},
        {MessageBoxButton::YesNoCancel, false, "ButtonOK", MessageBoxResult::Yes},
    };
    for (const Case &c : cases) {
        const MessageBoxResult result = showing(
            [&] { return MB::MessageBox::Show(QStringLiteral("继续吗？"), QStringLiteral("提示"), c.set, &owner); },
            [&](QWidget *box) {
                EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
                EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("Message"))->text(), QStringLiteral("继续吗？"));
                EXPECT_TRUE(button(box, "ButtonOK")->isVisible());
                EXPECT_EQ(button(box, "ButtonOK")->text(), QStringLiteral("确认"));
                EXPECT_EQ(button(box, "ButtonCancel")->isVisible(), c.cancelShown) << int(c.set);
                EXPECT_EQ(button(box, "ButtonCancel")->text(), QStringLiteral("取消"));
                button(box, c.press)->click();
            });
        EXPECT_EQ(result, c.expected) << int(c.set) << " " << c.press;
    }
    EXPECT_EQ(int(MessageBoxResult::Cancel), 2);
    // Closed another way: no button's result.
    EXPECT_EQ(
        showing([&] { return MB::MessageBox::Show(QStringLiteral("x"), &owner); }, [](QWidget *box) { box->close(); }),
        MessageBoxResult::None);
}

TEST_F(Popups, TheIconIsDrawnInItsColourAndAnUnknownValueDrawsNone)
{
    const auto colours = [&](MessageBoxImage image) {
        std::set<QRgb> seen;
        showing([&] { return MB::MessageBox::Show(QStringLiteral("x"), QStringLiteral("提示"), image, &owner); },
                [&](QWidget *box) {
                    QWidget *path = box->findChild<QWidget *>(QStringLiteral("Path"));
                    EXPECT_EQ(path->size(), QSize(25, 25));
                    const QImage shot = path->grab().toImage().convertToFormat(QImage::Format_RGB32);
                    for (int y = 0; y < shot.height(); ++y)
                        for (int x = 0; x < shot.width(); ++x)
                            seen.insert(shot.pixel(x, y) & 0xFFFFFF);
                    box->close();
                });
        return seen;
    };
    EXPECT_TRUE(colours(MessageBoxImage::Question).count(QColor(QStringLiteral("#409EFF")).rgb() & 0xFFFFFF));
    EXPECT_TRUE(colours(MessageBoxImage::Error).count(QColor(QStringLiteral("#F88C8C")).rgb() & 0xFFFFFF));
    EXPECT_EQ(colours(MessageBoxImage(8)).size(), 1u); // the background alone
}

TEST_F(Popups, ABoxIsCentredOnItsOwnerAndKeptInsideTheWorkingArea)
{
    const QRect area(0, 0, 1600, 1000);
    using MB::MessageBoxImpl;
    using MB::WindowStartupLocation;
    EXPECT_EQ(MessageBoxImpl::CalculateWindowLocation(WindowStartupLocation::CenterOwner, {5, 5}, {300, 100},
                                                      QRect(100, 100, 700, 500), area),
              QPoint(300, 300));
    // An owner hanging off the bottom-right corner.
    EXPECT_EQ(MessageBoxImpl::CalculateWindowLocation(WindowStartupLocation::CenterOwner, {5, 5}, {300, 100},
                                                      QRect(1500, 950, 400, 300), area),
              QPoint(1300, 900));
    EXPECT_EQ(MessageBoxImpl::CalculateWindowLocation(WindowStartupLocation::CenterOwner, {5, 5}, {300, 100},
                                                      QRect(-500, -400, 400, 300), area),
              QPoint(0, 0));
}

TEST_F(Popups, TheBlockedChinesePopUpShowsItsFixedTextNearTheFocusedWindowsCorner)
{
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.isActiveWindow(); }, 20000)) << "the owner was not activated";
    Account account;
    account.vm.ForbidChineseInfo(QStringLiteral("任何文字"));

    auto *card = owner.findChild<Corvanti::Controls::ErrorPopup *>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 5000));
    EXPECT_EQ(card->findChild<QLabel *>()->text(), QStringLiteral("您已开启禁止中文发送，已成功拦截！"));
    EXPECT_EQ(card->size(), QSize(300, 90));
    const QPoint corner = owner.mapToGlobal(QPoint(owner.width(), owner.height()));
    EXPECT_EQ(card->mapToGlobal(QPoint(card->width(), card->height())), corner - QPoint(100, 100));
    card->window()->close();
}

// The test display runs no compositing manager, where a translucent window's clear pixels show
// black: on the screen itself (what the X server shows, not the widget's own drawing) the
// "翻译失败" card and everything of its window is light, with no dark frame round it.
TEST_F(Popups, TheTranslationFailedNoticeDrawsNoBlackFrameWithoutACompositor)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the screen is only read back from an X server";
    ASSERT_FALSE(Corvanti::Controls::ErrorPopup::CompositingActive());
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.isActiveWindow(); }, 20000)) << "the owner was not activated";
    QWidget *popup = Corvanti::Controls::ErrorPopup::ShowNotice(QStringLiteral("翻译失败"), &owner);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QTest::qWait(200);
    const QRect at(popup->mapToGlobal(QPoint()), popup->size());
    const QImage screen = popup->screen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
    ASSERT_EQ(screen.size(), at.size());
    if (const QString shots = qEnvironmentVariable("SHELL_TEST_SHOTS"); !shots.isEmpty())
        screen.save(shots + QStringLiteral("/translation-failed-popup-on-screen.png"));
    // The frame of the window: its outer rows and columns and a band inside them.
    int dark = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const bool edge = x < 12 || y < 12 || x >= screen.width() - 12 || y >= screen.height() - 12;
            if (edge && screen.pixelColor(x, y).lightness() < 60)
                ++dark;
        }
    EXPECT_EQ(dark, 0) << "dark pixels round the card on the screen";
    // The card's text shows.
    auto *card = popup->findChild<Corvanti::Controls::ErrorPopup *>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<QLabel *>()->text(), QStringLiteral("翻译失败"));
    popup->close();
}

// While the notice shows, an Escape goes where the keyboard is, pressed as a user presses it: in the
// window the notice stands on it closes the notice (it would have reached the notice itself); in a
// dialog opened meanwhile (the shell's message box over the same window) or in a window of its own it
// closes that, and the notice stays until an Escape in its window again.
TEST_F(Popups, AnEscapeClosesTheNoticeOnlyFromTheWindowItStandsOn)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "real keys need an X server";
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.isActiveWindow(); }, 20000)) << "the owner was not activated";
    const auto showNotice = [&] {
        QPointer<QWidget> notice = Corvanti::Controls::ErrorPopup::ShowNotice(QStringLiteral("发送失败"), &owner);
        EXPECT_TRUE(notice && QTest::qWaitForWindowExposed(notice));
        return notice;
    };
    const auto closed = [](const QPointer<QWidget> &w) { return QTest::qWaitFor([&] { return !w || !w->isVisible(); }, 5000); };

    // The keyboard in the notice's own window.
    QPointer<QWidget> notice = showNotice();
    ASSERT_TRUE(Corvanti::Testing::realKey(XK_Escape));
    EXPECT_TRUE(closed(notice)) << "the Escape in the notice's window left it open";

    // A message box of the same window takes its Escape; the notice stays.
    notice = showNotice();
    const MessageBoxResult answer = showing(
        [&] { return MB::MessageBox::Show(QStringLiteral("继续吗？"), QStringLiteral("提示"), MessageBoxButton::OKCancel, &owner); },
        [&](QWidget *box) {
            QPointer<QWidget> guard(box);
            ASSERT_TRUE(QTest::qWaitFor([&] { return box->isActiveWindow(); }, 20000)) << "the box has no keyboard";
            ASSERT_TRUE(Corvanti::Testing::realKey(XK_Escape));
            if (!closed(guard)) {
                ADD_FAILURE() << "the Escape did not reach the message box";
                guard->close();
            }
        });
    EXPECT_EQ(answer, MessageBoxResult::None); // closed without a button
    EXPECT_TRUE(notice && notice->isVisible()) << "the message box's Escape closed the notice";

    // So does a window of its own.
    QDialog other;
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }, 20000)) << "the other window has no keyboard";
    ASSERT_TRUE(Corvanti::Testing::realKey(XK_Escape));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !other.isVisible(); }, 5000)) << "the Escape did not reach its window";
    EXPECT_TRUE(notice && notice->isVisible()) << "another window's Escape closed the notice";

    // Back in the notice's window (as the window manager hands it the keyboard), Escape closes it.
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.isActiveWindow(); }, 20000)) << "the owner was not activated";
    ASSERT_TRUE(Corvanti::Testing::realKey(XK_Escape));
    EXPECT_TRUE(closed(notice)) << "the Escape in the notice's window left it open";
}

TEST(PopupsWithoutWindow, NeedAWindowToBelongTo)
{
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    const auto failsWithTheMessage = [](const std::function<void()> &call) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const Corvanti::InvalidOperationException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("需要有主窗体"));
        }
    };
    failsWithTheMessage([] { MB::MessageBox::Show(QStringLiteral("x"), QStringLiteral("提示")); });
    Account account;
    failsWithTheMessage([&] { account.vm.ForbidChineseInfo(QStringLiteral("中文")); });
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(Popups, AMessageThatWrapsIsShownWhole)
{
    // The last two: a login the user must note down, and a word longer than a line.
    const QString texts[] = {
        QStringLiteral("快捷回复保存失败，请稍后再试。"), QStringLiteral("继续吗？"),
        QString(QStringLiteral("很长的一段提示文字，")).repeated(8),
        QStringLiteral("子账户创建成功。登录账号为：agent0-sales-team-shanghai（与「名称」组合保证唯一）"),
        QStringLiteral("请记下登录账号：") + QString(QStringLiteral("agent0123456789")).repeated(6)};
    int shown = 0;
    for (const QString &text : texts) {
        showing([&] { return MB::MessageBox::Show(text, QStringLiteral("提示"), MessageBoxButton::OK, &owner); },
                [&](QWidget *box) {
                    Corvanti::Testing::saveShot(box, QStringLiteral("message-box-%1").arg(++shown));
                    EXPECT_EQ(Corvanti::Testing::LayoutFaults(box), QStringList()) << text.toStdString();
                    auto *label = box->findChild<QLabel *>(QStringLiteral("Message"));
                    // Only a word wider than a line gets places to break; what is copied is the text.
                    const bool longWord = shown == int(std::size(texts));
                    if (!longWord) {
                        EXPECT_EQ(label->text(), text);
                    }
                    EXPECT_EQ(QString(label->text()).remove(QChar(0x200B)), text);
                    label->setFocus();
                    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
                    EXPECT_EQ(QApplication::clipboard()->text(), text);
                    EXPECT_LE(box->width(), 500 + 2 * 20 + 25) << text.toStdString();
                    // Every wrapped line fits in the label as laid out.
                    const QRect room = label->contentsRect();
                    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                                           Qt::TextWordWrap, label->text());
                    EXPECT_LE(needed.height(), room.height()) << text.toStdString();
                    EXPECT_LE(needed.width(), room.width()) << text.toStdString();
                    button(box, "ButtonOK")->click();
                });
    }
}

// Under a window manager (openbox on the test's own display, its own title font and buttons), each
// small box of the program shows its whole title as the window manager draws it, in every
// language: the shell's message box with a title and without one, and the toolkit's boxes the
// program shows without a title, for which the window manager shows the program's name ("科…",
// "Corva...slator" in a box as narrow as its text).
TEST_F(Popups, TheSmallBoxesShowTheirWholeTitleUnderAWindowManagerInEveryLanguage)
{
    using Corvanti::Core::Utils::T;
    Corvanti::Testing::WindowManager manager;
    ASSERT_TRUE(manager.Running()) << manager.Failure().toStdString();
    T::LoadAllLanguages();
    // As the program's first window does.
    Corvanti::Controls::Styles::EnsureResources();
    auto &globals = Corvanti::Core::Utils::Globals::Instance();
    const QString before = globals.GlobalCultureName();
    struct Box {
        const char *name;
        std::function<void(QWidget *owner)> show;
    };
    const auto l = [](const char *category, const char *text) {
        return T::L(QString::fromLatin1(category), QString::fromUtf8(text));
    };
    const Box boxes[] = {
        {"message-box-titled",
         [l](QWidget *o) { MB::MessageBox::Show(l("CustomerCenter", "设置成功"), l("MessageBoxImpl", "提示"), o); }},
        {"message-box-untitled", [l](QWidget *o) { MB::MessageBox::Show(l("CustomerCenter", "设置成功"), o); }},
        {"toolkit-box", [l](QWidget *) { Corvanti::ViewModel::ShowPlainMessage(l("EditChatWindow", "修改成功。")); }},
        {"toolkit-box-owned", [l](QWidget *o) { Corvanti::Tools::Prompts::Show(l("UserCenter", "删除成功"), o); }},
        {"toolkit-question",
         [l](QWidget *o) {
             Corvanti::Settings::SettingsPrompts::Ask(l("UpdateWindow", "您确定取消更新吗？"), QString(), o);
         }},
    };
    Corvanti::Tools::Prompts::SetHandlers({}, {});
    Corvanti::Settings::SettingsPrompts::SetHandlers({}, {});
    for (const char *culture : {"zh-CN", "en-US", "es-ES", "ja-JP"}) {
        globals.setGlobalCultureName(QString::fromLatin1(culture));
        Corvanti::Core::Utils::ToolkitTexts::Install(QString::fromLatin1(culture));
        for (const Box &b : boxes) {
            SCOPED_TRACE(std::string(culture) + " " + b.name);
            showing(
                [&] {
                    b.show(&owner);
                    return MessageBoxResult::None;
                },
                [&](QWidget *box) {
                    EXPECT_TRUE(Corvanti::Testing::waitUntil([box] { return Corvanti::Testing::Framed(box); }))
                        << "not framed";
                    const QStringList faults = Corvanti::Testing::LayoutFaults(box);
                    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                    const QString dir = qEnvironmentVariable("SHELL_TEST_SHOTS");
                    if (!dir.isEmpty())
                        Corvanti::Testing::TitleBar(box).save(
                            QStringLiteral("%1/title-%2-%3.png")
                                .arg(dir, QString::fromLatin1(b.name), QString::fromLatin1(culture)));
                    if (auto *dialog = qobject_cast<QDialog *>(box))
                        dialog->reject();
                    else
                        box->close();
                });
        }
    }
    globals.setGlobalCultureName(before);
    Corvanti::Core::Utils::ToolkitTexts::Install(before);
    // Later tests of the process name no program.
    QGuiApplication::setApplicationDisplayName(QString());
}
