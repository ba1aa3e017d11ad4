// Every page of the sign-in window, in each table language and both themes: each control lies
// inside what its window shows and no text is cut without elision.
#include "tests/shell/signin/SignInTestSupport.h"

#include "core/i18n/T.h"
#include "shell/controls/Images.h"
#include "tests/shell/controls/ControlTestSupport.h"
#include "tests/shell/controls/LayoutCheck.h"

#include <QLabel>
#include <QPushButton>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Core::Utils::Globals;

namespace {

using SignInLayoutTest = LoginWindowFixture;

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
                QApplication::processEvents();
                // The 3 % "WELCOME" watermark is drawn past the window's edge by design.
                const QStringList faults = LayoutFaults(&w, {QStringLiteral("watermark")});
                EXPECT_TRUE(faults.isEmpty())
                    << page.toStdString() << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
                saveShot(&w, QStringLiteral("signin-%1-%2-%3")
                                 .arg(page, QString::fromLatin1(culture),
                                      light ? QStringLiteral("day") : QStringLiteral("night")));
            }
            login.reset();
            vm.reset();
        }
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

} // namespace
