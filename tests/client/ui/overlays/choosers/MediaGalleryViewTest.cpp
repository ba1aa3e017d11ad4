// The media gallery page in a shown account view over the real view model: the empty note on every
// tab, the month headings and their order with the sort toggle, the links tab, and what a click on
// an entry opens (the browser for web addresses only, a file's program only when it is safe, else
// its folder, nothing for a deleted file); its look in both themes.

#include "tests/client/ui/overlays/choosers/ChooserViewFixture.h"

#include "client/ui/overlays/Elements.h"

#include "tests/client/ui/SessionFixture.h"
#include "tests/support/PinnedZone.h"
#include "tests/support/Screenshots.h"

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::ContentButton;
using Core::Models::AttachmentInfo;

// 2023-12-20, 2024-01-03 and 2024-01-05 in Asia/Shanghai; 2024-01-31 20:00 UTC, already February there.
constexpr qint64 Dec20 = 1'703'044'800'000;
constexpr qint64 Jan3 = 1'704'254'400'000;
constexpr qint64 Jan5 = 1'704'427'200'000;
// In UTC this moment falls in January, beside Jan3 and Jan5. At UTC+8 it is 04:00 on 1 February,
// so an entry with this time gets a February heading only if the month is taken from the local
// date.
constexpr qint64 Feb1Local = 1'706'731'200'000;

// The ChooserView base is built before these members, so the initialiser of overlay can already
// search the view. The overlay pointer is borrowed and stays valid as long as the view does.
struct GalleryView : ChooserView {
    // Month headings depend on the local date, so the zone is fixed here instead of being taken
    // from the machine that runs the test.
    PinnedZone zone{"Asia/Shanghai"};
    QTemporaryDir dir;
    QStringList revealed;
    QWidget *overlay = Find(QStringLiteral("MediaGalleryOverlay"));

    GalleryView()
    {
        Controls::ViewModels::MainViewModel::MessageActionsPlatform platform;
        // The lambda captures this and writes to revealed, so the fixture must stay where it was
        // built; the tests keep it as a local variable. Returning true reports the reveal as
        // successful.
        platform.RevealFile = [this](const QString &path) {
            revealed << path;
            return true;
        };
        vm->SetMessageActionsPlatform(platform);
    }
    QString Picture(const QString &name, QColor colour)
    {
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        // The format is named outright, so the file holds PNG data whatever extension the caller
        // passes.
        image.save(path, "PNG");
        return path;
    }
    QString File(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // The path is copied out first, then the destructor of f closes the file and flushes it.
        // The bytes are therefore on disk before the caller hands the path to the gallery.
        return f.fileName();
    }
    static AttachmentInfo Media(const QString &id, const std::optional<QString> &path, qint64 at,
                                const QString &type = QStringLiteral("image/png"), const QString &name = {})
    {
        AttachmentInfo a;
        a.Id = id;
        a.MessageId = QStringLiteral("msg-") + id;
        a.ContentType = type;
        a.LocalPath = path;
        a.SentAtMs = at;
        // An empty name leaves FileName unset rather than set to an empty string, so an entry can
        // stand for an attachment that came without a name.
        if (!name.isEmpty())
            a.FileName = name;
        return a;
    }
    // A loaded message of the open chat that previews a web address.
    void AddLink(const QString &id, const QString &url, const QString &title, qint64 at)
    {
        Core::Models::ChatMessage m;
        m.Id = id;
        // The message must belong to the selected chat, because the gallery is opened for that
        // one.
        m.ConversationId = SelectedId();
        m.SenderServiceId = QStringLiteral("aci-peer-0001");
        m.Body = url;
        m.SentAtMs = at;
        Core::Models::LinkPreview preview;
        // Body and preview carry the same address. Link rows are later looked up by this address,
        // not by the message id given here.
        preview.Url = url;
        preview.Title = title;
        m.LinkPreview = preview;
        vm->AppendMessage(m);
        Settle();
    }
    void OpenGallery(const QList<AttachmentInfo> &media)
    {
        // The answer has to be in place before the command runs, since the command asks the facade
        // for the media. Links do not come from this list but from the messages added with
        // AddLink.
        f.Client->AnswerValue(QStringLiteral("ListConversationMediaAsync"), media);
        vm->Command(QStringLiteral("OpenMediaGalleryCommand"))->Execute({});
        // A timeout is recorded with the status text as the explanation, but it does not stop the
        // helper or the test.
        EXPECT_TRUE(waitUntil([&] { return vm->IsMediaGalleryOpen(); })) << vm->StatusText().toStdString();
        Settle();
    }
    QList<QWidget *> Rows() const
    {
        QList<QWidget *> out;
        // Hidden rows are left out, so after a tab change the result holds just what the user can
        // see.
        for (QWidget *row : All(QStringLiteral("MediaGalleryListItem"), overlay))
            if (row->isVisible())
                out << row;
        // Child lookup says nothing about screen order, so the rows are sorted from top to bottom.
        // y() is relative to the parent widget, which means the comparison needs all rows to share
        // one parent.
        std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return out;
    }
    QStringList Ids() const
    {
        QStringList out;
        // EntryId is the attachment id for media and files, and the web address for links.
        for (QWidget *row : Rows())
            out << row->property("EntryId").toString();
        return out;
    }
    // Each row's month heading, empty where it shows none, with its height.
    QStringList Headings() const
    {
        QStringList out;
        for (QWidget *row : Rows()) {
            auto *month = row->findChild<QWidget *>(QStringLiteral("MediaGalleryMonth"));
            // A row that opens a month gives "January 2024/148". The next row of the same month
            // gives "/112", because without a heading it is 36 pixels lower in height.
            out << QStringLiteral("%1/%2").arg(month && month->isVisible() ? textOf(month) : QString()).arg(row->height());
        }
        return out;
    }
    QWidget *Row(const QString &id) const
    {
        for (QWidget *row : Rows())
            if (row->property("EntryId").toString() == id)
                return row;
        // The failure is recorded but does not end the test, and the caller receives null. Callers
        // that use the row directly need an id they know to be listed, which is why several tests
        // compare Ids first.
        ADD_FAILURE() << "no row " << id.toStdString();
        return nullptr;
    }
    // Numbers run from 0 to 3. The tests rely on 0 for pictures, 2 for links and 3 for files.
    void Tab(int number) { Click(Find(QStringLiteral("MediaGalleryTab%1").arg(number), overlay)); }
};

TEST(MediaGalleryView, AnEmptyChatShowsTheHeaderAndTheNoteOnEveryTab)
{
    GalleryView g;
    EXPECT_FALSE(ChooserView::Shown(g.overlay));
    g.OpenGallery({});
    ASSERT_TRUE(ChooserView::Shown(g.overlay));
    // The page covers the chat's body.
    EXPECT_EQ(g.InView(g.Find(QStringLiteral("MediaGalleryPage"), g.overlay)), g.InView(g.Find(QStringLiteral("ChatBody"))));
    // The same note widget is reused on every tab, so it is looked up once before the loop.
    QWidget *empty = g.Find(QStringLiteral("MediaGalleryEmpty"), g.overlay);
    for (int tab : {0, 1, 2, 3}) {
        g.Tab(tab);
        EXPECT_EQ(g.vm->GalleryTab(), tab);
        EXPECT_TRUE(ChooserView::Shown(empty)) << tab;
        EXPECT_EQ(textOf(empty), QStringLiteral("这里还没有内容"));
        EXPECT_TRUE(g.Rows().isEmpty());
        // All four buttons are checked after each click. With tab 2 open, button 2 must have the
        // grey background and 0, 1 and 3 must be transparent, so a mark left behind on the
        // previous tab is noticed.
        for (int other : {0, 1, 2, 3})
            EXPECT_EQ(g.Find<ContentButton>(QStringLiteral("MediaGalleryTab%1").arg(other), g.overlay)->Background(),
                      other == tab ? QStringLiteral("#E7E7E7") : QStringLiteral("Transparent"))
                << tab << " / " << other;
    }
    for (const char *name : {"MediaGalleryBack", "MediaGallerySort"})
        EXPECT_TRUE(ChooserView::Shown(g.Find(QString::fromLatin1(name), g.overlay))) << name;

    // "‹" closes the page.
    g.Click(g.Find(QStringLiteral("MediaGalleryBack"), g.overlay));
    EXPECT_FALSE(g.vm->IsMediaGalleryOpen());
    EXPECT_FALSE(ChooserView::Shown(g.overlay));
}

TEST(MediaGalleryView, TheSortToggleReversesTheOrderAndMovesTheMonthHeadings)
{
    GalleryView g;
    // A default-constructed QLocale is a copy of the current default, kept so it can be put back.
    // The default is switched to Chinese while the rows are built, yet the headings are expected
    // in English, so they must not follow it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The file holds just the six signature bytes and no image, so no preview can be decoded and
    // the row falls back to its label.
    AttachmentInfo animation = GalleryView::Media(QStringLiteral("b"), g.File(QStringLiteral("b.gif"), "GIF89a"), Jan3,
                                                  QStringLiteral("image/gif"));
    animation.IsGif = true;
    g.OpenGallery({GalleryView::Media(QStringLiteral("d"), g.Picture(QStringLiteral("d.png"), Qt::darkCyan), Feb1Local),
                   GalleryView::Media(QStringLiteral("c"), g.Picture(QStringLiteral("c.png"), Qt::darkYellow), Jan5),
                   animation,
                   GalleryView::Media(QStringLiteral("a"), g.Picture(QStringLiteral("a.png"), Qt::darkMagenta), Dec20)});
    // The default locale is shared by the whole process. It is restored before the first ASSERT,
    // so a test that stops early cannot leave it changed for the others.
    QLocale::setDefault(before);
    EXPECT_EQ(g.Ids(), (QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    // Going down the list, d opens February, c opens January, b is also in January and gets no
    // heading, and a opens December.
    EXPECT_EQ(g.Headings(), (QStringList{QStringLiteral("February 2024/148"), QStringLiteral("January 2024/148"),
                                         QStringLiteral("/112"), QStringLiteral("December 2023/148")}));
    EXPECT_FALSE(ChooserView::Shown(g.Find(QStringLiteral("MediaGalleryEmpty"), g.overlay)));
    // A picture shows its preview; an entry without one its label; the GIF its badge.
    QWidget *picture = g.Row(QStringLiteral("d"));
    EXPECT_TRUE(picture->findChild<QWidget *>(QStringLiteral("MediaGalleryPreview")));
    EXPECT_FALSE(picture->findChild<QWidget *>(QStringLiteral("MediaGalleryGif")));
    QWidget *gif = g.Row(QStringLiteral("b"));
    auto *badge = gif->findChild<QLabel *>(QStringLiteral("MediaGalleryGif"));
    ASSERT_TRUE(ChooserView::Shown(badge));
    EXPECT_EQ(badge->palette().color(badge->foregroundRole()), QColor(Qt::white));
    EXPECT_EQ(textOf(gif->findChild<QWidget *>(QStringLiteral("MediaGalleryLabel"))), QStringLiteral("GIF"));
    QWidget *tile = picture->findChild<QWidget *>(QStringLiteral("MediaGalleryTile"));
    // The heading takes the top 36 pixels, the tile 104 and the bottom gap 8, which makes the row
    // 148 high. Without a heading, 104 + 8 gives the 112 seen for b.
    EXPECT_EQ(QRect(tile->mapTo(picture, QPoint(0, 0)), tile->size()), QRect(8, 36, 104, 104));
    Corvanti::Testing::saveShot(g.view.get(), QStringLiteral("media-gallery-light"));
    g.vm->setIsDarkTheme(true);
    g.Settle();
    Corvanti::Testing::saveShot(g.view.get(), QStringLiteral("media-gallery-dark"));
    g.vm->setIsDarkTheme(false);
    g.Settle();

    g.Click(g.Find(QStringLiteral("MediaGallerySort"), g.overlay));
    EXPECT_FALSE(g.vm->GalleryNewestFirst());
    EXPECT_EQ(g.Ids(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // Oldest first, January now begins with b, so the heading and its 36 pixels move from c to b.
    EXPECT_EQ(g.Headings(), (QStringList{QStringLiteral("December 2023/148"), QStringLiteral("January 2024/148"),
                                         QStringLiteral("/112"), QStringLiteral("February 2024/148")}));
    const QWidget *second = g.Row(QStringLiteral("b"))->findChild<QWidget *>(QStringLiteral("MediaGalleryTile"));
    EXPECT_EQ(second->mapTo(g.Row(QStringLiteral("b")), QPoint(0, 0)), QPoint(8, 36));
    g.Click(g.Find(QStringLiteral("MediaGallerySort"), g.overlay));
    EXPECT_EQ(g.Ids(), (QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
}

TEST(MediaGalleryView, EntriesOpenWebAddressesInTheBrowserOnlyAndFilesOnlyWhenSafe)
{
    GalleryView g;
    // The list includes ftp and file so that an attempt to open such an address would be recorded.
    // An empty list then shows that the gallery sent nothing out.
    OpenedUrls opened({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"), QStringLiteral("file")});
    const QString longTitle = QStringLiteral("A very long title of a page that cannot fit the tile");
    g.AddLink(QStringLiteral("w1"), QStringLiteral("https://example.org/a"), longTitle, Jan3);
    g.AddLink(QStringLiteral("w2"), QStringLiteral("file:///etc/passwd"), QStringLiteral("local"), Jan5);
    // One second later than w2, which makes the newest-first order of the two certain.
    g.AddLink(QStringLiteral("w3"), QStringLiteral("ftp://example.org/b"), QStringLiteral("ftp"), Jan5 + 1000);
    const QString notes = g.File(QStringLiteral("notes.txt"), "plain words\n");
    const QString script = g.File(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n");
    // This path is built but no file is written to it, so the entry looks like a picture deleted
    // after it was received.
    const QString gone = g.dir.filePath(QStringLiteral("gone.png"));
    g.OpenGallery({GalleryView::Media(QStringLiteral("n"), notes, Jan5, QStringLiteral("text/plain"), QStringLiteral("notes.txt")),
                   GalleryView::Media(QStringLiteral("s"), script, Jan3, QStringLiteral("application/x-sh"),
                                      QStringLiteral("run.sh")),
                   GalleryView::Media(QStringLiteral("gone"), gone, Dec20)});

    // Links: only link entries, newest first; a label without a picture is cut with an ellipsis.
    g.Tab(2);
    ASSERT_EQ(g.Ids(), (QStringList{QStringLiteral("ftp://example.org/b"), QStringLiteral("file:///etc/passwd"),
                                    QStringLiteral("https://example.org/a")}));
    auto *label = g.Row(QStringLiteral("https://example.org/a"))->findChild<QLabel *>(QStringLiteral("MediaGalleryLabel"));
    ASSERT_TRUE(label);
    // The full title stays in a property while the visible text is shortened to fit the label's 96
    // pixels.
    EXPECT_EQ(label->property("FullText").toString(), longTitle);
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("…"))) << label->text().toStdString();
    EXPECT_LT(label->text().size(), longTitle.size());
    EXPECT_EQ(label->width(), 96);

    // A web address reaches the browser; a file address or another scheme reaches nothing.
    g.Click(g.Row(QStringLiteral("file:///etc/passwd")));
    g.Click(g.Row(QStringLiteral("ftp://example.org/b")));
    // The refused addresses are clicked first, while the list is still empty. value(0) returns an
    // empty QUrl when there is no entry, so building the failure message cannot read past the end.
    EXPECT_TRUE(opened.Opened.isEmpty()) << opened.Opened.value(0).toString().toStdString();
    g.Click(g.Row(QStringLiteral("https://example.org/a")));
    EXPECT_EQ(opened.Opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});

    // Files: a plain text goes to its program; a script is only shown in its folder.
    g.Tab(3);
    ASSERT_EQ(g.Ids(), (QStringList{QStringLiteral("n"), QStringLiteral("s")}));
    g.Click(g.Row(QStringLiteral("n")));
    // The count of two is the web address opened earlier plus the text file. The script must leave
    // it at two and add its path to revealed instead.
    ASSERT_EQ(opened.Opened.size(), 2);
    EXPECT_EQ(opened.Opened.last(), QUrl::fromLocalFile(notes));
    g.Click(g.Row(QStringLiteral("s")));
    EXPECT_EQ(opened.Opened.size(), 2);
    EXPECT_EQ(g.revealed, QStringList{script});

    // A picture whose file was deleted does nothing.
    g.Tab(0);
    // The text file and the script belong to the files tab, so the missing picture is the single
    // row here.
    ASSERT_EQ(g.Ids(), QStringList{QStringLiteral("gone")});
    g.Click(g.Row(QStringLiteral("gone")));
    EXPECT_EQ(opened.Opened.size(), 2);
    EXPECT_EQ(g.revealed.size(), 1);
    EXPECT_FALSE(g.vm->IsMediaPlayerOpen());
    EXPECT_TRUE(g.vm->IsMediaGalleryOpen());
}

} // namespace
} // namespace Quelvan::Testing
