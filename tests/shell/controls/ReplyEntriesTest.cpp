/*
 * Drives the list templates of reply entries through real clicks and text edits and checks what
 * reaches the view models behind them. The small observable classes below serve as the items;
 * `listOf` puts them into a styled host window through a `ListBox` whose template builds one entry
 * widget per item. Edits in an entry are expected back on its item, while button clicks go by
 * method name either to a `CommandRecorder` set as the list's command context or to the list's
 * data context. Later tests measure drawn pixels and heights, so they let pending events run
 * before reading them.
 */
#include "shell/controls/ReplyEntries.h"

#include "shell/controls/Buttons.h"
#include "shell/controls/Inputs.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/shell/controls/ControlTestSupport.h"
#include "tests/shell/controls/LayoutCheck.h"

#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Corvanti::Controls;
using Corvanti::ObservableObject;
using Corvanti::Testing::CommandRecorder;
using Corvanti::Testing::Drawn;
using Corvanti::Testing::DrawnColours;
using Corvanti::Testing::MainWindowSheetsHost;
using Corvanti::Testing::StyledHost;

namespace {

// One keyword of a rule, the item behind an `AutoReplyListBoxItemInfoTemplate` entry. The
// Q_PROPERTY lines make its fields reachable by name through the meta-object system. Only the
// index is set at construction, so a test starts with no text and no match mode chosen by itself.
class Keyword : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(int Index READ Index WRITE setIndex)
    Q_PROPERTY(QString KeyWord READ KeyWord WRITE setKeyWord)
    Q_PROPERTY(bool AllEquals READ AllEquals WRITE setAllEquals)
    CORVANTI_OBSERVABLE(int, Index)
    CORVANTI_OBSERVABLE(QString, KeyWord)
    CORVANTI_OBSERVABLE(bool, AllEquals)
public:
    Keyword(int index, QObject *parent) : ObservableObject(parent) { setIndex(index); }
};

// The item behind an `AutoReplyListBoxItemTemplate` entry. `Datas` holds the rule's keywords as
// plain `QObject` pointers, the same list type that `listOf` hands to a list, and the entry shows
// them in a nested list of its own.
class Rule : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(int Index READ Index WRITE setIndex)
    Q_PROPERTY(QString Notes READ Notes WRITE setNotes)
    Q_PROPERTY(bool UseGroup READ UseGroup WRITE setUseGroup)
    Q_PROPERTY(QList<QObject *> Datas READ Datas WRITE setDatas)
    CORVANTI_OBSERVABLE(int, Index)
    CORVANTI_OBSERVABLE(QString, Notes)
    CORVANTI_OBSERVABLE(bool, UseGroup)
    CORVANTI_OBSERVABLE(QList<QObject *>, Datas)
public:
    using ObservableObject::ObservableObject;
};

// The item behind a `ListBoxItemTemplate` entry. `Name`, `Label` and `Content` are shown as
// separate texts, and the tests find each one by its own object name.
class QuickReply : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(QString Label READ Label WRITE setLabel)
    Q_PROPERTY(QString Content READ Content WRITE setContent)
    CORVANTI_OBSERVABLE(QString, Name)
    CORVANTI_OBSERVABLE(QString, Label)
    CORVANTI_OBSERVABLE(QString, Content)
public:
    using ObservableObject::ObservableObject;
};

// The item behind a `ListBoxItemFanRemark` entry. The spelling of `Remake` and `createdAt` is part
// of the contract: properties are looked up by exact, case-sensitive name, so renaming one here
// would cut it off from code that asks for it by that name.
class Remark : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Remake READ Remake WRITE setRemake)
    Q_PROPERTY(QString createdAt READ createdAt WRITE setcreatedAt)
    CORVANTI_OBSERVABLE(QString, Remake)
    CORVANTI_OBSERVABLE(QString, createdAt)
public:
    using ObservableObject::ObservableObject;
};

// The remark panel's view model: the data context of the remark list.
class RemarkPanel : public ObservableObject {
    Q_OBJECT
public:
    // Q_INVOKABLE lets the click find this method by name. The sender is the control that was
    // clicked, and its data context is the item of the entry it sits in, so the recorded object
    // tells which remark was meant. The second argument is accepted but not used.
    Q_INVOKABLE void DeleteItem(QObject *sender, QVariant) { deleted << DataContextOf(sender); }
    QList<ObservableObject *> deleted;
};

// Adds a list to the host, fills it and shows the window. `Entry` appears only inside the template
// lambda and cannot be deduced, so callers must name it, as in `listOf<ListBoxItemTemplate>(...)`.
// The item type and the entry type are not checked against each other by the compiler.
template <typename Entry>
ListBox *listOf(StyledHost &host, QList<ObservableObject *> items, QObject *commands)
{
    auto *list = host.add(new ListBox);
    SetCommandContext(list, commands);
    list->SetItemTemplate([] { return new Entry; });
    // The pointers are copied into a `QList<QObject *>` because a QVariant remembers the exact
    // list type: a `QList<ObservableObject *>` would be stored as a different type and could not
    // be read back as this one.
    QList<QObject *> objects(items.begin(), items.end());
    list->SetItemsSource(QVariant::fromValue(objects));
    host.show();
    return list;
}

// Looks a match mode up by object name within one entry, so equal names in other entries do not
// interfere. The result is null if the entry has no such button, and the callers use it without a
// check.
QRadioButton *radio(QWidget *entry, const char *name)
{
    return entry->findChild<QRadioButton *>(QString::fromLatin1(name));
}

} // namespace

// Covers one rule entry in both directions: the index shows in the title, edits and the switch
// write back to the rule, and three buttons at two levels of nesting each send their own command.
TEST(ReplyEntriesTest, RuleSetShowsItsNumberAndEditsItsFields)
{
    StyledHost host({420, 600});
    CommandRecorder commands;
    auto *rule = new Rule(&commands);
    rule->setIndex(3);
    // One keyword is enough to give the nested list a single entry, whose delete button is clicked
    // below.
    rule->setDatas({new Keyword(30001, rule)});
    ListBox *list = listOf<AutoReplyListBoxItemTemplate>(host, {rule}, &commands);
    ListBoxItem *entry = list->Entries()[0];
    EXPECT_EQ(entry->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("回复3"));
    auto *notes = entry->findChild<ElTextBox *>(QStringLiteral("notes"));
    notes->SetText(QStringLiteral("您好"));
    EXPECT_EQ(rule->Notes(), QStringLiteral("您好"));
    entry->findChild<ElSwitch *>(QStringLiteral("useGroup"))->setChecked(true);
    EXPECT_TRUE(rule->UseGroup());
    auto *keywords = entry->findChild<ListBox *>(QStringLiteral("keywords"));
    EXPECT_EQ(keywords->Entries().size(), 1);

    // The order of these three clicks fixes the expected call list: the add button sends
    // `OnItemClick`, the header's button `Delete`, and the button in the nested keyword entry
    // `DeleteItem`.
    QTest::mouseClick(entry->findChild<ElButton *>(QStringLiteral("addButton")), Qt::LeftButton);
    // This button is found by type inside the header, not by name, so a second `ElButton` placed
    // in the header could change which one is clicked.
    QTest::mouseClick(entry->findChild<QWidget *>(QStringLiteral("header"))->findChild<ElButton *>(), Qt::LeftButton);
    QTest::mouseClick(keywords->Entries()[0]->findChild<ElButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    EXPECT_EQ(commands.calls, (QStringList{"OnItemClick", "Delete", "DeleteItem"}));
    EXPECT_EQ(commands.contexts.value(0), rule);
    // The third command must carry the keyword, not the rule around it: the context comes from the
    // innermost entry. `value()` gives null instead of reading past the end when a click recorded
    // nothing.
    EXPECT_EQ(commands.contexts.value(2), rule->Datas()[0]);
    Corvanti::Testing::saveShot(&host.window, QStringLiteral("auto-reply"));
}

// Two keywords sit in one list so that a radio group reaching across entries would show: choosing
// a mode in the first would then uncheck a button in the second.
TEST(ReplyEntriesTest, MatchModesOfAKeywordFormOneGroupApartFromOtherKeywords)
{
    StyledHost host({420, 600});
    CommandRecorder commands;
    auto *first = new Keyword(10001, &commands);
    auto *second = new Keyword(10002, &commands);
    ListBox *list = listOf<AutoReplyListBoxItemInfoTemplate>(host, {first, second}, &commands);
    QWidget *a = list->Entries()[0], *b = list->Entries()[1];
    // With no mode set on either keyword, each entry must start on `fuzzy`, the button that stands
    // for `AllEquals` being false.
    for (QWidget *e : {a, b}) {
        EXPECT_TRUE(radio(e, "fuzzy")->isChecked());
        EXPECT_FALSE(radio(e, "allEquals")->isChecked());
    }
    QTest::mouseClick(radio(a, "allEquals"), Qt::LeftButton);
    EXPECT_TRUE(first->AllEquals());
    EXPECT_FALSE(radio(a, "fuzzy")->isChecked());
    EXPECT_TRUE(radio(b, "fuzzy")->isChecked());
    EXPECT_FALSE(second->AllEquals());
    // Going back matters as well: checking `fuzzy` has to write false to the keyword, not merely
    // move the mark.
    QTest::mouseClick(radio(a, "fuzzy"), Qt::LeftButton);
    EXPECT_FALSE(first->AllEquals());

    auto *text = a->findChild<ElTextBox *>(QStringLiteral("keyword"));
    text->SetText(QStringLiteral("价格"));
    EXPECT_EQ(first->KeyWord(), QStringLiteral("价格"));
}

// Commands take two routes here. The quick reply's goes to the recorder set as command context;
// the remark list gets no command context, only the panel as its data context, and its delete must
// still arrive there with the remark as the item.
TEST(ReplyEntriesTest, QuickReplySendsItsItemAndRemarkDeletesThroughThePanel)
{
    StyledHost host({420, 600});
    CommandRecorder commands;
    auto *reply = new QuickReply(&commands);
    reply->setName(QStringLiteral("问候"));
    reply->setContent(QStringLiteral("您好，请问有什么可以帮您？"));
    ListBox *replies = listOf<ListBoxItemTemplate>(host, {reply}, &commands);
    QTest::mouseClick(replies->Entries()[0]->findChild<ElButton *>(QStringLiteral("sendButton")), Qt::LeftButton);
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("OnSendMsg")});
    EXPECT_EQ(commands.contexts.value(0), reply);

    RemarkPanel panel;
    auto *remark = new Remark(&panel);
    remark->setRemake(QStringLiteral("老客户"));
    remark->setcreatedAt(QStringLiteral("2026-12-01"));
    auto *remarks = host.add(new ListBox);
    SetDataContext(remarks, &panel);
    remarks->SetItemTemplate([] { return new ListBoxItemFanRemark; });
    remarks->SetItemsSource(QVariant::fromValue(QList<QObject *>{remark}));
    // This list joined a window that was already shown, so its pending show and layout events have
    // to run before the click can land on the button.
    QApplication::processEvents();
    QTest::mouseClick(remarks->Entries()[0]->findChild<ElButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    EXPECT_EQ(panel.deleted, QList<ObservableObject *>{remark});
    Corvanti::Testing::saveShot(&host.window, QStringLiteral("quick-reply"));
}

// The entries keep their white fills in both looks, in the main window's sheets: every caption and
// text on them reads, from the drawn pixels, 4.5 : 1 or more against the entry (at night too, where
// the program's own text colour is a light grey). The remark's date keeps the design's lighter grey.
TEST(ReplyEntriesTest, TheEntriesTextsReadOnTheirWhiteFillInBothLooks)
{
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "day" : "night");
        // The theme is set before the host and its entries are built, so each pass creates its
        // widgets under the look it measures.
        Styles::ApplyTheme(light);
        MainWindowSheetsHost host({420, 900});
        CommandRecorder commands;
        auto *rule = new Rule(&commands);
        rule->setIndex(1);
        rule->setDatas({new Keyword(30001, rule)});
        ListBox *rules = listOf<AutoReplyListBoxItemTemplate>(host, {rule}, &commands);
        auto *reply = new QuickReply(&commands);
        reply->setName(QStringLiteral("问候"));
        reply->setLabel(QStringLiteral("售前"));
        reply->setContent(QStringLiteral("您好，请问有什么可以帮您？"));
        ListBox *replies = listOf<ListBoxItemTemplate>(host, {reply}, &commands);
        RemarkPanel panel;
        auto *remark = new Remark(&panel);
        remark->setRemake(QStringLiteral("老客户，喜欢绿茶"));
        remark->setcreatedAt(QStringLiteral("2026-12-01"));
        auto *remarks = host.add(new ListBox);
        SetDataContext(remarks, &panel);
        remarks->SetItemTemplate([] { return new ListBoxItemFanRemark; });
        remarks->SetItemsSource(QVariant::fromValue(QList<QObject *>{remark}));
        host.show();
        QApplication::processEvents();
        // `value(0)` yields null for an empty list, which the assertion below reports; indexing
        // would read out of range.
        QWidget *ruleEntry = rules->Entries().value(0), *replyEntry = replies->Entries().value(0),
                *remarkEntry = remarks->Entries().value(0);
        ASSERT_TRUE(ruleEntry && replyEntry && remarkEntry);
        QWidget *keywordEntry = ruleEntry->findChild<ListBox *>(QStringLiteral("keywords"))->Entries().value(0);
        ASSERT_TRUE(keywordEntry);
        struct Text {
            QWidget *entry;
            const char *name;
        };
        for (const Text &t : {Text{ruleEntry, "title"}, Text{ruleEntry, "notesCaption"}, Text{ruleEntry, "groupCaption"},
                              Text{keywordEntry, "keywordCaption"}, Text{keywordEntry, "modeCaption"},
                              Text{keywordEntry, "allEquals"}, Text{keywordEntry, "fuzzy"}, Text{replyEntry, "name"},
                              Text{replyEntry, "label"}, Text{replyEntry, "content"}, Text{remarkEntry, "remark"}}) {
            SCOPED_TRACE(t.name);
            QWidget *widget = t.entry->findChild<QWidget *>(QString::fromLatin1(t.name));
            ASSERT_TRUE(widget);
            QRect area = widget->rect();
            // The area is narrowed to where the text is drawn, since a radio button's ring would
            // otherwise count among the measured colours.
            if (auto *choice = qobject_cast<QRadioButton *>(widget)) {
                // The choice's text, beside its ring.
                QStyleOptionButton option;
                option.initFrom(choice);
                option.text = choice->text();
                area = choice->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, choice);
            } else if (auto *box = qobject_cast<QPlainTextEdit *>(widget)) {
                // A plain text edit paints its text on its viewport, a child widget, so both the
                // widget and the rectangle are switched to that one.
                widget = box->viewport();
                area = widget->rect();
            }
            const Drawn drawn = DrawnColours(widget, area);
            // Contrast alone would also accept light text on a dark fill. Requiring a bright
            // ground first proves that the entry kept its white fill at night.
            EXPECT_GT(Corvanti::Testing::contrastcheck::luminance(drawn.ground), 0.8) << drawn.ground.name().toStdString();
            EXPECT_GE(drawn.contrast, 4.5) << drawn.ink.name().toStdString() << " on " << drawn.ground.name().toStdString();
        }
        Corvanti::Testing::saveShot(&host.window, QStringLiteral("reply-entries-%1").arg(light ? "day" : "night"));
    }
    // The loop ends on the night look, so the day look is put back for whatever runs next.
    Styles::ApplyTheme(true);
}

// A quick reply longer than two lines shows whole in its entry, which grows for it: no box of two
// lines with a scroll bar of its own; a short one keeps the entry's height.
TEST(ReplyEntriesTest, AQuickReplysTextShowsWholeInItsEntry)
{
    StyledHost host({420, 600});
    CommandRecorder commands;
    auto *longer = new QuickReply(&commands);
    longer->setName(QStringLiteral("Shipping"));
    longer->setContent(QStringLiteral("Your order ships tomorrow morning from our warehouse. You will get the tracking "
                                      "number by e-mail as soon as the carrier has it, and the parcel arrives within "
                                      "three to five working days. Write to us if anything is missing."));
    auto *shorter = new QuickReply(&commands);
    shorter->setName(QStringLiteral("Hello"));
    shorter->setContent(QStringLiteral("Hello!"));
    ListBox *replies = listOf<ListBoxItemTemplate>(host, {longer, shorter}, &commands);
    QApplication::processEvents();
    ASSERT_EQ(replies->Entries().size(), 2);
    auto *text = replies->Entries()[0]->findChild<QPlainTextEdit *>(QStringLiteral("content"));
    ASSERT_TRUE(text);
    // A maximum of zero means that no line lies outside the box. The height check that follows
    // rules out a text that fits merely because it did not wrap: with a line spacing of 16 pixels,
    // the box must be at least 64 high.
    EXPECT_EQ(text->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(text->height(), 4 * text->fontMetrics().lineSpacing());
    // The short reply in the same list is the measure: if every entry grew alike, this would fail.
    EXPECT_GT(replies->Entries()[0]->height(), replies->Entries()[1]->height());
    const QStringList faults = Corvanti::Testing::LayoutFaults(&host.window);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n  ")).toStdString();
    Corvanti::Testing::saveShot(&host.window, QStringLiteral("quick-reply-long"));
}

#include "ReplyEntriesTest.moc"
