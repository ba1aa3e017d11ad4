// Every page of the sign-in window, in each table language and both themes: each control lies
// inside what its window shows, no text is cut without elision and the window fits 1440x900 and 1280x800 screens.
#include "tests/shell/signin/SignInTestSupport.h"

#include "core/i18n/T.h"
#include "tests/shell/controls/ControlTestSupport.h"
#include "tests/shell/controls/LayoutCheck.h"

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
                saveShot(&w, QStringLiteral("signin-%1-%2-%3")
                                 .arg(page, QString::fromLatin1(culture),
                                      light ? QStringLiteral("day") : QStringLiteral("night")));
            }
            login.reset();
            vm.reset();
        }
    }
}

} // namespace
