// The chat's media gallery on the fake facade: what it lists and in which order, month headers in a
// pinned zone, the openable slots, what an entry opens (the in-app player, the browser, the default
// program or the folder), the save key, and the sender lines in groups.

#include "tests/client/ui/messageactions/MessageActionsFixture.h"

#include <QLocale>
#include <QTemporaryDir>

namespace Quelvan::Testing {
namespace {

using Core::Models::AttachmentInfo;
using GalleryRow = MainViewModel::GalleryRow;

// 2023-12-20 and 2024-01-03, 2024-01-05 in Asia/Shanghai (the fixture's zone); 2024-01-31 20:00 UTC,
// which is already February there.
constexpr qint64 Dec20 = 1'703'044'800'000;
// Milliseconds since the epoch. Jan3 and Jan5 are both noon in Shanghai and share a month on
// purpose: two entries under one month show which of them carries the header in either sort order.
constexpr qint64 Jan3 = 1'704'254'400'000;
constexpr qint64 Jan5 = 1'704'427'200'000;
constexpr qint64 Feb1Local = 1'706'731'200'000;

// The gallery takes its link entries from previews like this one on timeline messages, not from
// the media listing.
Core::Models::LinkPreview preview(const QString &url, const QString &title)
{
    Core::Models::LinkPreview p;
    p.Url = url;
    p.Title = title;
    return p;
}

// Adds the gallery's own helpers to the shared fixture. Tests hand attachments to OpenGallery and
// compare rows through Ids and Headers, which turn a list into plain strings so a failed check
// prints the whole order at once.
struct GalleryFixture : ActionsFixture {
    // Writes a real PNG into the fixture's directory, because an entry can only be opened when its
    // file exists; a path that was never written gives a listed entry that cannot open. The solid
    // red lets the save test recognise the copied content by a single pixel.
    QString Picture(const QString &name)
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }
    // Leaves FileName unset, not empty, when no name is given, so the entry shows the generic
    // picture label. The other defaults describe an incoming PNG; tests set SenderServiceId or
    // IsOutgoing on the result when the sender matters.
    static AttachmentInfo Media(const QString &id, const std::optional<QString> &path, qint64 at,
                                const QString &type = QStringLiteral("image/png"), const QString &name = {})
    {
        AttachmentInfo a;
        a.Id = id;
        a.MessageId = QStringLiteral("msg-") + id;
        a.ContentType = type;
        a.LocalPath = path;
        a.SentAtMs = at;
        if (!name.isEmpty())
            a.FileName = name;
        return a;
    }
    // Opens the gallery over the given database answer, newest first as the database gives it.
    void OpenGallery(const QList<AttachmentInfo> &media)
    {
        // The answer has to be in place before the open starts, since the open asks for the
        // listing and waitFor returns only once that has been dealt with.
        client->AnswerValue(QStringLiteral("ListConversationMediaAsync"), media);
        Corvanti::Testing::waitFor(vm->OpenMediaGalleryAsync());
    }
    static QStringList Ids(const QList<GalleryRow> &items)
    {
        QStringList out;
        for (const auto &item : items)
            out << item->Id();
        return out;
    }
    // Gives one string per row, empty where the row has no header, so positions line up with those
    // of Ids.
    static QStringList Headers(const QList<GalleryRow> &items)
    {
        QStringList out;
        for (const auto &item : items)
            out << (item->ShowMonthHeader() ? item->MonthLabel() : QString());
        return out;
    }
};

TEST(MediaGallery, ListsTheChatsMediaWithMonthHeadersThatFollowTheOrder)
{
    GalleryFixture f;
    // English month names whatever the user's language.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    f.OpenGallery({GalleryFixture::Media(QStringLiteral("d"), f.Picture(QStringLiteral("d.png")), Feb1Local),
                   GalleryFixture::Media(QStringLiteral("c"), f.Picture(QStringLiteral("c.png")), Jan5),
                   GalleryFixture::Media(QStringLiteral("b"), f.Picture(QStringLiteral("b.png")), Jan3),
                   GalleryFixture::Media(QStringLiteral("a"), f.Picture(QStringLiteral("a.png")), Dec20)});
    // Put back ahead of the ASSERT below: a failed ASSERT returns from the test at once and would
    // leave the Chinese default set for later tests in the same process.
    QLocale::setDefault(before);
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("ListConversationMediaAsync")),
              (QStringList{QStringLiteral("A"), QStringLiteral("80")}));
    ASSERT_TRUE(f.vm->IsMediaGalleryOpen());
    EXPECT_TRUE(f.vm->IsGalleryMediaTab());
    EXPECT_TRUE(f.vm->GalleryNewestFirst());
    EXPECT_EQ(GalleryFixture::Ids(f.vm->FilteredMediaItems()),
              (QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    // Traced newest first: d falls on 1 February in the pinned zone and gets its own header, c
    // starts January, b is in the same month as c and gets none, a starts December. In UTC d would
    // still be January and the first header would be wrong.
    EXPECT_EQ(GalleryFixture::Headers(f.vm->FilteredMediaItems()),
              (QStringList{QStringLiteral("February 2024"), QStringLiteral("January 2024"), QString(),
                           QStringLiteral("December 2023")}));
    // The entry was built without a file name, so its label is the generic word for a picture.
    EXPECT_EQ(f.vm->MediaItems().first()->Label(), QStringLiteral("图片"));
    EXPECT_TRUE(f.vm->MediaItems().first()->HasPreviewImage());

    // Oldest first: the January header moves to the oldest item of January.
    NoticeRecorder notices(f.vm.get());
    f.vm->Command(QStringLiteral("ToggleGallerySortCommand"))->Execute(QVariant());
    EXPECT_FALSE(f.vm->GalleryNewestFirst());
    EXPECT_EQ(GalleryFixture::Ids(f.vm->FilteredMediaItems()),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // Now b, of 3 January, comes before c, of 5 January, so b carries the January header and c has
    // the empty string. Headers therefore have to be worked out again on each change of order;
    // they are not fixed to an item.
    EXPECT_EQ(GalleryFixture::Headers(f.vm->FilteredMediaItems()),
              (QStringList{QStringLiteral("December 2023"), QStringLiteral("January 2024"), QString(),
                           QStringLiteral("February 2024")}));
    // The recorder was created just before the toggle, so this notice cannot come from opening the
    // gallery. Without it a bound view would keep showing the old order.
    EXPECT_TRUE(notices.notices().contains(QStringLiteral("changed:FilteredMediaItems")));

    // The database gives pictures and videos only: the other tabs stay empty.
    f.vm->SelectGalleryTab(1);
    EXPECT_TRUE(f.vm->IsGalleryAudioTab());
    EXPECT_FALSE(f.vm->HasFilteredMediaItems());

    f.vm->Command(QStringLiteral("CloseMediaGalleryCommand"))->Execute(QVariant());
    EXPECT_FALSE(f.vm->IsMediaGalleryOpen());
    // Closing through the command also drops the items, unlike clearing the open flag alone, which
    // keeps them.
    EXPECT_FALSE(f.vm->HasMediaGalleryItems());
    EXPECT_FALSE(f.vm->HasFilteredMediaItems());
}

// Slots are counted from one and only over entries that can open. Four are listed, but the one at
// index 1 has no file, so slot 1 is p3, slot 2 is p2 and slot 3 is p1.
TEST(MediaGallery, ThreeOpenableItemsFillThreeSlots)
{
    GalleryFixture f;
    f.OpenGallery({GalleryFixture::Media(QStringLiteral("p3"), f.Picture(QStringLiteral("p3.png")), Jan5),
                   GalleryFixture::Media(QStringLiteral("gone"), f.dir.filePath(QStringLiteral("gone.png")), Jan5),
                   GalleryFixture::Media(QStringLiteral("p2"), f.Picture(QStringLiteral("p2.png")), Jan3),
                   GalleryFixture::Media(QStringLiteral("p1"), f.Picture(QStringLiteral("p1.png")), Dec20)});
    ASSERT_EQ(f.vm->MediaItems().size(), 4);
    EXPECT_FALSE(f.vm->MediaItems().at(1)->CanOpen());
    EXPECT_TRUE(f.vm->CanOpenFirstGalleryItem());
    EXPECT_TRUE(f.vm->CanOpenThirdGalleryItem());
    // The fourth slot stays empty although four items are listed; asking for it returns false and
    // leaves the player closed.
    EXPECT_FALSE(f.vm->CanOpenFourthGalleryItem());
    EXPECT_FALSE(f.vm->OpenGalleryItemFromMenu(4));
    EXPECT_FALSE(f.vm->IsMediaPlayerOpen());

    // The third openable one in stored order is the oldest picture.
    ASSERT_TRUE(f.vm->OpenGalleryItemFromMenu(3));
    ASSERT_TRUE(f.vm->IsMediaPlayerOpen());
    // Slot 3 maps to index 3 of the list, not index 2, because the missing file is skipped.
    // Checking the path shows which entry was really opened.
    EXPECT_EQ(f.vm->MediaPlayerPath(), std::optional<QString>(f.dir.filePath(QStringLiteral("p1.png"))));
    f.vm->CloseMediaPlayer();

    // A hidden gallery (another chat, the settings panel) keeps its items but opens none.
    f.vm->setIsMediaGalleryOpen(false);
    // Only the flag was cleared, so the items are still there. The menu methods therefore have to
    // look at the flag as well as the list, or a shortcut would act on a gallery the user cannot
    // see.
    EXPECT_TRUE(f.vm->HasMediaGalleryItems());
    EXPECT_FALSE(f.vm->CanOpenFirstGalleryItem());
    EXPECT_FALSE(f.vm->OpenGalleryItemFromMenu(1));
    // Returns false because there is nothing on screen to close; with the gallery shown the same
    // call returns true.
    EXPECT_FALSE(f.vm->CloseMediaGalleryFromMenu());
}

TEST(MediaGallery, ThePlayerStepsThroughTheGalleryFromOldestToNewest)
{
    GalleryFixture f;
    f.OpenGallery({GalleryFixture::Media(QStringLiteral("p3"), f.Picture(QStringLiteral("p3.png")), Jan5),
                   GalleryFixture::Media(QStringLiteral("p2"), f.Picture(QStringLiteral("p2.png")), Jan3),
                   GalleryFixture::Media(QStringLiteral("p1"), f.Picture(QStringLiteral("p1.png")), Dec20)});
    // The timeline holds none of these; the playlist is the gallery's.
    f.vm->MediaItems().at(1)->Open();
    ASSERT_TRUE(f.vm->IsMediaPlayerOpen());
    EXPECT_EQ(f.vm->MediaPlayerTitle(), QStringLiteral("图片"));
    // The listing came as p3, p2, p1 and the playlist runs the other way. The entry opened at
    // index 1 is p2, second in both directions, hence the label 2 / 3.
    EXPECT_EQ(f.vm->MediaPlayerPlaylistIds(),
              (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}));
    EXPECT_EQ(f.vm->MediaPlayerNavLabel(), QStringLiteral("2 / 3"));
    // True steps towards newer entries and false towards older ones, so this goes from p2 to p3.
    ASSERT_TRUE(f.vm->TryStepMediaPlayer(true));
    EXPECT_EQ(f.vm->MediaPlayerPath(), std::optional<QString>(f.dir.filePath(QStringLiteral("p3.png"))));
    EXPECT_EQ(f.vm->MediaPlayerNavLabel(), QStringLiteral("3 / 3"));
    EXPECT_FALSE(f.vm->CanStepMediaPlayerNewer());
    // There is no wrapping at the newest end: the step is refused, and the position must stay as
    // it was.
    EXPECT_FALSE(f.vm->TryStepMediaPlayer(true));
    EXPECT_EQ(f.vm->MediaPlayerNavLabel(), QStringLiteral("3 / 3"));
    ASSERT_TRUE(f.vm->TryStepMediaPlayer(false));
    EXPECT_EQ(f.vm->MediaPlayerNavLabel(), QStringLiteral("2 / 3"));
}

// While the gallery is open the key belongs to it alone. The timeline row is there to show that
// the key neither prefers it nor falls back to it.
TEST(MediaGallery, TheSaveKeySavesTheGallerysFirstOpenableItem)
{
    GalleryFixture f;
    // A row of the timeline the key would save without the gallery, and one whose link the gallery lists.
    f.AddFile(QStringLiteral("row"), f.File(QStringLiteral("row.txt")), QStringLiteral("row.txt"),
              QStringLiteral("text/plain"), TimelineNow - 2000);
    ChatMessage web = Msg(QStringLiteral("w1"), QStringLiteral("A"), false, TimelineNow - 1000, QStringLiteral("see"));
    web.LinkPreview = preview(QStringLiteral("https://example.org/a"), QStringLiteral("Example"));
    f.Add(web);
    f.OpenGallery({GalleryFixture::Media(QStringLiteral("gone"), f.dir.filePath(QStringLiteral("gone.png")), Jan5,
                                         QStringLiteral("image/png"), QStringLiteral("gone.png")),
                   GalleryFixture::Media(QStringLiteral("p2"), f.Picture(QStringLiteral("p2.png")), Jan3,
                                         QStringLiteral("image/png"), QStringLiteral("holiday.png"))});
    // The path the save dialog gives back; the copy is read from there afterwards.
    f.answer = f.dir.filePath(QStringLiteral("saved.png"));
    ASSERT_TRUE(f.vm->TrySaveAttachmentShortcut());
    ASSERT_EQ(f.dialogs.size(), 1);
    // The first entry has no file and is passed over, so p2 is saved. The dialog suggests the
    // attachment's file name, holiday.png, and not the name on disk, p2.png.
    EXPECT_EQ(f.dialogs.first().Name, QStringLiteral("holiday.png"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已保存：saved.png"));
    QFile saved(*f.answer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Red is what Picture painted, so the saved file holds the picture's content and is not merely
    // present under the right name.
    EXPECT_EQ(QImage::fromData(saved.readAll()).pixelColor(0, 0), QColor(Qt::red));

    // No file to save in the gallery (a link has none): the key does nothing, not even the row's.
    f.vm->CloseMediaGallery();
    f.OpenGallery({GalleryFixture::Media(QStringLiteral("gone"), f.dir.filePath(QStringLiteral("gone.png")), Jan5)});
    // The openable entry here is the link, since the listed picture has no file. Being openable is
    // thus not enough for the save key, which needs an entry with a file behind it.
    ASSERT_TRUE(f.vm->CanOpenFirstGalleryItem());
    EXPECT_TRUE(f.vm->MediaItems().last()->IsLink());
    EXPECT_FALSE(f.vm->TrySaveAttachmentShortcut());
    // Still the one dialog from the first save: no second one was shown, for the gallery or for
    // the timeline's row.txt.
    EXPECT_EQ(f.dialogs.size(), 1);
}

TEST(MediaGallery, AListedLinkWhoseBrowserCannotStartSaysSoOnTheStatusLine)
{
    GalleryFixture f;
    ChatMessage web = Msg(QStringLiteral("w1"), QStringLiteral("A"), false, Jan3, QStringLiteral("see"));
    web.LinkPreview = preview(QStringLiteral("https://example.org/a"), QStringLiteral("Example"));
    f.Add(web);
    // The listing is empty, so whatever the gallery shows comes from the link preview of the
    // message just added.
    f.OpenGallery({});
    ASSERT_FALSE(f.vm->MediaItems().isEmpty());
    const auto link = f.vm->MediaItems().last();
    ASSERT_TRUE(link->IsLink());
    // A desktop with no browser at all: nothing on the path, none named.
    QTemporaryDir nothing;
    const QByteArray path = qgetenv("PATH");
    // An empty directory as the whole search path means no browser program can be found by name.
    // The old value was kept so that it can be put back right after the open, before the result is
    // checked.
    qputenv("PATH", nothing.path().toLocal8Bit());
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    // Cleared so that the text checked below can only come from opening the link.
    f.vm->setStatusText(QString());
    link->Open();
    qputenv("PATH", path);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("无法打开“https://example.org/a”：系统没有可用的浏览器"));
}

TEST(MediaGallery, LinksReachOnlyTheBrowserAndFilesTheirProgramWhenSafeElseTheirFolder)
{
    GalleryFixture f;
    // Records URLs of these schemes instead of starting real programs. Ftp is included so that an
    // ftp link that was passed on would show up in the list.
    OpenedUrls opened({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"), QStringLiteral("file")});
    ChatMessage web = Msg(QStringLiteral("w1"), QStringLiteral("A"), false, Jan3, QStringLiteral("see"));
    // A title of blanks only counts as no title, so the entry's label falls back to the URL.
    web.LinkPreview = preview(QStringLiteral("https://example.org/a"), QStringLiteral("  "));
    ChatMessage ftp = Msg(QStringLiteral("w2"), QStringLiteral("A"), false, Jan5, QStringLiteral("get"));
    ftp.LinkPreview = preview(QStringLiteral("ftp://example.org/b"), QStringLiteral("Files"));
    f.Add(web);
    f.Add(ftp);
    const QString notes = f.File(QStringLiteral("notes.txt"), "plain words\n");
    const QString script = f.File(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n");
    f.OpenGallery({GalleryFixture::Media(QStringLiteral("n"), notes, Jan5, QStringLiteral("text/plain"),
                                         QStringLiteral("notes.txt")),
                   GalleryFixture::Media(QStringLiteral("s"), script, Jan3, QStringLiteral("application/x-sh"),
                                         QStringLiteral("run.sh"))});
    // Links follow the database's entries, in timeline order; only tab 2 shows them.
    ASSERT_EQ(GalleryFixture::Ids(f.vm->MediaItems()),
              (QStringList{QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("https://example.org/a"),
                           QStringLiteral("ftp://example.org/b")}));
    f.vm->SelectGalleryTab(2);
    // The tab shows its entries newest first: the ftp link is from 5 January and the https link
    // from 3 January. MediaItems keeps them the other way round, so indexes into the two lists
    // must not be mixed.
    EXPECT_EQ(GalleryFixture::Ids(f.vm->FilteredMediaItems()),
              (QStringList{QStringLiteral("ftp://example.org/b"), QStringLiteral("https://example.org/a")}));
    // Neither text/plain nor application/x-sh is picture, audio or link, so both entries land
    // under this tab.
    f.vm->SelectGalleryTab(3);
    EXPECT_EQ(GalleryFixture::Ids(f.vm->FilteredMediaItems()), (QStringList{QStringLiteral("n"), QStringLiteral("s")}));

    const auto &items = f.vm->MediaItems();
    const auto link = items.at(2);
    EXPECT_EQ(link->Label(), QStringLiteral("https://example.org/a"));
    EXPECT_TRUE(link->CanOpen());
    link->Open();
    items.at(3)->Open();
    // Two links were opened but only the https one was handed on; the ftp entry is listed like any
    // other link, yet opening it reaches no program.
    ASSERT_EQ(opened.Opened.size(), 1);
    EXPECT_EQ(opened.Opened.first(), QUrl(QStringLiteral("https://example.org/a")));

    // A plain text file goes to its program; a script is only shown in its folder.
    items.at(0)->Open();
    ASSERT_EQ(opened.Opened.size(), 2);
    EXPECT_EQ(opened.Opened.last(), QUrl::fromLocalFile(notes));
    EXPECT_TRUE(f.revealed.isEmpty());
    items.at(1)->Open();
    // The count stays at two, so the script was not handed to a program; the fixture's list of
    // revealed paths holds it instead.
    EXPECT_EQ(opened.Opened.size(), 2);
    EXPECT_EQ(f.revealed, QStringList{script});
    EXPECT_FALSE(f.vm->IsMediaPlayerOpen());
}

TEST(MediaGallery, WithoutAChatOrWhenTheFacadeFailsItStaysClosed)
{
    GalleryFixture f;
    // The exception's own text ends up after the fixed prefix on the status line, so the user sees
    // the reason as well as the failure.
    f.client->Fail(QStringLiteral("ListConversationMediaAsync"), std::runtime_error("disk gone"));
    Corvanti::Testing::waitFor(f.vm->OpenMediaGalleryAsync());
    EXPECT_FALSE(f.vm->IsMediaGalleryOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("打开媒体失败：disk gone"));

    f.vm->setSelectedConversation(nullptr);
    // Opened beforehand to show that the request closes the chat menu even when no chat is
    // selected and the gallery does not open.
    f.vm->setIsChatMenuOpen(true);
    Corvanti::Testing::waitFor(f.vm->OpenMediaGalleryAsync());
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_FALSE(f.vm->IsMediaGalleryOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请先选择会话"));
}

TEST(MediaGallery, AnAnswerForAChatNoLongerShownIsDropped)
{
    GalleryFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A")), ChatOf(QStringLiteral("B"))});
    ASSERT_TRUE(f.vm->SelectedRow() && f.vm->SelectedRow()->Id() == QStringLiteral("A"));
    const QString picture = f.Picture(QStringLiteral("a.png"));
    // The callback runs while the request is under way and switches to chat B before it returns,
    // so the answer for A arrives with B on screen. The picture exists on disk, so the entry is
    // not dropped for lack of a file.
    f.client->Answer(QStringLiteral("ListConversationMediaAsync"), [&]() -> std::any {
        f.Select(QStringLiteral("B"));
        return QList<AttachmentInfo>{GalleryFixture::Media(QStringLiteral("a"), picture, Jan5)};
    });
    Corvanti::Testing::waitFor(f.vm->OpenMediaGalleryAsync());
    EXPECT_FALSE(f.vm->IsMediaGalleryOpen());
    EXPECT_FALSE(f.vm->HasMediaGalleryItems());
}

TEST(MediaGallery, TheNewestOpenWinsOverAnEarlierOneAnsweringLater)
{
    GalleryFixture f;
    const QString first = f.Picture(QStringLiteral("first.png"));
    const QString second = f.Picture(QStringLiteral("second.png"));
    // The first listing answers only after a second open has been answered and shown.
    int calls = 0;
    // Declared outside the callback so that the inner open can still be waited for once the outer
    // one has ended.
    std::optional<QCoro::Task<void>> later;
    f.client->Answer(QStringLiteral("ListConversationMediaAsync"), [&]() -> std::any {
        // The counter goes up before the inner open starts. That open therefore sees 2 and returns
        // the second listing, where it would otherwise start yet another open and never end.
        if (++calls == 1) {
            later.emplace(f.vm->OpenMediaGalleryAsync());
            return QList<AttachmentInfo>{GalleryFixture::Media(QStringLiteral("first"), first, Jan3)};
        }
        return QList<AttachmentInfo>{GalleryFixture::Media(QStringLiteral("second"), second, Jan5)};
    });
    Corvanti::Testing::waitFor(f.vm->OpenMediaGalleryAsync());
    ASSERT_TRUE(later);
    Corvanti::Testing::waitFor(std::move(*later));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(f.vm->IsMediaGalleryOpen());
    // The older answer, first, comes in last and must not replace or join what the newer open has
    // already shown.
    EXPECT_EQ(GalleryFixture::Ids(f.vm->MediaItems()), QStringList{QStringLiteral("second")});
}

// Each case starts a listing, holds its answer back, closes the gallery in its own way and only
// then lets the answer through. A late answer must not bring back a gallery the user has left.
TEST(MediaGallery, AGalleryClosedBeforeItsListingAnswersStaysClosed)
{
    struct Case {
        const char *Name;
        bool OpenBefore; // a gallery already shown is opened again
        std::function<void(GalleryFixture &)> Close;
        bool Fails = false; // the listing fails instead of answering
    };
    const QList<Case> cases{
        {"closed while first loading", false, [](GalleryFixture &f) { f.vm->CloseMediaGallery(); }},
        {"closed while a failing listing runs", false, [](GalleryFixture &f) { f.vm->CloseMediaGallery(); }, true},
        {"closed while loading again", true, [](GalleryFixture &f) { f.vm->CloseMediaGallery(); }},
        {"closed from the menu", true, [](GalleryFixture &f) { EXPECT_TRUE(f.vm->CloseMediaGalleryFromMenu()); }},
        {"the chat settings took its place", false, [](GalleryFixture &f) { f.vm->OpenChatSettings(); }},
        {"another chat and back", false,
         [](GalleryFixture &f) {
             // On return A is selected again, the same chat the listing was asked for. Comparing
             // chat ids when the answer arrives would not notice the change, so leaving the chat
             // has to cancel the open itself.
             f.Select(QStringLiteral("B"));
             f.Select(QStringLiteral("A"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new fixture for each case keeps a held call, a failure or a status text from reaching
        // the next one.
        GalleryFixture f;
        f.LoadChats({ChatOf(QStringLiteral("A")), ChatOf(QStringLiteral("B"))});
        ASSERT_TRUE(f.vm->SelectedRow() && f.vm->SelectedRow()->Id() == QStringLiteral("A"));
        const QList<AttachmentInfo> media{
            GalleryFixture::Media(QStringLiteral("a"), f.Picture(QStringLiteral("a.png")), Jan5)};
        if (c.OpenBefore) {
            f.OpenGallery(media);
            ASSERT_TRUE(f.vm->IsMediaGalleryOpen());
        }
        if (c.Fails)
            f.client->Fail(QStringLiteral("ListConversationMediaAsync"), std::runtime_error("disk gone"));
        else
            f.client->AnswerValue(QStringLiteral("ListConversationMediaAsync"), media);
        // Set only after the optional first OpenGallery, which waits for its answer and would not
        // return if the call were already held.
        f.client->Hold(QStringLiteral("ListConversationMediaAsync"));
        // A QCoro task starts running as soon as it is called and goes on until it has to wait, so
        // the request is already pending on the next line. It is kept in a variable to be waited
        // for after the release.
        QCoro::Task<void> opening = f.vm->OpenMediaGalleryAsync();
        ASSERT_EQ(f.client->Waiting(QStringLiteral("ListConversationMediaAsync")), 1);
        c.Close(f);
        EXPECT_FALSE(f.vm->IsMediaGalleryOpen());
        f.client->Release(QStringLiteral("ListConversationMediaAsync"));
        Corvanti::Testing::waitFor(std::move(opening));
        EXPECT_FALSE(f.vm->IsMediaGalleryOpen());
        // Matters most where a gallery was shown before: neither the old items nor those of the
        // late answer may be left behind.
        EXPECT_FALSE(f.vm->HasMediaGalleryItems());
        // Nor does a closed gallery's failure speak up.
        EXPECT_FALSE(f.vm->StatusText().startsWith(QStringLiteral("打开媒体失败")));
        // A later open is answered as before.
        f.OpenGallery(media);
        // Also covers the failing case, because OpenGallery sets a normal answer again before it
        // asks.
        EXPECT_TRUE(f.vm->IsMediaGalleryOpen());
    }
}

TEST(MediaGallery, GroupEntriesNameTheirSenderAndCopyTheUsername)
{
    GalleryFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A")), ChatOf(QStringLiteral("G"), 0, true)});
    f.Open(QStringLiteral("G"), {});
    // Sender names and usernames are looked up by service id among these members. Bob's entry
    // matches; the one with an unknown id does not.
    f.vm->SetGroupMembers({Member(QStringLiteral("aci-bob-0001"), QStringLiteral("Bob"), QStringLiteral("bob.42"))});
    f.vm->setOwnUsernameCurrent(QStringLiteral("meg.07"));
    auto bob = GalleryFixture::Media(QStringLiteral("b"), f.Picture(QStringLiteral("b.png")), Jan5);
    bob.SenderServiceId = QStringLiteral("aci-bob-0001");
    auto stranger = GalleryFixture::Media(QStringLiteral("x"), f.Picture(QStringLiteral("x.png")), Jan3);
    stranger.SenderServiceId = QStringLiteral("aci-unknown-9");
    auto own = GalleryFixture::Media(QStringLiteral("o"), f.Picture(QStringLiteral("o.png")), Dec20);
    // Own entries are told by this flag and need no sender id; their username comes from the own
    // username set above.
    own.IsOutgoing = true;
    f.OpenGallery({bob, stranger, own});
    const auto &items = f.vm->MediaItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0)->SenderLabel(), QStringLiteral("Bob"));
    EXPECT_EQ(items.at(0)->SenderUsernameLine(), QStringLiteral("@bob.42"));
    items.at(0)->CopySenderUsername();
    EXPECT_EQ(clipboardText(), QStringLiteral("@bob.42"));
    // An id no one knows is not shown as a name.
    EXPECT_FALSE(items.at(1)->HasMediaSenderLine());
    EXPECT_FALSE(items.at(1)->HasCopySenderUsername());
    EXPECT_EQ(items.at(2)->SenderLabel(), QStringLiteral("你"));
    EXPECT_EQ(items.at(2)->SenderUsernameLine(), QStringLiteral("@meg.07"));

    // The player shows the entry's sender lines.
    items.at(0)->Open();
    EXPECT_EQ(f.vm->MediaPlayerSenderLabel(), QStringLiteral("Bob"));
    EXPECT_EQ(f.vm->MediaPlayerUsernameLine(), QStringLiteral("@bob.42"));
    f.vm->CloseMediaPlayer();

    // A one-to-one chat shows none, not even for the own entries.
    f.vm->CloseMediaGallery();
    f.Open(QStringLiteral("A"), {});
    // Bob is made known here too, so missing sender lines come from the kind of chat and not from
    // a failed lookup.
    f.vm->SetGroupMembers({Member(QStringLiteral("aci-bob-0001"), QStringLiteral("Bob"), QStringLiteral("bob.42"))});
    f.OpenGallery({bob, own});
    ASSERT_EQ(f.vm->MediaItems().size(), 2);
    for (const auto &item : f.vm->MediaItems())
        EXPECT_FALSE(item->HasMediaSenderLine()) << item->Id().toStdString();
}

// ---- Copy actions of list rows and the row's reply request ----------------------------------------

TEST(RowActions, ListRowsCopyTheirUsernameLineOnly)
{
    GalleryFixture f;
    // BindCopyUsername puts the copy callback on the row and hands the same row back, so it can
    // wrap the construction. The row itself only calls back; the view model writes the clipboard
    // and the status line.
    auto contact = f.vm->BindCopyUsername(std::make_shared<Controls::ViewModels::ContactItemViewModel>(
        Member(QStringLiteral("aci-bob-0001"), QStringLiteral("Bob"), QStringLiteral("bob.42"))));
    ASSERT_TRUE(contact->CopyUsername);
    contact->CopyUsername();
    EXPECT_EQ(clipboardText(), QStringLiteral("@bob.42"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已复制"));

    // A marker value: if a row without a username copied anything, even an empty string, this text
    // would be gone.
    setClipboardText(QStringLiteral("before"));
    auto plain = f.vm->BindCopyUsername(std::make_shared<Controls::ViewModels::ContactItemViewModel>(
        Member(QStringLiteral("aci-cat-0001"), QStringLiteral("Cat"), QString())));
    // The callback is bound even when there is no username, so the check for an empty line has to
    // happen when it is called.
    plain->CopyUsername();
    // Blanks only are treated like an empty line and leave the clipboard alone.
    f.vm->CopyUsernameLine(QStringLiteral("  "));
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));

    Core::Models::GroupMemberInfo eve;
    eve.ServiceId = QStringLiteral("aci-eve-0001");
    eve.DisplayName = QStringLiteral("Eve");
    eve.Username = QStringLiteral("eve.23");
    auto member = f.vm->BindCopyUsername(std::make_shared<Controls::ViewModels::GroupMemberItemViewModel>(eve));
    ASSERT_TRUE(member->CopyUsername);
    member->CopyUsername();
    EXPECT_EQ(clipboardText(), QStringLiteral("@eve.23"));

    Conversation chat = ChatOf(QStringLiteral("aci-dan-0001"));
    chat.Title = QStringLiteral("Dan");
    chat.Username = QStringLiteral("dan.11");
    f.LoadChats({chat});
    // Chat rows need no explicit binding in the test: loading the chats already gives them their
    // copy callback, under a name of its own.
    const auto row = f.Row(QStringLiteral("aci-dan-0001"));
    ASSERT_TRUE(row && row->CopyUsernameFromSettings);
    row->CopyUsernameFromSettings();
    EXPECT_EQ(clipboardText(), QStringLiteral("@dan.11"));
}

TEST(RowActions, AReplyRequestEndsTheEditFirst)
{
    GalleryFixture f;
    const auto own = f.AddText(QStringLiteral("m1"), true, TimelineNow - 2000, QStringLiteral("mine"));
    const auto theirs = f.AddText(QStringLiteral("m2"), false, TimelineNow - 1000, QStringLiteral("theirs"));
    own->RequestEdit();
    ASSERT_EQ(f.vm->EditTargetId(), QStringLiteral("m1"));
    // Edit and reply share the composer's attention one at a time: asking to reply to m2 clears
    // the edit target m1 before the reply target is set.
    theirs->RequestReply();
    EXPECT_TRUE(f.vm->EditTargetId().isEmpty());
    EXPECT_EQ(f.vm->ReplyTargetId(), QStringLiteral("m2"));
}

} // namespace
} // namespace Quelvan::Testing
