// The message item: where the meta label stands, the row's presses, the poll and mention slots, the
// order of the bubble's content and the blocks whose clicks go to the row.

#include "tests/client/ui/rendering/HistoryFixture.h"
#include "tests/client/ui/SessionFixture.h"

#include "client/ui/desktop/ExplorerReveal.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"
#include "client/ui/rendering/history/MessageItemParts.h"
#include "client/ui/rendering/history/MessageListItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace Quelvan::Controls::Rendering;
using namespace Quelvan::Testing::History;
using Quelvan::Controls::ViewModels::MessageItemViewModel;

namespace {

// The item shown in a window of its own, as the history shows it.
struct Shown {
    // Owns the item through Qt's parent tree, so destroying the helper destroys both. The row is
    // not owned: the tests create it first, so it outlives the item bound to it.
    QWidget window;
    MessageListItem *item = nullptr;
    // With show false the window is never made visible, and isVisible() would then be false for
    // every child. Tests that pass it read isHidden(), which tells whether the widget itself was
    // hidden, not whether its parents are on screen.
    explicit Shown(MessageItemViewModel *row, bool show = true)
    {
        window.resize(640, 700);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        item = new MessageListItem(&window);
        item->SetDataContext(row);
        layout->addWidget(item);
        layout->addStretch(1);
        if (show) {
            window.show();
            // Clicks sent through the window need it on screen first. EXPECT is used because
            // gtest's ASSERT macros return from the function and do not compile in a constructor.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
    }
    // Searches the whole subtree and gives null when no child has both the name and the type, so a
    // misspelt name shows up as a null pointer.
    template <typename T = QWidget>
    T *Child(const QString &name) const
    {
        return item->findChild<T *>(name);
    }
};

// Counts the presses that travel on from the row to the item.
class PressCounter : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        Count += event->type() == QEvent::MouseButtonPress;
        // False lets the event go on to the item, so counting does not change what the item does
        // with it.
        return false;
    }
};

} // namespace

TEST(MessageListItem, TheMetaLabelStandsInsideAnOutgoingBubbleAndUnderAnIncomingOne)
{
    for (bool outgoing : {true, false}) {
        auto row = MakeRow("m1", outgoing, "hello");
        ASSERT_FALSE(row->MetaLabel().isEmpty());
        Shown s(row.get(), false);
        auto *inside = s.Child<EmojiTextBlock>(QStringLiteral("MetaInBubble"));
        auto *below = s.Child<EmojiTextBlock>(QStringLiteral("MetaBelow"));
        ASSERT_TRUE(inside && below);
        EXPECT_EQ(inside->Text(), row->MetaLabel());
        EXPECT_EQ(below->Text(), row->MetaLabel());
        // Both labels carry the text at once; the direction decides which of the two is hidden, so
        // exactly one is on view.
        if (outgoing) {
            EXPECT_FALSE(inside->isHidden());
            EXPECT_EQ(inside->Foreground(), QStringLiteral("#DDE0FF"));
            EXPECT_TRUE(below->isHidden());
        } else {
            EXPECT_TRUE(inside->isHidden());
            EXPECT_FALSE(below->isHidden());
            EXPECT_EQ(below->Foreground(), AppTheme::MessageMeta());
        }
        // The sender stands in the side colour.
        row->setSenderLabel(QStringLiteral("Alice"));
        // The sender was set after the item took the row, so finding it unhidden also shows that
        // the item follows later changes of the row.
        auto *sender = s.Child<Parts::ItemText>(QStringLiteral("SenderLabel"));
        EXPECT_FALSE(sender->isHidden());
        EXPECT_EQ(sender->Foreground(), outgoing ? QStringLiteral("#DDE0FF") : QStringLiteral("#3B45FD"));
    }
}

TEST(MessageListItem, ARightPressOpensTheMenuOrTogglesTheSelection)
{
    auto row = MakeRow("m1", false, "hello");
    int menus = 0;
    int toggles = 0;
    row->ContextMenuRequested = [&](MessageItemViewModel *) { ++menus; };
    row->SelectionToggled = [&](MessageItemViewModel *) { ++toggles; };
    Shown s(row.get());
    PointerParking parking{&s.window};
    PressCounter travelled;
    // The filter sits on the item, not on the body. Qt passes a mouse press up to the parent when
    // the child leaves it unaccepted, so the count tells whether something below the item accepted
    // it.
    s.item->installEventFilter(&travelled);
    QWidget *body = s.Child(QStringLiteral("Body"));
    ASSERT_TRUE(body);
    const QPoint at = body->rect().center();

    QTest::mousePress(body, Qt::RightButton, {}, at);
    QTest::mouseRelease(body, Qt::RightButton, {}, at);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(travelled.Count, 0); // taken by the row

    // A left press outside selection mode does nothing.
    QTest::mouseClick(body, Qt::LeftButton, {}, at);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(travelled.Count, 1); // not handled
    travelled.Count = 0;

    // From here a right press toggles instead of opening the menu: menus stays at 1 while toggles
    // goes from 0 to 1, and the left click then brings it to 2.
    row->setIsSelectionMode(true);
    QTest::mousePress(body, Qt::RightButton, {}, at);
    QTest::mouseRelease(body, Qt::RightButton, {}, at);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(travelled.Count, 1); // toggled, and left to travel on
    QTest::mouseClick(body, Qt::LeftButton, {}, at);
    EXPECT_EQ(toggles, 2);
}

TEST(MessageListItem, PollBarsAndOptionSlots)
{
    auto row = MakeRow("m1", false, "");
    row->setHasPoll(true);
    row->setPollQuestion(QStringLiteral("Where?"));
    // Widths in pixels, taken over as they are: 164 in the row gives a bar 164 wide. The zero is
    // for an option whose bar is hidden though the option itself is shown.
    const double bars[] = {164, 84, 0};
    for (int i = 0; i < 3; ++i)
        row->SetValue(QStringLiteral("ShowPollOption%1").arg(i), true);
    row->setPollBar0(bars[0]);
    row->setPollBar1(bars[1]);
    row->setPollBar2(bars[2]);
    Shown s(row.get(), false);
    // The bar is found by its type inside the numbered option, so the option must exist for the
    // index given.
    const auto optionBar = [&](int i) {
        return s.Child(QStringLiteral("PollOption%1").arg(i))->findChild<Parts::PollBar *>();
    };
    EXPECT_EQ(optionBar(0)->width(), 164);
    EXPECT_FALSE(optionBar(0)->isHidden());
    EXPECT_EQ(optionBar(1)->width(), 84);
    EXPECT_FALSE(optionBar(1)->isHidden());
    EXPECT_TRUE(optionBar(2)->isHidden());
    // Asks for ten slots whatever the poll holds: unused ones exist and are hidden, so the count
    // goes from 3 to 10 once the remaining flags are set, without a new item.
    const auto shownOptions = [&] {
        int shown = 0;
        for (int i = 0; i < 10; ++i)
            shown += !s.Child(QStringLiteral("PollOption%1").arg(i))->isHidden();
        return shown;
    };
    EXPECT_EQ(shownOptions(), 3);
    for (int i = 0; i < 10; ++i)
        row->SetValue(QStringLiteral("ShowPollOption%1").arg(i), true);
    EXPECT_EQ(shownOptions(), 10);
    // A later bar width follows the row.
    row->setPollBar2(40);
    EXPECT_FALSE(optionBar(2)->isHidden());
    EXPECT_EQ(optionBar(2)->width(), 40);
}

// Slots run from 0 to 4. An index past the end is held to the last one, so 7 gives slot 4, while 3
// stays 3.
TEST(MessageListItem, AMentionChipBeyondTheSlotsBindsTheLastSlot)
{
    auto row = MakeRow("m1", false, "hi @all");
    Shown s(row.get(), false);
    QWidget *chip = s.item->MentionChip(7);
    EXPECT_EQ(chip->property("slot").toInt(), 4);
    EXPECT_TRUE(chip->isHidden());
    row->setShowMentionChip2(true);
    EXPECT_TRUE(chip->isHidden());
    row->setMentionChip4Label(QStringLiteral("@Dave"));
    row->setShowMentionChip4(true);
    EXPECT_FALSE(chip->isHidden());
    auto *label = chip->findChild<QLabel *>(QStringLiteral("MentionChipLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("@Dave"));
    EXPECT_EQ(s.item->MentionChip(3)->property("slot").toInt(), 3);
}

// The order is checked twice because Qt keeps two: the child list, which follows creation and
// decides the default stacking, and the layout, which decides the position on screen. A new row
// has to be placed in both, and ContentRows raised with it.
TEST(MessageListItem, TheContentColumnHoldsItsTwentyRowsInOrder)
{
    auto row = MakeRow("m1", true, "hello");
    Shown s(row.get(), false);
    QWidget *content = s.item->ContentColumn();
    const QStringList expected = {
        "SenderLabel",        "SenderUsernameLine",  "StoryReplyBlock",         "QuoteBlock",
        "PollBlock",          "SharedContactBlock",  "ImagePreview",            "ViewOnceButton",
        "ViewOncePlaceholder", "AttachmentButton",   "Body",                    "TranslationHolder",
        "AdminDeleteUsernameLine", "MentionChip0",   "MentionChip1",            "MentionChip2",
        "MentionChip3",       "MentionChip4",        "BodyLinkButton",          "LinkPreviewCard"};
    QStringList children;
    for (QObject *child : content->children())
        if (child->isWidgetType())
            children << child->objectName();
    EXPECT_EQ(children.size(), MessageListItem::ContentRows);
    EXPECT_EQ(children, expected);
    QStringList laidOut;
    for (int i = 0; i < content->layout()->count(); ++i)
        if (QWidget *w = content->layout()->itemAt(i)->widget())
            laidOut << w->objectName();
    EXPECT_EQ(laidOut, expected);
}

TEST(MessageListItem, EveryOpenGoesThroughTheRow)
{
    QTemporaryDir dir;
    const QString voice = dir.filePath(QStringLiteral("note.ogg"));
    {
        QFile f(voice);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("OggS");
    }
    // Each callback leaves its name here. The callbacks hold the list by reference, so it is
    // declared before the row and outlives it.
    QStringList asked;
    Quelvan::Core::Models::ChatMessage m = Message(QStringLiteral("m1"), false, QString());
    Quelvan::Core::Models::AttachmentInfo a;
    a.Id = QStringLiteral("a1");
    a.FileName = QStringLiteral("note.ogg");
    a.ContentType = QStringLiteral("audio/ogg");
    a.LocalPath = voice;
    a.IsVoiceMessage = true;
    m.Attachments = {a};
    auto row = std::make_shared<MessageItemViewModel>(
        m, std::nullopt, false, false, false, QStringList{}, [&](const std::optional<QString> &url) {
            asked << QStringLiteral("url:") + url.value_or(QString());
        });
    row->MediaRequested = [&](MessageItemViewModel *) { asked << QStringLiteral("media"); };
    row->ViewOnceRequested = [&](MessageItemViewModel *) { asked << QStringLiteral("viewonce"); };
    row->OpenStoryRequested = [&](MessageItemViewModel *) { asked << QStringLiteral("story"); };
    row->SharedContactRequested = [&](MessageItemViewModel *) { asked << QStringLiteral("contact"); };
    // No case below clicks a poll; a vote set off by a wrong route would still turn up in the list
    // and fail the comparison.
    row->PollVoteRequested = [&](MessageItemViewModel *, int index) { asked << QStringLiteral("vote:%1").arg(index); };
    row->setHasAttachmentLabel(true);
    row->setAttachmentLabel(QStringLiteral("语音 0:03"));
    row->setVoicePeaksCsv(QStringLiteral("0.1,0.5,0.9,0.4"));
    row->setBodyLinkUrl(QStringLiteral("https://example.org/a"));
    row->setHasLinkPreview(true);
    row->setLinkPreviewUrl(QStringLiteral("https://example.org/p"));
    row->setLinkPreviewTitle(QStringLiteral("Example"));
    row->setCanRevealViewOnce(true);
    row->setViewOnceLabel(QStringLiteral("查看一次"));
    row->setHasSharedContact(true);
    row->setSharedContactName(QStringLiteral("Carol"));
    row->setHasStoryReply(true);
    row->setStoryReplyLabel(QStringLiteral("回复了动态"));
    // Shown for real, because the clicks go through the native window handle and by position,
    // which needs laid-out, visible widgets.
    Shown s(row.get());
    PointerParking parking{&s.window};

    const struct {
        const char *Widget;
        QString Expected;
    } cases[] = {
        {"VoiceWaveform", QStringLiteral("media")},
        {"AttachmentLabel", QStringLiteral("media")},
        {"BodyLinkButton", QStringLiteral("url:https://example.org/a")},
        {"LinkPreviewCard", QStringLiteral("url:https://example.org/p")},
        {"ViewOnceButton", QStringLiteral("viewonce")},
        {"SharedContactName", QStringLiteral("contact")},
        {"StoryReplyLabel", QStringLiteral("story")},
    };
    for (const auto &c : cases) {
        asked.clear();
        QWidget *target = s.Child(QString::fromLatin1(c.Widget));
        ASSERT_TRUE(target) << c.Widget;
        // A hidden widget may have a stale position, and the click would then land on something
        // else.
        ASSERT_TRUE(target->isVisible()) << c.Widget;
        // Clicked where the widget is, as the pointer would: the press goes to what is under it.
        QWidget *window = target->window();
        const QPoint at = target->mapTo(window, target->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        // Compares the whole list, so a missing call, a second call and a call to another callback
        // fail alike.
        EXPECT_EQ(asked, QStringList{c.Expected}) << c.Widget;
    }
}

namespace {

// Takes the file manager's "show these items" requests and answers that it showed them.
class ShownInFolder : public Corvanti::Platform::Desktop::IFileManager {
public:
    // Keeps a reference to the caller's list, which must live as long as this object is in use.
    explicit ShownInFolder(QStringList &shown) : m_shown(shown) {}
    void ShowItems(const QStringList &uris, std::function<void(bool)> done) override
    {
        m_shown << uris;
        done(true);
    }

private:
    QStringList &m_shown;
};

} // namespace

TEST(MessageListItem, AReceivedProgramIsShownInItsFolderAndNeverStarted)
{
    QTemporaryDir dir;
    Quelvan::Testing::OpenedUrls opened({QStringLiteral("file")});
    QStringList shown;
    Quelvan::Controls::Desktop::ExplorerReveal::UseFileManager(std::make_shared<ShownInFolder>(shown));
    const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner;
    // notes.txt and readme.txt have the same type and bytes and differ in the execute bit, so that
    // bit alone turns opening into showing. The script, the .exe and the .desktop file lack the
    // bit and must be held back all the same.
    const struct {
        const char *Name;
        const char *Type;
        // Bytes with a length, since content may hold zeros: tool.exe gives 8, where a plain C
        // string would end after 3.
        QByteArray Content;
        QFile::Permissions Permissions;
        bool Opens;
    } cases[] = {
        {"notes.txt", "text/plain", "plain words\n", plain, true},
        {"run.sh", "application/x-sh", "#!/bin/sh\necho hi\n", plain, false},
        {"tool.exe", "application/x-msdownload", QByteArray("MZ\x90\x00\x03\x00\x00\x00", 8), plain, false},
        {"start.desktop", "application/x-desktop", "[Desktop Entry]\nType=Application\nExec=sh\n", plain, false},
        {"readme.txt", "text/plain", "plain words\n", plain | QFile::ExeOwner, false},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.Content);
        }
        QFile::setPermissions(path, c.Permissions);
        Quelvan::Core::Models::ChatMessage m = Message(QStringLiteral("m1"), false, QString());
        Quelvan::Core::Models::AttachmentInfo a;
        a.Id = QStringLiteral("a1");
        a.MessageId = m.Id;
        a.FileName = QString::fromLatin1(c.Name);
        a.ContentType = QString::fromLatin1(c.Type);
        a.Size = c.Content.size();
        a.LocalPath = path;
        m.Attachments = {a};
        auto row = std::make_shared<MessageItemViewModel>(m);
        row->setHasAttachmentLabel(true);
        row->setAttachmentLabel(QString::fromLatin1(c.Name));
        Shown s(row.get());
        PointerParking parking{&s.window};
        // Both lists are emptied after the item is on screen, so what they hold next comes from
        // the click and not from building the row.
        opened.Opened.clear();
        shown.clear();
        QWidget *label = s.Child(QStringLiteral("AttachmentLabel"));
        ASSERT_TRUE(label && label->isVisible()) << c.Name;
        QTest::mouseClick(s.window.windowHandle(), Qt::LeftButton, {}, label->mapTo(&s.window, label->rect().center()));
        if (c.Opens) {
            EXPECT_EQ(opened.Opened, QList<QUrl>{QUrl::fromLocalFile(path)}) << c.Name;
            EXPECT_TRUE(shown.isEmpty()) << c.Name;
        } else {
            EXPECT_TRUE(opened.Opened.isEmpty()) << c.Name;
            EXPECT_EQ(shown.size(), 1) << c.Name;
            // value(0) gives an empty string for an empty list, so a failed count above does not
            // turn into a crash. The entry is a URI with the temporary folder in front, hence the
            // comparison of its end.
            EXPECT_TRUE(shown.value(0).endsWith(QString::fromLatin1(c.Name))) << c.Name;
        }
    }
    // Takes the test's file manager out again, since it refers to the local list that ends with
    // this function.
    Quelvan::Controls::Desktop::ExplorerReveal::UseFileManager(nullptr);
}
