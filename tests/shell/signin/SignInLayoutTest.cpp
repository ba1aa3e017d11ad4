// Every page of the sign-in window, in each table language and both themes: each control lies
// inside what its window shows, no text is cut without elision and the window fits 1440x900 and 1280x800 screens.
#include "tests/shell/signin/SignInTestSupport.h"

#include "core/i18n/T.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Styles.h"
#include "shell/controls/Images.h"
#include "tests/shell/controls/ControlTestSupport.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "shell/controls/ListBox.h"
#include "shell/signin/LoginProgressWindow.h"
#include "shell/signin/Welcome.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Core::Utils::Globals;

namespace {

using SignInLayoutTest = LoginWindowFixture;

// How far the drawn mark of a tick box or radio button stands out from what lies behind the
// button: the strongest contrast of the mark's pixels to the button's background.
double markContrast(QAbstractButton *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const bool radio = qobject_cast<QRadioButton *>(box) != nullptr;
    const QRect mark = box->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, box);
    QWidget *window = box->window();
    const QImage picture = window->grab().toImage().scaled(window->size());
    const QPoint origin = box->mapTo(window, QPoint());
    const QColor behind = contrastcheck::dominant(picture, QRect(origin, box->size()),
                                                  box->palette().color(box->foregroundRole()));
    double best = 1;
    for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x)
            best = std::max(best, Contrast(picture.pixelColor(origin + QPoint(x, y)), behind));
    return best;
}

TEST_F(SignInLayoutTest, EveryPageFitsItsWindowInEachLanguageAndTheme)
{
    Core::Utils::T::LoadAllLanguages();
    for (const char *culture : {"zh-CN", "en-US", "es-ES", "ja-JP"}) {
        for (const bool light : {true, false}) {
            SCOPED_TRACE(std::string(culture) + (light ? " light" : " dark"));
            Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
            SignIn::Login &w = open();
            if (w.findChild<QPushButton *>(QStringLiteral("themeButton")) && !light)
                QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("themeButton")), Qt::LeftButton);
            // Each page of the card in turn, as its link or flow would show it.
            const QStringList pages = {QStringLiteral("LoginPanel"), QStringLiteral("registerPanel"),
                                       QStringLiteral("registerCodePanel"), QStringLiteral("ForGetPasswordPanel")};
            for (const QString &page : pages) {
                for (const QString &other : pages)
                    if (QWidget *panel = w.findChild<QWidget *>(other))
                        panel->setVisible(other == page);
                // At the size the window takes on each screen checked.
                for (const QSize screen : {QSize(1440, 900), QSize(1280, 800)}) {
                    w.resize(SignIn::Login::SizeFor(screen));
                    QApplication::processEvents();
                    // The 3 % "WELCOME" watermark is drawn past the window's edge by design.
                    const QStringList faults = LayoutFaults(&w, {QStringLiteral("watermark")}, screen);
                    EXPECT_TRUE(faults.isEmpty()) << page.toStdString() << " on " << screen.width() << "x"
                                                  << screen.height() << ":\n  "
                                                  << faults.join(QStringLiteral("\n  ")).toStdString();
                }
                // The agreement line shows its texts whole in every language, above the page's button.
                for (const char *rowName : {"agreementRow", "resAgreementRow"}) {
                    auto *row = w.findChild<QWidget *>(QString::fromLatin1(rowName));
                    if (!row || !row->isVisibleTo(&w))
                        continue;
                    for (auto *text : row->findChildren<Controls::TextBlock *>())
                        EXPECT_FALSE(text->IsElided()) << page.toStdString() << ": " << text->text().toStdString();
                    QWidget *button = w.findChild<QWidget *>(QString::fromLatin1(
                        qstrcmp(rowName, "agreementRow") == 0 ? "signInButton" : "registerButton"));
                    ASSERT_TRUE(button);
                    EXPECT_LE(row->mapTo(&w, QPoint(0, row->height())).y(), button->mapTo(&w, QPoint()).y())
                        << rowName;
                    for (auto *part : row->findChildren<QWidget *>())
                        if (part->isVisibleTo(row))
                            EXPECT_TRUE(row->rect().contains(part->geometry())) << rowName;
                }
                // At night the marks of the tick boxes and of the agreement's radio button show on
                // the dark card.
                if (!light)
                    for (QAbstractButton *box : w.findChildren<QAbstractButton *>())
                        if ((qobject_cast<QRadioButton *>(box) || qobject_cast<QCheckBox *>(box)) &&
                            box->isVisibleTo(&w))
                            EXPECT_GE(markContrast(box), 3.0)
                                << page.toStdString() << ": the mark of " << box->objectName().toStdString();
                saveShot(&w, QStringLiteral("signin-%1-%2-%3")
                                 .arg(page, QString::fromLatin1(culture),
                                      light ? QStringLiteral("day") : QStringLiteral("night")));
            }
            login.reset();
            vm.reset();
        }
    }
}

// What the sign-in window opens over itself, in each table language and both themes: the drop-down
// of remembered names, the progress window of a sign-in and the tray's menu lie on the screen,
// show their texts whole and keep them readable.
TEST_F(SignInLayoutTest, TheSavedNamesTheProgressWindowAndTheTrayMenuFitAndReadInEachLanguageAndTheme)
{
    Core::Utils::T::LoadAllLanguages();
    logins().AddAccessToken(savedLogin(QStringLiteral("long.name.of.a.shop.account@host.cn"), {}, {}, false));
    logins().AddAccessToken(savedLogin(QStringLiteral("b@host.cn"), {}, {}, false));
    for (const char *culture : {"zh-CN", "en-US", "es-ES", "ja-JP"}) {
        QImage dayProgress; // the progress window as drawn by day, which it keeps at night
        for (const bool light : {true, false}) {
            const QString combination =
                QStringLiteral("%1-%2").arg(QString::fromLatin1(culture), light ? QStringLiteral("day") : QStringLiteral("night"));
            SCOPED_TRACE(combination.toStdString());
            Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
            SignIn::Login &w = open();
            if (!light)
                QTest::mouseClick(find<QPushButton>("themeButton"), Qt::LeftButton);
            const auto report = [](const QStringList &faults) { return faults.join(QStringLiteral("\n  ")).toStdString(); };

            QTest::mouseClick(find("chevron"), Qt::LeftButton);
            QWidget *popup = w.View()->Popup();
            ASSERT_TRUE(popup);
            ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }));
            auto *list = popup->findChild<Controls::ListBox *>();
            ASSERT_TRUE(list);
            ASSERT_TRUE(waitUntil([&] { return list->Entries().size() == 2; }));
            QApplication::processEvents();
            EXPECT_TRUE(LayoutFaults(popup).isEmpty()) << "names:\n  " << report(LayoutFaults(popup));
            EXPECT_TRUE(ContrastFaults(popup).isEmpty()) << "names:\n  " << report(ContrastFaults(popup));
            saveShot(popup, QStringLiteral("signin-names-") + combination);
            popup->hide();

            // As the sign-in shows it: over the sign-in window, gone once closed.
            QPointer<SignIn::LoginProgressWindow> progress = new SignIn::LoginProgressWindow(&w);
            progress->setWindowModality(Qt::WindowModal);
            progress->UpdateProgress(55, QStringLiteral("正在验证账号信息……"));
            progress->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(progress));
            QApplication::processEvents();
            EXPECT_TRUE(LayoutFaults(progress).isEmpty()) << "progress:\n  " << report(LayoutFaults(progress));
            EXPECT_TRUE(ContrastFaults(progress).isEmpty()) << "progress:\n  " << report(ContrastFaults(progress));
            // Its texts read on the white card from the drawn pixels, and the whole window is drawn as
            // by day, over a night sign-in window too.
            for (const char *name : {"heading", "percentText", "statusText"}) {
                auto *label = progress->findChild<QLabel *>(QString::fromLatin1(name));
                ASSERT_TRUE(label) << name;
                const Drawn drawn = DrawnColours(label);
                EXPECT_EQ(drawn.ground, QColor(QStringLiteral("#ffffff"))) << name;
                EXPECT_GE(drawn.contrast, 4.5) << name << ": " << drawn.ink.name().toStdString() << " on "
                                               << drawn.ground.name().toStdString();
            }
            const QImage drawnProgress = progress->grab().toImage();
            if (light)
                dayProgress = drawnProgress;
            else
                EXPECT_EQ(drawnProgress, dayProgress) << "the progress window is not drawn as by day";
            saveShot(progress, QStringLiteral("signin-progress-") + combination);
            progress->close();

            // Where a tray sits: at the screen's bottom right corner.
            QMenu *menu = w.TrayMenu();
            ASSERT_TRUE(menu);
            const QRect screen = w.screen()->availableGeometry();
            menu->popup(screen.bottomRight());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            QApplication::processEvents();
            EXPECT_TRUE(screen.contains(menu->geometry())) << "tray menu off the screen";
            for (QAction *action : menu->actions()) {
                const QRect at = menu->actionGeometry(action);
                EXPECT_FALSE(at.isEmpty()) << action->text().toStdString();
                EXPECT_GE(at.width(), menu->fontMetrics().horizontalAdvance(action->text()))
                    << action->text().toStdString();
            }
            const QImage shot = menu->grab().toImage();
            const QColor text = menu->palette().color(QPalette::WindowText);
            const QColor back = shot.pixelColor(2, shot.height() / 2);
            EXPECT_GE(Contrast(text, back), 4.5) << text.name().toStdString() << " on " << back.name().toStdString();
            saveShot(menu, QStringLiteral("signin-tray-") + combination);
            menu->hide();
            login.reset();
            vm.reset();
        }
    }
}

// The sign-in window after a sign-out, from both of its themes, the main window switched to the other
// look meanwhile: back in the middle of the screen however it was moved before, in the look the user
// left the main window in (the user's choice, which the next start shows too), its sheet and the
// program's look matching, its sign-in button in its colour, every control inside what it shows.
TEST_F(SignInLayoutTest, AfterASignOutTheWindowIsBackCentredInItsOwnLook)
{
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "day" : "night");
        SignIn::Login &w = open();
        if (!light)
            QTest::mouseClick(find<QPushButton>("themeButton"), Qt::LeftButton);
        const QRect area = w.screen()->availableGeometry();
        const auto offCentre = [&] { return (w.frameGeometry().center() - area.center()).manhattanLength(); };
        EXPECT_LE(offCentre(), 2) << "first shown at " << w.x() << "," << w.y();
        const auto buttonFill = [&] {
            const QImage drawn = find<QPushButton>("signInButton")->grab().toImage();
            return drawn.pixelColor(4, drawn.height() / 2);
        };
        EXPECT_EQ(buttonFill(), QColor(QStringLiteral("#11998E"))) << "at the first showing";
        // Left in the corner before signing in.
        w.move(area.topLeft());
        w.OnContentChange();
        QPointer<QWidget> main(Core::App::FindMainWindow());
        ASSERT_TRUE(main);
        // The main window switches the program to the other look before the sign-out.
        if (auto *dayNight = main->findChild<QWidget *>(QStringLiteral("dayNight")))
            QTest::mouseClick(dayNight, Qt::LeftButton);
        main->close();
        ASSERT_TRUE(waitUntil([&] { return !main && w.isVisible(); }));
        QApplication::processEvents();
        EXPECT_LE(offCentre(), 2) << "back at " << w.x() << "," << w.y() << " on " << area.width() << "x"
                                  << area.height();
        EXPECT_EQ(w.CurrentSheet(), QString::fromLatin1(light ? SignIn::Login::DarkSheet : SignIn::Login::LightSheet));
        EXPECT_EQ(Controls::Styles::DayInForce(), !light);
        EXPECT_EQ(buttonFill(), QColor(QStringLiteral("#11998E"))) << "after the sign-out";
        const QStringList faults = LayoutFaults(&w, {QStringLiteral("watermark")});
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n  ")).toStdString();
        saveShot(&w, QStringLiteral("signin-after-sign-out-") + (light ? QStringLiteral("night") : QStringLiteral("day")));
        login.reset();
        vm.reset();
    }
}

// The row of supported services shows each service's own mark, its name as the tile's tooltip,
// and the card shows the product mark.
TEST_F(SignInLayoutTest, TheSupportedServicesAndTheProductShowTheirMarks)
{
    SignIn::Login &w = open();
    auto *tiles = w.findChild<QWidget *>(QStringLiteral("appTiles"));
    ASSERT_TRUE(tiles);
    QList<QImage> seen;
    QStringList names;
    for (auto *picture : tiles->findChildren<Controls::Picture *>()) {
        EXPECT_FALSE(picture->Image().isNull()) << picture->objectName().toStdString();
        EXPECT_FALSE(seen.contains(picture->Image())) << picture->objectName().toStdString();
        EXPECT_EQ(picture->parentWidget()->toolTip(), picture->objectName());
        seen << picture->Image();
        names << picture->objectName();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("WhatsApp"), QStringLiteral("Telegram"), QStringLiteral("Rovozi"),
                                  QStringLiteral("Facebook"), QStringLiteral("Messenger"), QStringLiteral("Line"),
                                  QStringLiteral("Instagram"), QStringLiteral("Tiktok")}));
    auto *logo = w.findChild<QLabel *>(QStringLiteral("logo"));
    ASSERT_TRUE(logo);
    EXPECT_FALSE(logo->pixmap().isNull());
}

// The options row under the sign-in button: its boxes show their whole English texts while the row
// has room for them, are cut, whole in their tooltips, only once the row is really too short, and
// never while the row has width to spare.
// A row too short for the two boxes and the link beside each other puts the link, then the second
// box, on a second line instead of cutting their texts; in every width the row is laid out at, each
// text is whole and inside the row.
TEST_F(SignInLayoutTest, TheOptionsRowWrapsItsTextsInsteadOfCuttingThem)
{
    Core::Utils::T::LoadAllLanguages();
    Globals::Instance().setGlobalCultureName(QStringLiteral("en-US"));
    SignIn::Login &w = open();
    auto *row = find<QWidget>("optionsRow");
    auto *remember = find<QCheckBox>("rememberPassword");
    auto *autoLogin = find<QCheckBox>("autoLogin");
    auto *forget = find<QWidget>("forgetLink");
    ASSERT_TRUE(row && remember && autoLogin && forget);
    ASSERT_EQ(remember->text(), QStringLiteral("Remember password"));
    const QList<QWidget *> parts = {remember, autoLogin, forget};
    const int needed = remember->sizeHint().width() + autoLogin->sizeHint().width() + forget->sizeHint().width();
    const auto lines = [&] {
        QList<int> tops;
        for (QWidget *part : parts)
            if (!tops.contains(part->y()))
                tops << part->y();
        return tops.size();
    };
    const auto check = [&](const char *what, int expectedLines) {
        SCOPED_TRACE(what);
        QApplication::processEvents();
        QApplication::processEvents();
        for (QCheckBox *box : {remember, autoLogin}) {
            EXPECT_EQ(Controls::ShownButtonText(box), box->text());
            EXPECT_FALSE(box->property("Elided").toBool());
        }
        for (QWidget *part : parts)
            EXPECT_TRUE(row->rect().contains(part->geometry())) << part->objectName().toStdString();
        EXPECT_EQ(lines(), expectedLines);
        EXPECT_TRUE(LayoutFaults(row).isEmpty()) << LayoutFaults(row).join(QLatin1Char('\n')).toStdString();
    };
    const int card = row->width();
    check("as the card lays it out", needed + 12 <= card ? 1 : 2);
    saveShot(&w, QStringLiteral("signin-options-en-US"));

    row->resize(needed + 40, row->height());
    check("with room", 1);
    row->resize(remember->sizeHint().width() + autoLogin->sizeHint().width() + 10, row->height());
    check("no room for the link", 2);
    row->resize(qMax(remember->sizeHint().width(), autoLogin->sizeHint().width() + forget->sizeHint().width()) + 10,
                row->height());
    check("room for one box a line", 2);
    row->resize(card, row->height());
    check("back in the card", needed + 12 <= card ? 1 : 2);
}

} // namespace
