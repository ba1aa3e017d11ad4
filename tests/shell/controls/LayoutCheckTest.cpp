// The layout check itself, on small shown windows: it reports a text cut at its upper or lower edge
// (by its own rectangle or by the card that holds it), a command-line option split over two lines
// at a hyphen and a text cut as the window draws it, and passes the same texts shown whole.
#include "tests/shell/controls/LayoutCheck.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Corvanti::Testing::LayoutFaults;

namespace {

QFont tenPixels()
{
    QFont f;
    f.setPixelSize(10);
    return f;
}

QStringList faultsOf(QWidget &window)
{
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    return LayoutFaults(&window);
}

} // namespace

TEST(LayoutCheckTest, ATextCutAtItsUpperOrLowerEdgeIsReported)
{
    struct Case {
        const char *name;
        Qt::Alignment align;
        int height;      // the label's; 0 is its font's line
        int cardHeight;  // the card that holds it; 0 is as tall as the label
        const char *expected; // in the fault, or empty for none
    };
    const Case cases[] = {
        {"fits its line", Qt::AlignTop, 0, 0, ""},
        {"ten high, top-aligned", Qt::AlignTop, 10, 0, "lower edge"},
        {"ten high, bottom-aligned", Qt::AlignBottom, 7, 0, "upper edge"},
        {"whole label, the card shows only its upper part", Qt::AlignTop, 0, 8, "lower edge"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(200, 60);
        auto *card = new QWidget(&window);
        card->move(10, 10);
        auto *label = new QLabel(QStringLiteral("Shop account gq"), card);
        label->setFont(tenPixels());
        label->setAlignment(c.align | Qt::AlignLeft);
        const int height = c.height ? c.height : label->sizeHint().height();
        label->setGeometry(0, 0, 150, height);
        card->resize(150, c.cardHeight ? c.cardHeight : height);
        const QStringList faults = faultsOf(window);
        const QStringList cut = faults.filter(QStringLiteral("text cut at its"));
        if (*c.expected) {
            ASSERT_EQ(cut.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(cut.first().contains(QString::fromLatin1(c.expected))) << cut.first().toStdString();
        } else {
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST(LayoutCheckTest, AnOptionSplitAtAHyphenIsReportedAndAWordWithAHyphenIsNot)
{
    struct Case {
        const char *name;
        QString text;
        QString upTo; // the label is just wide enough for this much on its first line
        QString shown; // what the label says it draws, when not its text
        bool reported;
    };
    const QString option = QStringLiteral("也可加 --start-in-tray。");
    const Case cases[] = {
        {"option split", option, QStringLiteral("也可加 --start-in-"), QString(), true},
        {"option split after its dashes", option, QStringLiteral("也可加 --"), QString(), true},
        {"option drawn with word joiners", option, QStringLiteral("也可加 --start-in-"),
         QStringLiteral("也可加 -\u2060-\u2060start-\u2060in-\u2060tray。"), false},
        {"word with a hyphen", QStringLiteral("by e-mail today"), QStringLiteral("by e-"), QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 100);
        auto *label = new QLabel(c.text, &window);
        label->setWordWrap(true);
        if (!c.shown.isEmpty())
            label->setProperty("ShownText", c.shown);
        const int width = label->fontMetrics().horizontalAdvance(c.upTo) + 2;
        label->setGeometry(0, 0, width, label->heightForWidth(width) + 40);
        const QStringList split = faultsOf(window).filter(QStringLiteral("split at a hyphen"));
        EXPECT_EQ(!split.isEmpty(), c.reported) << split.join(QLatin1Char('\n')).toStdString();
    }
}

// What is drawn, read from a grab: a drop-down whose style draws its text past the end of the field
// it measured, a choice scrolled off the start of a text box, a text covered in part by a control laid
// over it and a title whose foot its fixed height cuts are reported; the same texts shown whole, a
// text a centre covers wholly and one scrolled partly out of view are not.
TEST(LayoutCheckTest, ATextIsReadFromWhatTheWindowDraws)
{
    struct Case {
        const char *name;
        std::function<void(QWidget &)> build;
        const char *expected; // in a fault, or empty for none
    };
    const QString route = QStringLiteral("Local route(163ms)");
    const auto dropDown = [route](int width) {
        return [route, width](QWidget &window) {
            auto *box = new QComboBox(&window);
            box->setStyleSheet(QStringLiteral("border: 1px solid #DCDFE6; border-radius: 4px;"));
            box->addItem(route);
            box->setGeometry(10, 10, width, 20);
        };
    };
    const auto typedInto = [](int width) {
        return [width](QWidget &window) {
            auto *box = new QComboBox(&window);
            box->setEditable(true);
            box->addItem(QStringLiteral("Chinese (Traditional)"));
            box->setGeometry(10, 10, width, 26);
        };
    };
    const auto covered = [](bool over) {
        return [over](QWidget &window) {
            auto *label = new QLabel(QStringLiteral("Translation settings"), &window);
            label->setGeometry(10, 10, 200, 24);
            auto *row = new QWidget(&window);
            row->setAutoFillBackground(true);
            row->setGeometry(10, over ? 22 : 40, 200, 30);
        };
    };
    const auto title = [](bool fixed) {
        return [fixed](QWidget &window) {
            auto *label = new QLabel(QStringLiteral("Translation settings"), &window);
            QFont big = label->font();
            big.setPixelSize(18);
            label->setFont(big);
            label->setWordWrap(true);
            const int width = label->fontMetrics().horizontalAdvance(QStringLiteral("Translation")) + 4;
            label->setGeometry(10, 10, width, fixed ? label->fontMetrics().height() * 2 - 4 : label->heightForWidth(width));
        };
    };
    const Case cases[] = {
        {"drop-down, its field measured to hold the text", dropDown(140), "as drawn"},
        {"drop-down wide enough as drawn", dropDown(220), ""},
        {"choice wider than the text box it is typed into", typedInto(90), "as drawn"},
        {"choice in a text box wide enough", typedInto(260), ""},
        {"text under a control laid over its lower half", covered(true), "as drawn"},
        {"text above that control", covered(false), ""},
        {"wrapped title in a fixed height of less than its lines", title(true), "cut"},
        {"wrapped title as high as its lines", title(false), ""},
        {"text a centre covers wholly",
         [](QWidget &window) {
             new QLabel(QStringLiteral("Announcements"), &window);
             auto *centre = new QWidget(&window);
             centre->setAutoFillBackground(true);
             centre->setGeometry(0, 0, 300, 120);
         },
         ""},
        {"text scrolled partly out of view",
         [](QWidget &window) {
             auto *scroll = new QScrollArea(&window);
             scroll->setGeometry(0, 0, 300, 60);
             auto *content = new QWidget;
             content->resize(280, 300);
             auto *label = new QLabel(QStringLiteral("Messages go at random times"), content);
             label->move(10, 52);
             scroll->setWidget(content);
         },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 120);
        c.build(window);
        const QStringList faults = faultsOf(window);
        if (*c.expected)
            EXPECT_FALSE(faults.filter(QString::fromLatin1(c.expected)).isEmpty())
                << "not reported: " << faults.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

// A tab's caption is cut where the tab is narrower than its text (a width a sheet fixes); the tab
// the style sizes to its caption, in the CJK face a Chinese desktop draws with, is whole.
TEST(LayoutCheckTest, ATabCaptionCutByAFixedTabWidthIsReported)
{
    struct Case {
        const char *name;
        QString sheet;
        bool reported;
    };
    const Case cases[] = {
        {"sized by the style", QString(), false},
        {"a sheet's width wider than the caption", QStringLiteral("QTabBar::tab { width: 120px; }"), false},
        {"a sheet's width narrower than the caption", QStringLiteral("QTabBar::tab { width: 40px; }"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 200);
        QFont chinese = window.font();
        chinese.setFamilies({QStringLiteral("Noto Sans CJK SC")});
        chinese.setPixelSize(14);
        window.setFont(chinese);
        auto *tabs = new QTabWidget(&window);
        tabs->setGeometry(0, 0, 400, 200);
        tabs->setStyleSheet(c.sheet);
        tabs->addTab(new QWidget, QStringLiteral("子账户"));
        tabs->addTab(new QWidget, QStringLiteral("快捷回复"));
        const QStringList faults = faultsOf(window).filter(QStringLiteral("tab text cut"));
        EXPECT_EQ(faults.filter(QStringLiteral("快捷回复")).size(), c.reported ? 1 : 0)
            << faults.join(QLatin1Char('\n')).toStdString();
        if (!c.reported)
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

// A heading placed by hand in a section whose rows sit in their own widget: over the first row's
// label it is reported (the row's label under it, not the rows' widget), laid out above them it is not.
TEST(LayoutCheckTest, AHeadingOverTheRowsOfItsSectionIsReported)
{
    for (const bool laidAbove : {false, true}) {
        SCOPED_TRACE(laidAbove ? "laid out above the rows" : "placed over the rows");
        QWidget window;
        window.resize(240, 120);
        auto *stack = new QVBoxLayout(&window);
        stack->setContentsMargins(0, 6, 0, 0);
        auto *heading = new QLabel(QStringLiteral("Basic information"), &window);
        if (laidAbove)
            stack->addWidget(heading);
        else
            heading->move(0, 6);
        auto *rows = new QWidget(&window);
        auto *form = new QVBoxLayout(rows);
        form->setContentsMargins(0, 0, 0, 0);
        form->addWidget(new QLabel(QStringLiteral("Remark name"), rows));
        form->addWidget(new QLabel(QStringLiteral("Gender"), rows));
        stack->addWidget(rows);
        stack->addStretch();
        const QStringList faults = faultsOf(window);
        const QStringList over = faults.filter(QStringLiteral("text over a control"));
        if (laidAbove) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(over.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(over.first().contains(QLatin1String("Remark name"))) << over.first().toStdString();
        }
    }
}

// What the widgets draw, read from their pixels: each fault of the table is reported, and its
// whole counterpart is not.
// A button that draws its caption itself, centred in it or at its left end.
class OwnDrawnButton : public QAbstractButton {
public:
    OwnDrawnButton(Qt::Alignment align, QWidget *parent) : QAbstractButton(parent), m_align(align) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(QStringLiteral("#DDE3FF")));
        painter.setPen(Qt::black);
        const QRect at = m_align & Qt::AlignLeft ? QRect(0, 0, 30, 24) : rect();
        painter.drawText(at, int(m_align | Qt::AlignVCenter), text());
    }

private:
    Qt::Alignment m_align;
};

TEST(LayoutCheckTest, WhatIsDrawnCutCoveredOrInPiecesIsReported)
{
    struct Case {
        const char *name;
        std::function<void(QWidget &)> build;
        const char *expected; // in a fault, or empty for none of the drawn ones
    };
    const auto label = [](QWidget &in, const QString &text, QRect at) {
        auto *l = new QLabel(text, &in);
        l->setGeometry(at);
        return l;
    };
    const auto tile = [](QWidget &in, const QString &text, int width) {
        auto *l = new QLabel(text, &in);
        QFont chinese = l->font();
        chinese.setFamilies({QStringLiteral("Noto Sans CJK SC")});
        chinese.setPixelSize(14);
        l->setFont(chinese);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(10, 10, width, 40);
    };
    const auto pill = [](QWidget &in, QRect at, bool padded = true) {
        auto *l = new QLabel(QStringLiteral("En línea"), &in);
        l->setObjectName(QStringLiteral("pill"));
        l->setStyleSheet(padded ? QStringLiteral("#pill { background: #67C23A; border-radius: 6px; padding: 0 4px; }")
                                : QStringLiteral("#pill { background: #67C23A; }"));
        l->setGeometry(at.x(), at.y(), l->sizeHint().width(), at.height());
        return l;
    };
    const auto badge = [](QWidget &in, QRect at) {
        auto *b = new QFrame(&in);
        b->setObjectName(QStringLiteral("badge"));
        b->setStyleSheet(QStringLiteral("#badge { background: #F56C6C; border-radius: 9px; }"));
        b->setGeometry(at);
        // Its count, as the entries' badges hold it.
        auto *count = new QLabel(QStringLiteral("3"), b);
        count->setAlignment(Qt::AlignCenter);
        count->setGeometry(0, 0, 16, at.height());
        return b;
    };
    const auto box = [](QWidget &in, QRect at, bool framed) {
        auto *b = new QFrame(&in);
        b->setObjectName(QStringLiteral("box"));
        b->setStyleSheet(framed ? QStringLiteral("#box { background: #EFEFEF; border: 1px solid #303030; }")
                                : QStringLiteral("#box { background: #EFEFEF; }"));
        b->setGeometry(at);
        b->lower();
    };
    // A caption whose glyphs run to its top edge, in a column scrolled by `by`, a button above it.
    const auto scrolled = [](QWidget &in, int by) {
        auto *button = new QPushButton(QStringLiteral("Create"), &in);
        button->setGeometry(10, 10, 60, 30);
        auto *column = new QScrollArea(&in);
        column->setFrameShape(QFrame::NoFrame);
        column->setGeometry(10, 40, 150, 60);
        column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        content->setFixedSize(130, 200);
        auto *caption = new QLabel(QStringLiteral("HHHH"), content);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        caption->setGeometry(4, 0, 60, caption->fontMetrics().height() - 4);
        column->setWidget(content);
        column->verticalScrollBar()->setValue(by);
    };
    const auto own = [](QWidget &in, Qt::Alignment align, int width) {
        auto *b = new OwnDrawnButton(align, &in);
        b->setText(QStringLiteral("Crear"));
        b->setGeometry(40, 10, width, 24);
    };
    const auto pieces = [](QWidget &in, int width, bool wraps) {
        in.setFixedWidth(width);
        auto *row = new QHBoxLayout(&in);
        for (const QString &part : {QStringLiteral("No hay:"), QStringLiteral("Emma Clark"),
                                    QStringLiteral("Traducción personalizada")}) {
            auto *l = new QLabel(part, &in);
            l->setWordWrap(wraps);
            row->addWidget(l);
        }
        row->addStretch();
    };
    const auto table = [](QWidget &in, bool wraps) {
        auto *grid = new QTableWidget(1, 2, &in);
        grid->setGeometry(0, 0, 300, 120);
        grid->setWordWrap(wraps);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Hello, I found your shop online and have a question.")));
        grid->setItem(0, 1, new QTableWidgetItem(QStringLiteral("WhatsApp")));
        grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().lineSpacing() * 3 / 2);
        grid->setRowHeight(0, grid->fontMetrics().lineSpacing() * 3 / 2);
    };
    const Case cases[] = {
        // A group's name in its round tile, in the CJK face of a Chinese desktop.
        {"a word wider than its centred box", [&](QWidget &w) { tile(w, QStringLiteral("Empty1"), 40); },
         "text drawn past its"},
        {"the word in a box that holds it", [&](QWidget &w) { tile(w, QStringLiteral("Empty1"), 80); }, ""},
        {"a text cut at its box's end", [&](QWidget &w) {
             label(w, QStringLiteral("Activar traducción con IA"), {10, 10, 90, 24});
         }, "text drawn past its right edge"},
        {"a badge over the pill's start", [&](QWidget &w) {
             pill(w, {40, 10, 0, 14});
             badge(w, {28, 6, 18, 18});
         }, "text partly covered"},
        {"a badge against a pill whose text runs to its edges", [&](QWidget &w) {
             pill(w, {40, 10, 0, 14}, false);
             badge(w, {22, 6, 18, 18});
         }, "text touching"},
        {"a badge beside the pill", [&](QWidget &w) {
             pill(w, {40, 10, 0, 14});
             badge(w, {20, 6, 18, 18});
         }, ""},
        // A placeholder on its filter box: it stands on the box's ground, but a frame line of
        // the box that it runs into is touched.
        {"a text on a box's ground", [&](QWidget &w) {
             box(w, {30, 8, 90, 18}, false);
             pill(w, {40, 10, 0, 14}, false);
         }, ""},
        {"a text run into the frame of the box it lies on", [&](QWidget &w) {
             box(w, {39, 8, 90, 18}, true);
             pill(w, {40, 10, 0, 14}, false);
         }, "text touching"},
        // A button that draws its caption itself: centred as a push button, or at a fixed place.
        {"a caption cut by a button of its own drawing", [&](QWidget &w) { own(w, Qt::AlignCenter, 10); },
         "text drawn past its"},
        {"a whole caption of a button of its own drawing", [&](QWidget &w) { own(w, Qt::AlignCenter, 40); }, ""},
        {"a caption at a fixed place of a button of its own drawing", [&](QWidget &w) { own(w, Qt::AlignLeft, 60); },
         ""},
        {"a badge half past its holder's edge", [&](QWidget &w) {
             auto *holder = new QWidget(&w);
             holder->setGeometry(10, 10, 58, 58);
             badge(*holder, {44, 10, 20, 18});
         }, "drawing cut off"},
        {"a badge inside its holder", [&](QWidget &w) {
             auto *holder = new QWidget(&w);
             holder->setGeometry(10, 10, 58, 58);
             badge(*holder, {37, 10, 20, 18});
         }, ""},
        {"the pieces of a line, each wrapping", [&](QWidget &w) { pieces(w, 190, true); }, "a line in pieces"},
        {"the pieces of a line on one line", [&](QWidget &w) { pieces(w, 500, false); }, ""},
        {"a cell's wrapped lines past its row", [&](QWidget &w) { table(w, true); }, "cell text wraps past its row"},
        {"a cell on one line, elided", [&](QWidget &w) { table(w, false); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setMinimumSize(320, 140);
        c.build(window);
        const QStringList faults = faultsOf(window);
        QStringList drawn;
        for (const QString &f : faults)
            if (f.startsWith(QLatin1String("text drawn past")) || f.startsWith(QLatin1String("text partly")) || f.startsWith(QLatin1String("text touching")) ||
                f.startsWith(QLatin1String("drawing cut")) || f.startsWith(QLatin1String("a line in pieces")) ||
                f.startsWith(QLatin1String("cell text")))
                drawn << f;
        if (*c.expected)
            EXPECT_EQ(drawn.filter(QString::fromUtf8(c.expected)).size(), 1) << "all: " << faults.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_TRUE(drawn.isEmpty()) << drawn.join(QLatin1Char('\n')).toStdString();
    }
    // A tab's caption scrolled partly out of its column, under a button above the column: its
    // top edge is not seen and touches nothing; at the column's top it runs against the button.
    for (const int by : {0, 6}) {
        SCOPED_TRACE(by);
        QWidget window;
        window.setMinimumSize(320, 140);
        scrolled(window, by);
        const QStringList faults = faultsOf(window);
        EXPECT_EQ(faults.filter(QStringLiteral("text touching")).size(), by ? 0 : 1)
            << faults.join(QLatin1Char('\n')).toStdString();
    }
}
