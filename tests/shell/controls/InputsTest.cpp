#include "shell/controls/Inputs.h"

#include "tests/shell/controls/ControlTestSupport.h"
#include "tests/support/RealWheel.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace Corvanti::Controls;
using Corvanti::Testing::StyledHost;

namespace {

QWidget *placeholder(QWidget *control)
{
    return control->findChild<QWidget *>(QStringLiteral("placeholder"));
}

QColor track(ElSwitch *s)
{
    return Corvanti::Testing::pixelAt(s, {s->width() / 2, 2});
}

} // namespace

TEST(InputsTest, TextBoxShowsItsPlaceholderExactlyWhileEmpty)
{
    StyledHost host;
    auto *box = host.add(new ElTextBox);
    box->SetPlaceholder(QStringLiteral("请输入备注名"));
    SetClasses(box, {QStringLiteral("el-textbox")});
    host.show();
    QWidget *hint = placeholder(box);
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor(192, 196, 204));
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("a"));
    EXPECT_EQ(box->Text(), QStringLiteral("a"));
    EXPECT_FALSE(hint->isVisible());
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_TRUE(hint->isVisible());
    // A click on the placeholder reaches the box beneath it.
    EXPECT_NE(box->childAt(hint->geometry().center()), hint);
}

TEST(InputsTest, TextBoxWithoutAcceptsReturnStaysOnOneLine)
{
    StyledHost host;
    auto *box = host.add(new ElTextBox);
    host.show();
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("ab"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->Text(), QStringLiteral("ab"));
    box->SetAcceptsReturn(true);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->Text(), QStringLiteral("ab\n"));
}

TEST(InputsTest, SelectShowsItsPlaceholderUntilSomethingIsSelected)
{
    StyledHost host;
    auto *select = host.add(new ElSelect);
    select->SetPlaceholder(QStringLiteral("请选择"));
    QSignalSpy changed(select, &ElSelect::SelectionChanged);
    // Filling the list selects nothing: the placeholder stays until the user picks an item.
    select->addItems({QStringLiteral("中文"), QStringLiteral("English")});
    host.show();
    QWidget *hint = placeholder(select);
    EXPECT_EQ(select->currentIndex(), -1);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor(192, 196, 204));
    EXPECT_EQ(changed.count(), 0);
    // The drop-down draws no placeholder text of its own under ours: without ours, each row of the
    // text area is one colour.
    hint->hide();
    const QImage bare = select->grab().toImage();
    hint->show();
    int textPixels = 0;
    for (int y = 3; y < bare.height() - 3; ++y)
        for (int x = 12; x < bare.width() - 30; ++x)
            textPixels += bare.pixel(x, y) != bare.pixel(12, y);
    EXPECT_EQ(textPixels, 0);
    select->setCurrentIndex(1);
    EXPECT_FALSE(hint->isVisible());
    select->setCurrentIndex(-1);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(changed.count(), 2);
}

TEST(InputsTest, EditableSelectShowsItsPlaceholderUntilTextIsTyped)
{
    StyledHost host;
    auto *select = host.add(new ElSelect);
    select->SetPlaceholder(QStringLiteral("请输入"));
    select->setEditable(true);
    select->addItems({QStringLiteral("中文"), QStringLiteral("English")});
    host.show();
    QWidget *hint = placeholder(select);
    EXPECT_TRUE(select->lineEdit()->text().isEmpty());
    EXPECT_TRUE(hint->isVisible());
    QTest::keyClicks(select->lineEdit(), QStringLiteral("En"));
    EXPECT_FALSE(hint->isVisible());
    select->lineEdit()->clear();
    EXPECT_TRUE(hint->isVisible());
}

TEST(InputsTest, EditableSelectFilledBeforeItIsShownKeepsItsFirstItem)
{
    StyledHost host;
    // Built before it is placed, as views build their children; a fixed size asks no size hint,
    // which would have polished it.
    auto *panel = new QWidget;
    auto *select = new ElSelect(panel);
    select->setFixedSize(90, 30);
    select->setEditable(true);
    // Without a placeholder the first item is selected while the template does not stand yet.
    select->addItems({QStringLiteral("正式"), QStringLiteral("流利")});
    EXPECT_FALSE(select->IsTemplateApplied());
    host.add(panel);
    host.show();
    EXPECT_EQ(select->currentText(), QStringLiteral("正式"));
    EXPECT_FALSE(placeholder(select)->isVisible());
    select->lineEdit()->clear();
    EXPECT_TRUE(placeholder(select)->isVisible());
}

TEST(InputsTest, SelectDropDownIsAtMost300High)
{
    StyledHost host;
    auto *select = host.add(new ElSelect);
    for (int i = 0; i < 60; ++i)
        select->addItem(QString::number(i));
    select->setMaxVisibleItems(60);
    host.show();
    select->showPopup();
    QApplication::processEvents();
    QWidget *popup = select->view()->window();
    EXPECT_LE(popup->height(), ElSelect::DropDownMaxHeight);
    EXPECT_GE(popup->width(), select->width());
    select->hidePopup();
}

// The list under a drop-down is as wide as the control and at most 500, whatever the control's width.
TEST(InputsTest, SelectDropDownIsAsWideAsTheControlAndAtMost500)
{
    struct Case {
        int control, expected;
    };
    for (const Case &c : {Case{200, 200}, Case{500, 500}, Case{700, 500}}) {
        SCOPED_TRACE(c.control);
        StyledHost host;
        auto *select = host.add(new ElSelect);
        select->addItems({QStringLiteral("HTTP"), QStringLiteral("HTTPS")});
        select->setFixedWidth(c.control);
        host.show();
        select->showPopup();
        QApplication::processEvents();
        QWidget *popup = select->view()->window();
        EXPECT_GE(popup->width(), c.expected);
        EXPECT_LE(popup->width(), ElSelect::DropDownMaxWidth);
        select->hidePopup();
    }
}

TEST(InputsTest, SwitchCreatedCheckedShowsTheKnobAtTheRightWithoutAnimation)
{
    StyledHost host;
    auto *s = host.add(new ElSwitch);
    s->setChecked(true);
    host.show();
    QWidget *knob = s->findChild<QWidget *>(QStringLiteral("switchCore"));
    ASSERT_TRUE(knob);
    EXPECT_FALSE(s->IsAnimating());
    EXPECT_EQ(knob->x(), s->width() - knob->width() - ElSwitch::KnobMargin);
    EXPECT_EQ(s->KnobRightMargin(), std::optional<double>(2));
    EXPECT_EQ(track(s), QColor(64, 158, 255));
}

TEST(InputsTest, UncheckingSlidesTheKnobLeftAndFadesTheTrack)
{
    StyledHost host;
    auto *s = host.add(new ElSwitch);
    s->setChecked(true);
    QSignalSpy unchecked(s, &ElSwitch::Unchecked);
    host.show();
    QWidget *knob = s->findChild<QWidget *>(QStringLiteral("switchCore"));
    QElapsedTimer clock;
    clock.start();
    s->setChecked(false);
    EXPECT_EQ(unchecked.count(), 1);
    EXPECT_TRUE(s->IsAnimating());
    QTest::qWait(100);
    EXPECT_GT(knob->x(), ElSwitch::KnobMargin); // still on its way
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s->IsAnimating(); }, 1000));
    EXPECT_GE(clock.elapsed(), 150); // about 200 ms (a timer tick of slack), not a jump
    EXPECT_EQ(knob->x(), ElSwitch::KnobMargin);
    EXPECT_EQ(track(s), QColor(220, 223, 230));

    // And back, to the caller's fill.
    s->SetOnFill(QColor("#11998E"));
    s->setChecked(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s->IsAnimating(); }, 1000));
    EXPECT_EQ(knob->x(), s->width() - knob->width() - ElSwitch::KnobMargin);
    EXPECT_EQ(track(s), QColor("#11998E"));
}

TEST(InputsTest, CheckingBeforeInitialisationRaisesCheckedOnly)
{
    ElSwitch s;
    QSignalSpy checked(&s, &ElSwitch::Checked);
    QSignalSpy unchecked(&s, &ElSwitch::Unchecked);
    s.setChecked(true);
    EXPECT_EQ(checked.count(), 1);
    EXPECT_EQ(unchecked.count(), 0);
    EXPECT_FALSE(s.IsTemplateApplied());
    EXPECT_FALSE(s.IsAnimating());
    s.setChecked(false);
    EXPECT_EQ(unchecked.count(), 1);
    EXPECT_FALSE(s.IsAnimating());
}

namespace {
// A box whose paste the test makes directly.
class PastingBox : public ElTextBox {
public:
    using ElTextBox::insertFromMimeData;
};
} // namespace

TEST(InputsTest, ALongTextWithoutSpacesIsLaidOutInTimeProportionalToItsLength)
{
    // Breaking lines at word boundaries costs the square of a word's length: a 300 000-character
    // word took about 16 s, a million 3 minutes. A word that long is wrapped anywhere instead.
    StyledHost host;
    auto *box = host.add(new PastingBox);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setFixedSize(268, 114);
    host.show();
    const QTextOption::WrapMode atWords = box->wordWrapMode();
    box->SetText(QStringLiteral("a few words wrap at their boundaries"));
    EXPECT_EQ(box->wordWrapMode(), atWords);

    QElapsedTimer elapsed;
    elapsed.start();
    box->SetText(QString(300000, QLatin1Char('x')));
    box->repaint();
    QCoreApplication::processEvents();
    EXPECT_LT(elapsed.elapsed(), 8000);
    EXPECT_EQ(box->wordWrapMode(), QTextOption::WrapAnywhere);
    EXPECT_GT(box->document()->documentLayout()->documentSize().height(), 1000); // laid out, wrapped

    // Pasted the same way; an empty box wraps at words again.
    elapsed.restart();
    box->SetText(QString());
    EXPECT_EQ(box->wordWrapMode(), atWords);
    EXPECT_LT(elapsed.elapsed(), 8000);
    QMimeData pasted;
    pasted.setText(QString(300000, QLatin1Char('y')));
    elapsed.restart();
    box->insertFromMimeData(&pasted);
    box->repaint();
    QCoreApplication::processEvents();
    EXPECT_LT(elapsed.elapsed(), 8000);
    EXPECT_EQ(box->Text().size(), 300000);
    EXPECT_EQ(box->wordWrapMode(), QTextOption::WrapAnywhere);
}

// A drop-down (editable or not) or a spin box at the top of a panel taller than its window: the
// wheel over it scrolls the panel while it has not the focus, and changes its value once it has.
TEST(InputsTest, AValueControlTakesTheWheelOnlyWithTheFocus)
{
    const auto select = [](bool editable) {
        return [editable]() -> std::pair<QWidget *, std::function<QString()>> {
            auto *box = new ElSelect;
            box->setEditable(editable);
            box->addItems({QStringLiteral("Facebook"), QStringLiteral("Youtube"), QStringLiteral("TikTok")});
            return {box, [box] { return box->currentText(); }};
        };
    };
    const std::pair<const char *, std::function<std::pair<QWidget *, std::function<QString()>>()>> cases[] = {
        {"drop-down", select(false)},
        {"editable drop-down", select(true)},
        {"spin box",
         []() -> std::pair<QWidget *, std::function<QString()>> {
             auto *box = new QSpinBox;
             box->setRange(0, 100);
             box->setValue(50);
             return {box, [box] { return QString::number(box->value()); }};
         }},
    };
    for (const auto &[name, make] : cases) {
        SCOPED_TRACE(name);
        StyledHost host({300, 200});
        host.window.move(100, 100);
        auto *scroll = host.add(new QScrollArea);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        const auto [control, value] = make();
        column->addSpacing(100);
        column->addWidget(control);
        column->addSpacing(800);
        scroll->setWidget(content);
        scroll->setWidgetResizable(true);
        host.show();
        // Clicked into, as a window manager would make it, the window is the active one.
        host.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
        const QString before = value();
        QScrollBar *bar = scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        const QPoint over = control->mapToGlobal(control->rect().center());

        ASSERT_TRUE(Corvanti::Testing::realWheel(over, 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 5000));
        QTest::qWait(100);
        EXPECT_EQ(value(), before);
        EXPECT_FALSE(control->hasFocus());

        // Clicked (a drop-down's list closed again with Escape), it has the focus and the wheel.
        const int scrolled = bar->value();
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(20, control->height() / 2));
        if (auto *list = qobject_cast<QComboBox *>(control); list && list->view()->isVisible())
            QTest::keyClick(list->view(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }, 5000));
        ASSERT_TRUE(Corvanti::Testing::realWheel(control->mapToGlobal(control->rect().center()), 1));
        EXPECT_TRUE(QTest::qWaitFor([&] { return value() != before; }, 5000));
        EXPECT_EQ(bar->value(), scrolled);
    }
}
