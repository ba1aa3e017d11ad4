// The chat screen as a user first sees it, in the light and the dark theme: the welcome pane, the
// search field, the navigation rail with its badge and the offline banner; a screenshot of each.

#include "tests/client/ui/views/ShownText.h"
#include "tests/client/ui/views/ViewFixture.h"

#include "client/ui/rendering/AppTheme.h"

#include "tests/support/Screenshots.h"

namespace Quelvan::Testing {
namespace {

TEST(RovoziAppViewLook, TheChatScreenShowsItsPartsInBothThemes)
{
    LogLines log;
    ViewFixture f;
    f.ViewModel->setIsRegistered(true);
    f.FillConversations(30, 4);
    f.ViewModel->setIsMessageLinkDown(true);
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    view.resize(1100, 720);
    view.show();
    drainUiLoop();
    const QString before = Controls::Rendering::AppTheme::Window();
    for (const bool dark : {false, true}) {
        f.ViewModel->setIsDarkTheme(dark);
        drainUiLoop();
        for (const QString &text : {QStringLiteral("欢迎来到 Rovozi"), QStringLiteral("搜索"), QStringLiteral("99+"),
                                    QStringLiteral("离线"), QStringLiteral("点击以进行重连")})
            EXPECT_TRUE(shownWith(&view, text)) << text.toStdString() << " / " << dark << ": "
                                                << shownTexts(&view).toStdString();
        EXPECT_TRUE(view.findChild<QWidget *>(QStringLiteral("NavRail"))->isVisible());
        // The window's fill is the theme's in force.
        EXPECT_EQ(Controls::Rendering::AppTheme::IsDark(), dark);
        EXPECT_EQ(view.palette().color(QPalette::Window), QColor(Controls::Rendering::AppTheme::Window()));
        QTest::qWait(50);
        Corvanti::Testing::saveShot(&view, dark ? QStringLiteral("chat-screen-dark") : QStringLiteral("chat-screen-light"));
    }
    f.ViewModel->setIsDarkTheme(false);
    EXPECT_EQ(Controls::Rendering::AppTheme::Window(), before);
    // Built and switched over a view model with chats: nothing failed or was logged.
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join(u'\n').toStdString();
}

} // namespace
} // namespace Quelvan::Testing
