// The style's check boxes and scroll bars below a watched view turn dark with the theme and back,
// whatever their own style sheet; those on a surface kept light, and those outside any watched view,
// keep the style's look.

#include "client/ui/rendering/ThemedControls.h"

#include "client/ui/rendering/AppTheme.h"

#include "tests/client/ui/rendering/ControlShade.h"
#include "tests/client/ui/views/ViewFixture.h"
#include "tests/client/ui/views/phone/PhoneFixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace Quelvan::Controls::Rendering;
using Quelvan::Testing::drainUiLoop;

namespace {

struct ThemeReset {
    ~ThemeReset() { AppTheme::SetIsDark(false); }
};

// The shades that tell a dark control from a light one.
constexpr int DarkAtMost = 90;
constexpr int LightAtLeast = 180;

// A window with an unchecked box, one with a style sheet of its own, a scrolled column and a box on
// a surface kept light.
struct ControlsWindow {
    QWidget Window;
    QCheckBox *Plain = new QCheckBox(QStringLiteral("计算机登录时打开"));
    QCheckBox *Styled = new QCheckBox(QStringLiteral("可多选"));
    QCheckBox *OnLight = new QCheckBox(QStringLiteral("仅管理员可添加成员"));
    QScrollArea *Scroll = new QScrollArea;

    explicit ControlsWindow(bool watched)
    {
        auto *layout = new QVBoxLayout(&Window);
        layout->addWidget(Plain);
        Styled->setStyleSheet(QStringLiteral("QCheckBox { color: #F2F2F4; }"));
        layout->addWidget(Styled);
        auto *light = new QWidget;
        (new QVBoxLayout(light))->addWidget(OnLight);
        ThemedControls::KeepLight(light);
        layout->addWidget(light);
        auto *tall = new QWidget;
        tall->setMinimumHeight(2000);
        Scroll->setWidget(tall);
        Scroll->setFixedHeight(200);
        Scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        layout->addWidget(Scroll);
        if (watched)
            ThemedControls::Watch(&Window);
        Window.resize(300, 400);
        Window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
        drainUiLoop();
    }
    QScrollBar *Bar() const { return Scroll->verticalScrollBar(); }
};

TEST(ThemedControls, AWatchedViewsBoxesAndBarsTurnDarkAndBackWithTheTheme)
{
    ThemeReset reset;
    ControlsWindow w(true);
    const QImage plainLight = w.Plain->grab().toImage();
    const QImage barLight = w.Bar()->grab().toImage();
    EXPECT_GE(IndicatorGrey(w.Plain), LightAtLeast);
    EXPECT_GE(BarGrey(w.Bar()), LightAtLeast);

    AppTheme::SetIsDark(true);
    drainUiLoop();
    struct Row {
        const char *Name;
        int Grey;
    };
    // A box first shown after the view was built (a pop-up's) follows as well.
    auto *late = new QCheckBox(QStringLiteral("允许回复"));
    w.Window.layout()->addWidget(late);
    late->show();
    drainUiLoop();
    for (const Row &r : {Row{"plain box", IndicatorGrey(w.Plain)}, Row{"styled box", IndicatorGrey(w.Styled)},
                         Row{"late box", IndicatorGrey(late)}, Row{"scroll bar", BarGrey(w.Bar())}})
        EXPECT_LE(r.Grey, DarkAtMost) << r.Name;
    EXPECT_GE(IndicatorGrey(w.OnLight), LightAtLeast);
    // A style sheet set again (a colour binding does so at a switch) keeps the dark box.
    w.Styled->setStyleSheet(QStringLiteral("QCheckBox { color: #FFFFFF; }"));
    drainUiLoop();
    EXPECT_LE(IndicatorGrey(w.Styled), DarkAtMost);

    // Back in the light theme the style's own look returns, pixel for pixel.
    AppTheme::SetIsDark(false);
    drainUiLoop();
    EXPECT_EQ(w.Plain->grab().toImage(), plainLight);
    EXPECT_EQ(w.Bar()->grab().toImage(), barLight);
}

// The rows of a vertical bar whose middle pixel stands out from the surface beside the bar (the
// strongest marks): where a user sees its thumb.
std::pair<int, int> drawnThumb(QScrollBar *bar)
{
    QWidget *window = bar->window();
    const QImage picture = window->grab().toImage().scaled(window->size());
    const QRect at(bar->mapTo(window, QPoint(0, 0)), bar->size());
    const QColor surface = picture.pixelColor(at.left() - 3, at.center().y());
    const auto lum = [](const QColor &c) {
        const auto ch = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(c.red()) + 0.7152 * ch(c.green()) + 0.0722 * ch(c.blue());
    };
    QList<double> marks;
    double strongest = 1;
    for (int y = 0; y < at.height(); ++y) {
        const double a = lum(picture.pixelColor(at.center().x(), at.top() + y)), b = lum(surface);
        marks << (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        strongest = std::max(strongest, marks.last());
    }
    int first = -1, last = -1;
    for (int y = 0; y < marks.size(); ++y)
        if (marks[y] >= 1 + (strongest - 1) * 0.6) {
            first = first < 0 ? y : first;
            last = y;
        }
    return {first, last};
}

// The style's bar draws its handle lighter than its groove: on the client's surfaces the groove
// read as the thumb, at the bottom while the page was at its top. Every bar of a watched view, one
// on a surface kept light too, shows its thumb where the page is, in either theme.
TEST(ThemedControls, EveryBarShowsItsThumbWhereThePageIsInEitherTheme)
{
    ThemeReset reset;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppTheme::SetIsDark(dark);
        QWidget window;
        window.resize(300, 420);
        QPalette fill = window.palette();
        fill.setColor(QPalette::Window, QColor(AppTheme::Colour(QStringLiteral("Surface"), dark)));
        window.setPalette(fill);
        window.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&window);
        QList<QScrollArea *> areas;
        for (const bool kept : {false, true}) {
            auto *holder = new QWidget;
            (new QVBoxLayout(holder))->setContentsMargins(12, 0, 12, 0);
            auto *area = new QScrollArea;
            area->setFrameShape(QFrame::NoFrame);
            auto *tall = new QWidget;
            tall->setMinimumHeight(600);
            area->setWidget(tall);
            area->setWidgetResizable(true);
            area->setFixedHeight(180);
            area->widget()->setAutoFillBackground(false);
            area->viewport()->setAutoFillBackground(false);
            holder->layout()->addWidget(area);
            if (kept) {
                // A light surface: white behind its bar in either theme.
                QPalette white = holder->palette();
                white.setColor(QPalette::Window, Qt::white);
                holder->setPalette(white);
                holder->setAutoFillBackground(true);
                ThemedControls::KeepLight(holder);
            }
            layout->addWidget(holder);
            areas << area;
        }
        ThemedControls::Watch(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        drainUiLoop();
        for (QScrollArea *area : areas) {
            QScrollBar *bar = area->verticalScrollBar();
            ASSERT_TRUE(bar->isVisible());
            for (const bool end : {false, true}) {
                SCOPED_TRACE(end ? "at the end" : "at the top");
                bar->setValue(end ? bar->maximum() : 0);
                drainUiLoop();
                const auto [first, last] = drawnThumb(bar);
                ASSERT_GE(first, 0);
                // About a third of the bar (the page shows 180 of 600), at the page's end.
                EXPECT_LT(last - first, bar->height() / 2) << first << ".." << last;
                if (end) {
                    EXPECT_GE(last, bar->height() - 6) << first << ".." << last;
                } else {
                    EXPECT_LE(first, 5) << first << ".." << last;
                }
            }
        }
    }
}

TEST(ThemedControls, ControlsOutsideAWatchedViewKeepTheStylesLook)
{
    ThemeReset reset;
    ControlsWindow w(false);
    AppTheme::SetIsDark(true);
    drainUiLoop();
    EXPECT_GE(IndicatorGrey(w.Plain), LightAtLeast);
    EXPECT_GE(BarGrey(w.Bar()), LightAtLeast);
}

// The install screen, the new-chat panel, the calls and stories tabs, the media gallery, the mention
// picker and the story details card are white in either theme: their controls keep the style's colours.
TEST(ThemedControls, TheViewsWhitePanelsKeepTheStylesControls)
{
    ThemeReset reset;
    Quelvan::Testing::ViewFixture f;
    f.ViewModel->setIsRegistered(true);
    Quelvan::Controls::RovoziAppView view(f.ViewModel.get(), &f.Host);
    view.resize(1100, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    f.ViewModel->setIsDarkTheme(true);
    drainUiLoop();
    ASSERT_TRUE(AppTheme::IsDark());
    const QPalette style = QApplication::palette();
    const QColor darkGroove(QStringLiteral("#3A3B42"));
    for (const char *name : {"InstallScreen", "NewChatPanel", "callsTabBody", "storiesTab", "MediaGalleryPage",
                             "MentionPicker", "storyDetailsBody"}) {
        auto *surface = view.findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(surface, nullptr) << name;
        const auto boxes = surface->findChildren<QCheckBox *>();
        const auto bars = surface->findChildren<QScrollBar *>();
        EXPECT_FALSE(bars.isEmpty()) << name;
        // The boxes keep the style's light fill; the bars are not given the dark groove.
        for (QCheckBox *box : boxes)
            EXPECT_EQ(box->palette().color(QPalette::Base), style.color(QPalette::Base)) << name;
        for (QScrollBar *bar : bars)
            EXPECT_NE(bar->palette().color(QPalette::Button), darkGroove) << name;
    }
    // While the settings' boxes and bars, on the theme's own surface, take its colours.
    auto *settings = view.findChild<QWidget *>(QStringLiteral("SettingsPanel"));
    const auto boxes = settings->findChildren<QCheckBox *>();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_NE(boxes.first()->palette().color(QPalette::Base), style.color(QPalette::Base));
    const auto bars = settings->findChildren<QScrollBar *>();
    ASSERT_FALSE(bars.isEmpty());
    EXPECT_EQ(bars.first()->palette().color(QPalette::Button), darkGroove);
    f.ViewModel->setIsDarkTheme(false);
}

// The phone layout watches its pages as well; its install page is white in either theme.
TEST(ThemedControls, ThePhoneViewsBarsFollowTheThemeButItsInstallPagesKeepTheStyles)
{
    ThemeReset reset;
    Quelvan::Testing::PhoneViewFixture f;
    f.ViewModel->setIsRegistered(true);
    auto view = f.MakeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    f.ViewModel->setIsDarkTheme(true);
    drainUiLoop();
    const QColor darkGroove(QStringLiteral("#3A3B42"));
    auto *shell = view->findChild<QWidget *>(QStringLiteral("ChatShell"));
    ASSERT_NE(shell, nullptr);
    const auto bars = shell->findChildren<QScrollBar *>();
    ASSERT_FALSE(bars.isEmpty());
    for (QScrollBar *bar : bars)
        EXPECT_EQ(bar->palette().color(QPalette::Button), darkGroove);
    auto *install = view->findChild<QWidget *>(QStringLiteral("InstallPage"));
    ASSERT_NE(install, nullptr);
    const auto installBars = install->findChildren<QScrollBar *>();
    ASSERT_FALSE(installBars.isEmpty());
    for (QScrollBar *bar : installBars)
        EXPECT_NE(bar->palette().color(QPalette::Button), darkGroove);
    f.ViewModel->setIsDarkTheme(false);
}

} // namespace
