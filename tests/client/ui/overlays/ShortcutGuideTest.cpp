// The shortcut guide in a shown window over the session view model and the fake facade: its card,
// title and rows, the keys that open it, the backdrop that closes it, its scrolling and its look in
// the light and the dark theme.

#include "client/ui/overlays/menus/ShortcutGuide.h"

#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ZoomMetrics.h"

#include <gtest/gtest.h>

#include "tests/client/ui/SessionFixture.h"
#include "tests/support/Screenshots.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

using namespace Quelvan::Controls::Overlays;
using Quelvan::Controls::Rendering::AppTheme;
using Quelvan::Controls::Rendering::ZoomMetrics;
using Quelvan::Testing::SessionFixture;

namespace {

// The account window as far as the guide needs it: layers filling it, and the window's key rule
// for the guide, recording whether it took the key.
class GuideWindow : public QWidget {
public:
    // The guide is built in the body because zoom is declared after it and would not yet be
    // constructed in the initialiser list.
    explicit GuideWindow(Quelvan::Controls::ViewModels::MainViewModel &vm) : m_vm(vm)
    {
        layers = new LayerStack(this);
        guide = ShortcutGuide::BuildShortcutGuideOverlay(vm, zoom);
        layers->addWidget(guide);
        // Without a focus policy that accepts it, the window could not be relied on to hold the
        // focus that brings it the key presses.
        setFocusPolicy(Qt::StrongFocus);
        resize(1200, 800);
    }
    QList<bool> taken;
    LayerStack *layers;
    QWidget *guide;
    ZoomMetrics zoom;

protected:
    // Runs the guide's key rule with the event's key and modifiers and notes the answer for a
    // slash. A key that was not handled is marked as ignored, so Qt can offer it further.
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool handled = ShortcutGuide::HandleShortcutGuideKey(m_vm, event->key(), event->modifiers());
        // The modifier keys' own presses are not the shortcut.
        if (event->key() == Qt::Key_Slash)
            taken << handled;
        event->setAccepted(handled);
    }

private:
    // Held by reference, so the view model must outlive the window. ShownGuide ensures this by
    // declaring the fixture first.
    Quelvan::Controls::ViewModels::MainViewModel &m_vm;
};

// Members are initialised in the order they are declared, and that order is the setup: the fixture
// with its view model, then the theme, then the window. followed exists for the call in its
// initialiser, so moving it below window would build the guide before the theme follows the view
// model.
struct ShownGuide {
    SessionFixture f;
    // Theme colours from the palette, as the account window sets up before it builds its layers.
    bool followed = (Quelvan::Controls::Rendering::AppTheme::Follow(*f.vm), true);
    GuideWindow window{*f.vm};
    ShownGuide()
    {
        window.show();
        // The tests send keys and mouse events and read pixels, so the window has to be on screen,
        // active and focused before they start.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        window.setFocus();
    }
    // The guide's direct children are the backdrop and then the card. Any other count gives null,
    // so a changed tree is not read by a wrong index.
    BorderBox *card() const
    {
        const auto children = window.guide->findChildren<BorderBox *>(Qt::FindDirectChildrenOnly);
        return children.size() == 2 ? children[1] : nullptr;
    }
    BorderBox *backdrop() const
    {
        const auto children = window.guide->findChildren<BorderBox *>(Qt::FindDirectChildrenOnly);
        return children.size() == 2 ? children[0] : nullptr;
    }
    // The first pass delivers what a change has queued, then the layout is applied at once, and
    // the second pass delivers the events this causes. A hidden guide has its layout left alone.
    void settle() const
    {
        QCoreApplication::processEvents();
        if (window.guide->isVisible())
            window.guide->layout()->activate();
        QCoreApplication::processEvents();
    }
};

// Every text of the list, in order: a section is "# title", a row "keys|description".
QStringList listed(QScrollArea *list)
{
    QStringList out;
    for (QWidget *w : list->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // A heading is a TextBlock itself, while a row is another widget that holds two TextBlocks
        // found by name.
        if (auto *heading = qobject_cast<TextBlock *>(w)) {
            out << QStringLiteral("# ") + heading->text();
            continue;
        }
        auto *keys = w->findChild<TextBlock *>(QStringLiteral("keys"));
        auto *description = w->findChild<TextBlock *>(QStringLiteral("description"));
        // A row that lacks either text becomes "?", so the comparison with the expected list fails
        // at that place instead of a null pointer being read.
        out << (keys && description ? keys->text() + u'|' + description->text() : QStringLiteral("?"));
    }
    return out;
}

// Texts and order both count. The list holds 52 entries, 3 headings and 49 rows, so adding a
// shortcut means changing it together with the row totals in the test below.
const QStringList ExpectedList = {
    QStringLiteral("# 导航"),
    QStringLiteral("Ctrl+T / Ctrl+F6|循环 Chats / Calls / Stories"),
    QStringLiteral("Alt+↑ / Ctrl+Shift+Tab|上一条会话"),
    QStringLiteral("Alt+↓ / Ctrl+Tab|下一条会话"),
    QStringLiteral("Alt+Shift+↑ / ↓|上/下一条未读会话"),
    QStringLiteral("Ctrl+1–9|打开列表第 n 个会话"),
    QStringLiteral("Ctrl+,|打开设置"),
    QStringLiteral("Ctrl+Shift+L|打开聊天菜单"),
    QStringLiteral("Ctrl+N|新建聊天"),
    QStringLiteral("Ctrl+Shift+N|新建群"),
    QStringLiteral("Ctrl+F|会话内搜索"),
    QStringLiteral("F3 / Shift+F3|会话内搜索下/上一条"),
    QStringLiteral("Ctrl+Shift+F|聚焦全局搜索"),
    QStringLiteral("Ctrl+Shift+C|关闭当前聊天"),
    QStringLiteral("Ctrl+↑|滚到聊天顶部"),
    QStringLiteral("Ctrl+↓|滚到聊天底部"),
    QStringLiteral("← / →|媒体浮层上/下一条"),
    QStringLiteral("空格|暂停或继续视频"),
    QStringLiteral("Ctrl+J|跳到未读或最后一条"),
    QStringLiteral("Ctrl+Q|退出"),
    QStringLiteral("# 聊天与输入"),
    QStringLiteral("Ctrl+Shift+T|聚焦输入框"),
    QStringLiteral("Ctrl+Shift+E / J|表情面板"),
    QStringLiteral("Ctrl+Shift+O|贴纸"),
    QStringLiteral("Ctrl+Shift+G|GIF"),
    QStringLiteral("Ctrl+Shift+V|开始或结束录音"),
    QStringLiteral("Ctrl+Shift+Y / A|存档或取消存档"),
    QStringLiteral("Ctrl+Shift+M|静音或取消静音"),
    QStringLiteral("Ctrl+Shift+U|标记为未读"),
    QStringLiteral("Ctrl+Shift+K|展开输入框"),
    QStringLiteral("Ctrl+B|选中文字加粗"),
    QStringLiteral("Ctrl+I|选中文字斜体"),
    QStringLiteral("Ctrl+Shift+X|选中文字删除线"),
    QStringLiteral("Ctrl+E|选中文字等宽"),
    QStringLiteral("Ctrl+Shift+B|选中文字剧透"),
    QStringLiteral("Ctrl+D|消息详情"),
    QStringLiteral("Ctrl+=|放大界面"),
    QStringLiteral("Ctrl+-|缩小界面"),
    QStringLiteral("Ctrl+0|重置缩放"),
    QStringLiteral("Ctrl+U|选文件发附件"),
    QStringLiteral("Ctrl+S|另存当前附件"),
    QStringLiteral("Ctrl+Shift+R|回复当前消息"),
    QStringLiteral("Ctrl+Shift+S|转发当前消息"),
    QStringLiteral("Ctrl+Shift+D|删除当前消息"),
    QStringLiteral("Shift+F10|打开消息菜单"),
    QStringLiteral("↑（空输入框）|编辑最近一条自己的消息"),
    QStringLiteral("Enter|发送（可在设置关掉）"),
    QStringLiteral("Shift+Enter|换行"),
    QStringLiteral("Ctrl+Enter|发送"),
    QStringLiteral("# 通用"),
    QStringLiteral("Esc|关闭当前浮层"),
    QStringLiteral("Ctrl+/|打开本列表"),
};

} // namespace

TEST(ShortcutGuideView, CardTitleAndEveryRowInOrder)
{
    ShownGuide g;
    // The guide opens for a registered session; without this step it stays closed, as a later test
    // checks.
    g.f.Register();
    ASSERT_TRUE(g.f.vm->OpenShortcutGuide());
    g.settle();
    ASSERT_TRUE(g.window.guide->isVisible());
    EXPECT_EQ(g.window.guide->geometry(), g.window.rect()) << "the layer covers the window";
    EXPECT_EQ(PlacementOf(g.window.guide).ZIndex, 80);

    BorderBox *card = g.card();
    ASSERT_NE(card, nullptr);
    // In the 1200 by 800 window this puts the card's top left corner at (360, 140).
    EXPECT_EQ(card->size(), QSize(480, 520));
    EXPECT_EQ(card->geometry().center(), g.window.rect().center()) << "no margins: centred";
    EXPECT_EQ(card->CornerRadius(), QStringLiteral("16"));
    EXPECT_EQ(card->Padding(), QStringLiteral("20,16,20,16"));
    EXPECT_EQ(g.backdrop()->Background(), QStringLiteral("#66000000"));

    const QList<TextBlock *> texts = card->findChildren<TextBlock *>();
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[0]->text(), QStringLiteral("快捷键"));
    EXPECT_EQ(texts[0]->FontSize(), 18.0f);
    EXPECT_EQ(texts[1]->text(), QStringLiteral("只列出本客户端已接的快捷键。Esc 或点外侧关掉。"));
    EXPECT_EQ(texts[1]->FontSize(), 12.0f);
    // The title keeps 4 to its subtitle, and the subtitle keeps 12 to the list.
    EXPECT_EQ(PlacementOf(texts[0]).Margin.bottom(), 4.0);
    EXPECT_EQ(PlacementOf(texts[1]).Margin.bottom(), 12.0);

    auto *list = card->findChild<QScrollArea *>(QStringLiteral("shortcutList"));
    ASSERT_NE(list, nullptr);
    const QStringList shown = listed(list);
    EXPECT_EQ(shown, ExpectedList);
    int rows = 0;
    QList<int> perSection;
    // A heading opens a new counter and the rows after it add to the last one. The first line
    // therefore has to be a heading, as last() needs a list that is not empty.
    for (const QString &line : shown) {
        if (line.startsWith(QStringLiteral("# "))) {
            perSection << 0;
            continue;
        }
        ++perSection.last();
        ++rows;
    }
    EXPECT_EQ(rows, 49);
    // 19 + 28 + 2 makes the 49 rows.
    EXPECT_EQ(perSection, QList<int>({19, 28, 2}));
    // The dash is given by its code point, so a hyphen that looks much the same in the source
    // would not pass.
    EXPECT_TRUE(shown.contains(QStringLiteral("Ctrl+1") + QChar(0x2013) + QStringLiteral("9|打开列表第 n 个会话")));

    // The key column is 196 wide; the list scrolls up and down only, inside the fixed card.
    auto *firstKeys = list->widget()->findChild<TextBlock *>(QStringLiteral("keys"));
    EXPECT_EQ(firstKeys->width(), 196);
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // With the horizontal bar switched off, anything wider than the viewport would be cut off with
    // no way to reach it.
    EXPECT_LE(list->widget()->width(), list->viewport()->width());
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    auto *lastRow = list->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).last();
    // The row's position is taken in viewport coordinates, which change with scrolling, so
    // containment means that the whole row is visible.
    const QRect lastInViewport(lastRow->mapTo(list->viewport(), QPoint(0, 0)), lastRow->size());
    EXPECT_TRUE(list->viewport()->rect().contains(lastInViewport)) << "the last row scrolls into view";
    EXPECT_EQ(card->size(), QSize(480, 520));
}

TEST(ShortcutGuideView, CtrlSlashOpensOnlyWithoutShiftAndAlt)
{
    struct Press {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    // The keypad modifier merely says where the key sits and must not block the shortcut, while
    // Shift or Alt beside Ctrl makes it another one.
    const Press presses[] = {
        {"Ctrl+/", Qt::ControlModifier, true},
        {"Ctrl+keypad /", Qt::ControlModifier | Qt::KeypadModifier, true},
        {"Ctrl+Shift+/", Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Ctrl+Alt+/", Qt::ControlModifier | Qt::AltModifier, false},
        {"/ alone", Qt::NoModifier, false},
    };
    ShownGuide g;
    g.f.Register();
    for (const Press &p : presses) {
        // Closed again for each case, or a guide left open by the case before would pass for one
        // this key had opened.
        g.f.vm->setIsShortcutGuideOpen(false);
        g.window.taken.clear();
        QTest::keyClick(&g.window, Qt::Key_Slash, p.modifiers);
        g.settle();
        EXPECT_EQ(g.f.vm->IsShortcutGuideOpen(), p.opens) << p.name;
        EXPECT_EQ(g.window.guide->isVisible(), p.opens) << p.name;
        // The list must hold exactly one entry, so the slash arrived once and was taken just when
        // it opened the guide.
        EXPECT_EQ(g.window.taken, QList<bool>({p.opens})) << p.name;
    }
    EXPECT_TRUE(ShortcutGuide::IsShortcutGuideSlashKey(Qt::Key_Slash));
    EXPECT_FALSE(ShortcutGuide::IsShortcutGuideSlashKey(Qt::Key_Period));

    // Opening closes an open chat menu first.
    g.f.vm->setIsShortcutGuideOpen(false);
    // The menu's flag is set directly, and the key press alone has to clear it and open the guide.
    g.f.vm->setIsChatMenuOpen(true);
    QTest::keyClick(&g.window, Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_FALSE(g.f.vm->IsChatMenuOpen());
    EXPECT_TRUE(g.f.vm->IsShortcutGuideOpen());
}

// The right key with the right modifier is still refused while no one is registered, and it is
// reported as not handled.
TEST(ShortcutGuideView, UnregisteredLeavesItClosedAndTheKeyUntaken)
{
    ShownGuide g;
    QTest::keyClick(&g.window, Qt::Key_Slash, Qt::ControlModifier);
    g.settle();
    EXPECT_FALSE(g.f.vm->IsShortcutGuideOpen());
    EXPECT_FALSE(g.window.guide->isVisible());
    EXPECT_EQ(g.window.taken, QList<bool>({false}));
}

TEST(ShortcutGuideView, BackdropPressClosesAndTheCardDoesNot)
{
    ShownGuide g;
    g.f.Register();
    ASSERT_TRUE(g.f.vm->OpenShortcutGuide());
    g.settle();
    // Through the window, so that the press lands on whatever lies at the point.
    QWindow *window = g.window.windowHandle();
    // Eight pixels below the card's top edge lies within its padding of 16, so the press meets the
    // card itself and not the title. The guide covers the window from its corner, so the card's
    // coordinates are the window's too.
    const QPoint onCard(g.card()->geometry().center().x(), g.card()->geometry().top() + 8);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onCard);
    g.settle();
    EXPECT_TRUE(g.f.vm->IsShortcutGuideOpen()) << "a press on the card is not outside";
    // (20, 20) lies outside the card, which starts at (360, 140). Press and release are sent apart
    // so that the state between them can be checked.
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    g.settle();
    EXPECT_FALSE(g.f.vm->IsShortcutGuideOpen()) << "the press closes, before any release";
    EXPECT_FALSE(g.window.guide->isVisible());
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
}

TEST(ShortcutGuideView, FollowsTheThemeInLightAndDark)
{
    ShownGuide g;
    // Light is set explicitly, so the first half does not depend on the theme the view model
    // starts with.
    g.f.vm->setIsDarkTheme(false);
    g.f.Register();
    ASSERT_TRUE(g.f.vm->OpenShortcutGuide());
    g.settle();
    BorderBox *card = g.card();
    auto *title = card->findChildren<TextBlock *>().value(0);
    auto *keys = card->findChild<TextBlock *>(QStringLiteral("keys"));
    ASSERT_TRUE(title && keys);

    EXPECT_EQ(card->Background(), AppTheme::Overlay());
    EXPECT_EQ(card->BorderFill(), AppTheme::Border());
    EXPECT_EQ(title->Foreground(), AppTheme::Text());
    // Kept as a copy, since AppTheme::Overlay() returns another colour once the theme changes.
    const QString lightOverlay = AppTheme::Overlay();
    Corvanti::Testing::saveShot(&g.window, QStringLiteral("client-shortcut-guide-light"));
    // 250 below the centre of a card 520 high is about 10 above its lower edge. That is inside the
    // bottom padding of 16, so the pixel shows plain background and no text.
    EXPECT_EQ(g.window.grab().toImage().pixelColor(card->geometry().center() + QPoint(0, 250)), QColor(lightOverlay));

    g.f.vm->setIsDarkTheme(true);
    g.settle();
    EXPECT_TRUE(AppTheme::IsDark());
    // The two themes must differ here, or the comparisons that follow would also pass for a card
    // that had kept its light colours.
    EXPECT_NE(AppTheme::Overlay(), lightOverlay);
    EXPECT_EQ(card->Background(), AppTheme::Overlay());
    EXPECT_EQ(card->BorderFill(), AppTheme::Border());
    EXPECT_EQ(title->Foreground(), AppTheme::Text());
    EXPECT_EQ(keys->Foreground(), AppTheme::Muted());
    Corvanti::Testing::saveShot(&g.window, QStringLiteral("client-shortcut-guide-dark"));
    EXPECT_EQ(g.window.grab().toImage().pixelColor(card->geometry().center() + QPoint(0, 250)),
              QColor(AppTheme::Overlay()));
    // AppTheme is read through static calls, not through this fixture, so the light theme is put
    // back for whatever runs next.
    g.f.vm->setIsDarkTheme(false);
}
