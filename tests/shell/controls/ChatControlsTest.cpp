#include "shell/controls/ChatControls.h"

#include "tests/shell/controls/ControlTestSupport.h"

#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Corvanti::Controls;
using Corvanti::Testing::StyledHost;

namespace {

class WideEntry : public ListBoxItem {
protected:
    void InitializeComponent() override { setFixedSize(150, 48); }
};

// A translucent colour as it shows over another.
QColor over(const QColor &top, const QColor &below)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
                            float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 6;
}

void wheel(QWidget *target, int verticalDelta)
{
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, verticalDelta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(ChatControlsTest, VerticalWheelScrollsTheStripSideways)
{
    StyledHost host({300, 120});
    auto *strip = host.add(new ChatListBox);
    strip->SetItemTemplate([] { return new WideEntry; });
    QList<QObject *> items;
    for (int i = 0; i < 10; ++i)
        items << new Corvanti::ObservableObject(strip);
    strip->SetItemsSource(QVariant::fromValue(items));
    host.show();
    QScrollBar *h = strip->ScrollViewer()->horizontalScrollBar();
    QScrollBar *v = strip->ScrollViewer()->verticalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    h->setValue(h->maximum() / 2);
    const int start = h->value();
    wheel(strip->ScrollViewer()->viewport(), -120);
    const int afterDown = h->value();
    EXPECT_NE(afterDown, start);
    wheel(strip->ScrollViewer()->viewport(), 120);
    EXPECT_EQ(h->value(), start);
    EXPECT_EQ(v->value(), 0);
    EXPECT_EQ(strip->ScrollViewer()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(ChatControlsTest, SplitterKeepsTheHeaderColumnBetween60And200)
{
    StyledHost host({700, 400});
    auto *tabs = host.add(new ChatTabControl);
    for (const char *name : {"one", "two"}) {
        auto *tab = new ChatTabItem;
        tab->SetHeader(QString::fromLatin1(name));
        tabs->AddTab(tab, new QLabel(QString::fromLatin1(name)));
    }
    host.show();
    QSplitter *splitter = tabs->Splitter();
    QWidget *handle = splitter->handle(1);
    for (int dx : {-500, 600, -300, 1000}) {
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(dx, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(dx, 0));
        QApplication::processEvents();
        const int width = tabs->HeaderColumn()->width();
        // Each drag goes past a limit: the column stops exactly there, also below its captions' width.
        EXPECT_EQ(width, dx < 0 ? ChatTabControl::HeaderMinWidth : ChatTabControl::HeaderMaxWidth) << dx;
    }
}

TEST(ChatControlsTest, TabsSelectTheirContentAndKeepTheirFirstAvatarColour)
{
    StyledHost host({700, 400});
    auto *tabs = host.add(new ChatTabControl);
    auto *first = new ChatTabItem;
    first->SetHeader(QStringLiteral("助手"));
    first->SetEllipseFill(QColor("#E6A23C"));
    auto *second = new ChatTabItem;
    second->SetHeader(QStringLiteral("翻译"));
    auto *firstPage = new QLabel(QStringLiteral("first"));
    auto *secondPage = new QLabel(QStringLiteral("second"));
    tabs->AddTab(first, firstPage);
    tabs->AddTab(second, secondPage);
    host.show();
    EXPECT_TRUE(first->IsSelected());
    EXPECT_TRUE(firstPage->isVisible());
    QWidget *avatar = first->findChild<QWidget *>(QStringLiteral("avatar"));
    EXPECT_EQ(Corvanti::Testing::centreOf(avatar), QColor("#E6A23C"));
    first->SetEllipseFill(QColor("#409EFF"));
    first->update();
    EXPECT_EQ(Corvanti::Testing::centreOf(avatar), QColor("#E6A23C"));

    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(tabs->SelectedIndex(), 1);
    EXPECT_TRUE(second->IsSelected());
    EXPECT_FALSE(first->IsSelected());
    EXPECT_TRUE(secondPage->isVisible());
    EXPECT_FALSE(firstPage->isVisible());
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("TextBlock1"))->palette().color(QPalette::WindowText),
              QColor("#fff"));
    EXPECT_EQ(Corvanti::Testing::pixelAt(tabs->HeaderColumn(), {5, 10}), QColor("#11998E"));
    // The selected tab lays its translucent white over the band once, where no caption is.
    const QColor selected =
        Corvanti::Testing::pixelAt(tabs->HeaderColumn(), second->mapTo(tabs->HeaderColumn(), QPoint(second->width() - 4, 4)));
    EXPECT_TRUE(near(selected, over(QColor(255, 255, 255, 0x44), QColor("#11998E")))) << selected.name().toStdString();
    Corvanti::Testing::saveShot(&host.window, QStringLiteral("chat-tabs"));
}

TEST(ChatControlsTest, TabItemTemplateMarksOnlyTheSelectedTab)
{
    StyledHost host({500, 300});
    auto *tabs = host.add(new ChatTabControl);
    auto *a = new TabItemTemplate;
    auto *b = new TabItemTemplate;
    tabs->AddTab(a, new QLabel);
    tabs->AddTab(b, new QLabel);
    host.show();
    auto arrow = [](TabItemTemplate *t) { return t->findChild<QWidget *>(QStringLiteral("selectionArrow")); };
    EXPECT_TRUE(arrow(a)->isVisible());
    EXPECT_FALSE(arrow(b)->isVisible());
    tabs->SetSelectedIndex(1);
    EXPECT_FALSE(arrow(a)->isVisible());
    EXPECT_TRUE(arrow(b)->isVisible());
}
