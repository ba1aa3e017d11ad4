// Files, pastes, GIFs and the other sends of the composer on the fake facade: what the facade is
// asked, what the status line says, and that the composer's temporary files live in the
// instance's private folder and are gone when the send ends.

#include "tests/client/ui/chats/ChatsFixture.h"
#include "tests/client/ui/composer/ComposerFixture.h"

#include "common/Errors.h"
#include "platform/PrivateTempFolder.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>

#include <gtest/gtest.h>

using Quelvan::Testing::ComposerFixture;
namespace Names = Quelvan::Controls::ViewModels::ComposerTempNames;

namespace {

// Sends picked, dropped and pasted files and GIFs through the composer and checks the arguments
// the fake client recorded. Temporary files exist only while a send runs, so the tests that care
// about them answer SendFileMessageAsync with code that reads path, permissions and bytes during
// the call, then check afterwards that the file is gone. Most tests use ComposerFixture; the one
// about typing during a send uses ChatsFixture, because it needs real chat switching and drafts.
// The last test plants leftovers before the composer first opens its folder, since the sweep
// happens only then.
constexpr QFileDevice::Permissions ModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
// Owner only, 0700 in octal. The execute bit is what lets the owner enter the folder; files get
// 0600.
const QFileDevice::Permissions FolderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions FileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Qt also reports the current user's own access as separate bits. Without the mask those would be
// set too, and a 0600 file would not compare equal to FileMode.
QFileDevice::Permissions Mode(const QString &path)
{
    return QFile::permissions(path) & ModeBits;
}

} // namespace

TEST(ComposerFiles, APickedFileTakesTheTrimmedCaptionAndViewOnceKeepsTheText)
{
    struct Case {
        bool viewOnce;
        QString caption, textAfter, status;
    };
    // The same text "  hi  " goes through both commands. The plain send takes "hi" as caption and
    // empties the box; the view-once send records no caption and leaves the text with its spaces.
    const std::vector<Case> cases = {
        {false, QStringLiteral("hi"), QString(), QStringLiteral("已发送：a.jpg")},
        {true, QStringLiteral("none"), QStringLiteral("  hi  "), QStringLiteral("已发送阅后即焚：a.jpg")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.viewOnce);
        ComposerFixture f;
        f.vm->setComposeText(QStringLiteral("  hi  "));
        f.picked = f.MakeFile(QStringLiteral("a.jpg"));
        f.Run(c.viewOnce ? f.vm->AttachViewOnceAsync() : f.vm->AttachPhotosAsync());
        const auto args = f.client->LastArgs(QStringLiteral("SendFileMessageAsync"));
        ASSERT_EQ(args.size(), 8);
        // The arguments start with the conversation id, the peer's service id, the file path, the
        // caption and the view-once flag. Index 6, false here, is the one the GIF test expects to
        // be true.
        EXPECT_EQ(args.mid(0, 3), (QStringList{QStringLiteral("c1"), QStringLiteral("aci-peer"), *f.picked}));
        EXPECT_EQ(args[3], c.caption);
        EXPECT_EQ(args[4], c.viewOnce ? QStringLiteral("true") : QStringLiteral("false"));
        EXPECT_EQ(args.mid(5), (QStringList{QStringLiteral("false"), QStringLiteral("false"), QStringLiteral("none")}));
        EXPECT_EQ(f.vm->ComposeText(), c.textAfter);
        EXPECT_EQ(f.vm->StatusText(), c.status);
        // The dialog opened after the menu's pause, with the media filter.
        EXPECT_TRUE(f.Delays().contains(80));
        ASSERT_EQ(f.dialogs.size(), 1);
        // A recorded dialog holds its title first and its list of filters second, and the first
        // filter must be the one for media.
        EXPECT_EQ(f.dialogs[0].first,
                  c.viewOnce ? QStringLiteral("选择阅后即焚照片或视频") : QStringLiteral("选择照片或视频"));
        EXPECT_EQ(f.dialogs[0].second.value(0).first, QStringLiteral("媒体文件"));
        // The refresh of the chat has to be the last recorded seam, so nothing else recorded may
        // follow it.
        EXPECT_TRUE(f.vm->Seams.endsWith(QStringLiteral("RefreshConversationsAsync(c1)")));
    }
}

TEST(ComposerFiles, TheAttachDialogRefusesOrReportsBeforeAnythingIsSent)
{
    struct Case {
        const char *name;
        std::function<void(ComposerFixture &)> arrange;
        QString status;
        int dialogs;
    };
    // The dialog count tells how far each case gets. Zero means the refusal came before the dialog
    // opened, one means the dialog was shown and the picked result was then judged.
    const std::vector<Case> cases = {
        {"no conversation", [](ComposerFixture &f) { f.vm->Target.reset(); }, QStringLiteral("请先选择会话"), 0},
        {"message request", [](ComposerFixture &f) { f.vm->Target->CanWrite = false; },
         QStringLiteral("请先接受消息请求"), 0},
        {"cancelled", [](ComposerFixture &f) { f.picked.reset(); }, QStringLiteral("已取消选择文件"), 1},
        {"gone", [](ComposerFixture &f) { f.picked = f.temp.file(QStringLiteral("gone.txt")); },
         QStringLiteral("文件不存在"), 1},
        {"failed",
         [](ComposerFixture &f) {
             // The file exists, so this case passes the check that stops "gone" and reaches the
             // client. The client's message then follows the prefix in the status line.
             f.picked = f.MakeFile(QStringLiteral("doc.txt"));
             f.client->Fail(QStringLiteral("SendFileMessageAsync"),
                            Corvanti::InvalidOperationException(QStringLiteral("阅后即焚只能发送照片或视频")));
         },
         QStringLiteral("发送文件失败：阅后即焚只能发送照片或视频"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ComposerFixture f;
        f.vm->setComposeText(QStringLiteral("keep"));
        c.arrange(f);
        f.Run(f.vm->AttachViewOnceAsync());
        EXPECT_EQ(f.vm->StatusText(), c.status);
        EXPECT_EQ(f.dialogs.size(), c.dialogs);
        // Neither a refusal nor a failure may cost the user the typed text.
        EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("keep"));
        // Only the failing send gets as far as the client; the other cases have to stop before it.
        if (std::string(c.name) != "failed")
            EXPECT_EQ(f.client->CallCount(QStringLiteral("SendFileMessageAsync")), 0);
    }
}

TEST(ComposerFiles, DroppedFilesGoOneByOneInOrderAndOnlyExistingOnes)
{
    ComposerFixture f;
    const QString first = f.MakeFile(QStringLiteral("one.txt"));
    const QString second = f.MakeFile(QStringLiteral("two.txt"));
    // A folder exists on disk but is not a file, so a check for mere existence would wrongly let
    // it through.
    QDir().mkpath(f.temp.file(QStringLiteral("folder")));
    // The unusable entries sit between the two real files, which shows that they are skipped and
    // do not end the batch. The result is true because something was sent.
    EXPECT_TRUE(f.Run(f.vm->SendDroppedFilesAsync(
        {first, f.temp.file(QStringLiteral("folder")), f.temp.file(QStringLiteral("gone")), QString(), second})));
    QStringList sent;
    for (const auto &call : f.client->Calls())
        if (call.Name == QStringLiteral("SendFileMessageAsync"))
            sent << call.Args[2];
    EXPECT_EQ(sent, (QStringList{first, second}));

    // Only missing paths, or a composer that may not take files: nothing at all.
    f.vm->setStatusText(QStringLiteral("before"));
    EXPECT_FALSE(Corvanti::Testing::waitFor(f.vm->SendDroppedFilesAsync({f.temp.file(QStringLiteral("gone"))})));
    // Editing a message blocks dropped files. The edit target is cleared again before the settings
    // are opened, so each refusal has a single cause.
    f.vm->setEditTargetId(QStringLiteral("m1"));
    EXPECT_FALSE(Corvanti::Testing::waitFor(f.vm->SendDroppedFilesAsync({first})));
    f.vm->setEditTargetId(QString());
    f.vm->setSettingsOpen(true);
    EXPECT_FALSE(Corvanti::Testing::waitFor(f.vm->SendDroppedFilesAsync({first})));
    // These refusals are silent, unlike those of the attach dialog, so the earlier status text
    // stays.
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("before"));
    // The two calls are those of the first drop; the three refused drops added none.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendFileMessageAsync")), 2);
}

// Through the real selection: what the user typed while a file was on its way is not the caption
// that went, here or in the chat opened meanwhile, and the chat left keeps no copy of the caption.
TEST(ComposerFiles, TextTypedWhileAFileIsOnItsWayStays)
{
    Quelvan::Testing::ChatsFixture f;
    Corvanti::Testing::TempDataDir temp;
    const QString file = temp.file(QStringLiteral("a.txt"));
    {
        // The inner scope closes the file, so its bytes are written out before it is sent.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("data");
    }
    f.Load({Quelvan::Testing::Chat(QStringLiteral("a"), QStringLiteral("Ann")),
            Quelvan::Testing::Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    // Selects Ann, the first row, which gives the composer a chat to send to.
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    struct Case {
        const char *name;
        bool switchChat;
        QString caption, typed;
    };
    // The order matters: the second case ends with Ben selected, while both cases have to start in
    // Ann's chat.
    for (const auto &c : std::vector<Case>{{"same chat", false, QStringLiteral("look"), QStringLiteral("next one")},
                                           {"another chat", true, QStringLiteral("see"), QStringLiteral("for Ben")}}) {
        SCOPED_TRACE(c.name);
        f.vm->setComposeText(u' ' + c.caption + u' ');
        f.client->Hold(QStringLiteral("SendFileMessageAsync"));
        auto sending = f.vm->SendDroppedFilesAsync({file});
        // The new text may be typed only once the send is waiting in the client. Earlier, it could
        // be taken for the caption.
        ASSERT_TRUE(Corvanti::Testing::waitUntil(
            [&] { return f.client->Waiting(QStringLiteral("SendFileMessageAsync")) == 1; }));
        if (c.switchChat)
            ASSERT_TRUE(f.vm->TryJumpToConversation(1));
        f.vm->setComposeText(c.typed);
        f.client->Release(QStringLiteral("SendFileMessageAsync"));
        EXPECT_TRUE(Corvanti::Testing::waitFor(std::move(sending)));
        EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendFileMessageAsync")).value(3), c.caption);
        // A send that simply emptied the box when it finished would lose "next one", or "for Ben"
        // in the other chat.
        EXPECT_EQ(f.vm->ComposeText(), c.typed);
        EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已发送：a.txt"));
        if (c.switchChat) {
            // The caption A's draft held while the file went is gone from the store and the row.
            ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !f.SavedDraftsFor(QStringLiteral("a")).isEmpty(); }));
            // Leaving the chat may first save the caption as a draft, so only the last save
            // counts. An empty text and "null" both stand for no draft.
            const QString last = f.SavedDraftsFor(QStringLiteral("a")).last();
            EXPECT_TRUE(last.isEmpty() || last == QStringLiteral("null")) << last.toStdString();
            EXPECT_FALSE(f.Row(QStringLiteral("a"))->Draft.has_value());
        }
    }
}

TEST(ComposerFiles, APastedImageIsSentFromThePrivateFolderAndRemovedWhetherItWentOrNot)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        // With true the instance's folder lies below the fixture's run folder, as checked further
        // down. Without it, the GIF test finds the folder at tmp in rovoziDir.
        ComposerFixture f(true);
        QImage image(4, 3, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        auto *data = new QMimeData;
        data->setData(QStringLiteral("image/png"), png);
        QGuiApplication::clipboard()->setMimeData(data);
        QString seenPath;
        QFileDevice::Permissions seenMode;
        QFileDevice::Permissions seenFileMode;
        // Runs while the send is in progress, the only time the pasted file can be inspected. The
        // second round throws after looking, to show that a failed send removes the file as well.
        f.client->Answer(QStringLiteral("SendFileMessageAsync"), [&]() -> std::any {
            seenPath = f.client->LastArgs(QStringLiteral("SendFileMessageAsync")).value(2);
            seenMode = Mode(QFileInfo(seenPath).path());
            seenFileMode = Mode(seenPath);
            if (fails)
                throw std::runtime_error("upload refused");
            return {};
        });
        f.vm->setComposeText(QStringLiteral(" look "));
        f.Run(f.vm->PasteClipboardImageAsync());
        // An empty path means that the send was never reached; the status line printed with it
        // tells why.
        ASSERT_FALSE(seenPath.isEmpty()) << f.vm->StatusText().toStdString();
        // Written as PNG into the paste folder of the instance's folder under the runtime folder.
        EXPECT_EQ(QFileInfo(seenPath).path(), QDir(f.Folder()).filePath(Names::PasteFolder));
        EXPECT_TRUE(f.Folder().startsWith(f.temp.file(QStringLiteral("run")) + u'/'));
        EXPECT_TRUE(seenPath.endsWith(QStringLiteral(".png")));
        EXPECT_EQ(seenMode, FolderMode);
        EXPECT_EQ(seenFileMode, FileMode);
        EXPECT_EQ(Mode(f.Folder()), FolderMode);
        EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendFileMessageAsync")).value(3), QStringLiteral("look"));
        // The permissions were read from this same path during the send, so its absence now means
        // the file was removed afterwards.
        EXPECT_FALSE(QFile::exists(seenPath));
        EXPECT_EQ(f.vm->StatusText(), fails ? QStringLiteral("发送文件失败：upload refused")
                                            : QStringLiteral("已发送：") + QFileInfo(seenPath).fileName());
    }
    // A new fixture starts without recorded calls, so the zero below speaks for the text-only
    // clipboard alone.
    ComposerFixture f;
    QGuiApplication::clipboard()->setText(QStringLiteral("only text"));
    f.Run(f.vm->PasteClipboardImageAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("剪贴板里没有图片"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendFileMessageAsync")), 0);
    // The clipboard belongs to the whole application, so it is emptied to keep the text from
    // reaching later tests.
    QGuiApplication::clipboard()->clear();
}

TEST(ComposerGifs, TheNamesOfTheGifFilesAndPreviews)
{
    // The group captures the extension with its dot, which is the part that depends on the url.
    static const QRegularExpression gif(QStringLiteral("^quelvan-gif-[0-9a-f]{32}(\\.[A-Za-z0-9]+)$"));
    struct GifCase {
        QString url, extension;
    };
    // The extension comes from the path and not the query, so giphy.gif?cid=9 gives .gif. A path
    // without one, one as long as .toolong, one with an escaped slash as in g%2Ff, and text that
    // is no url each fall back to .mp4.
    for (const auto &c : std::vector<GifCase>{
             {QStringLiteral("https://media.example/v1/abc"), QStringLiteral(".mp4")},
             {QStringLiteral("https://media.example/v1/abc/giphy.gif?cid=9"), QStringLiteral(".gif")},
             {QStringLiteral("https://media.example/v1/a.toolong"), QStringLiteral(".mp4")},
             {QStringLiteral("https://media.example/v1/a.g%2Ff"), QStringLiteral(".mp4")},
             {QStringLiteral("not a url at all ::"), QStringLiteral(".mp4")},
         }) {
        SCOPED_TRACE(c.url.toStdString());
        const auto match = gif.match(Names::GifFile(c.url));
        ASSERT_TRUE(match.hasMatch()) << Names::GifFile(c.url).toStdString();
        EXPECT_EQ(match.captured(1), c.extension);
    }
    // The same url gives two different names, so two sends of one GIF do not share a temporary
    // file.
    EXPECT_NE(Names::GifFile(QStringLiteral("https://x/a.gif")), Names::GifFile(QStringLiteral("https://x/a.gif")));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^quelvan-voice-[0-9a-f]{32}\\.wav$")).match(Names::VoiceFile()).hasMatch());

    // The id ../up would lead out of the preview folder if used as a name, so the SHA-256 of the
    // id in hex takes its place.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(QByteArrayLiteral("../up"), QCryptographicHash::Sha256).toHex());
    struct PreviewCase {
        QString id, url, name;
    };
    // An id of letters, digits, dash and underscore is kept as the name. 65 letters are hashed
    // although each is allowed, because the length counts too. Without an extension in the url,
    // the preview gets .webp.
    for (const auto &c : std::vector<PreviewCase>{
             {QStringLiteral("abc-1_Z"), QStringLiteral("https://media.example/p/abc"), QStringLiteral("abc-1_Z.webp")},
             {QStringLiteral("abc"), QStringLiteral("https://media.example/p/200.gif?x=1"), QStringLiteral("abc.gif")},
             {QStringLiteral("../up"), QStringLiteral("https://media.example/p/a.png"),
              digest + QStringLiteral(".png")},
             {QString(65, u'a'), QStringLiteral("https://m/p"),
              QString::fromLatin1(QCryptographicHash::hash(QByteArray(65, 'a'), QCryptographicHash::Sha256).toHex()) +
                  QStringLiteral(".webp")},
         }) {
        SCOPED_TRACE(c.id.toStdString());
        // Unlike the name of a GIF to send, this one depends only on id and url, so a later search
        // can find the cached file again.
        EXPECT_EQ(Names::GifPreviewFile(c.id, c.url), c.name);
    }
}

TEST(ComposerGifs, AGifIsWrittenToThePrivateFolderSentAsGifAndRemovedWhetherItWentOrNot)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        ComposerFixture f;
        f.client->AnswerValue(QStringLiteral("DownloadGifAsync"), QByteArrayLiteral("GIF89a-bytes"));
        QString seenPath;
        QByteArray seenBytes;
        QFileDevice::Permissions seenMode;
        // Reads the file back during the send, which proves that the downloaded bytes were
        // completely written before the client was asked to send them.
        f.client->Answer(QStringLiteral("SendFileMessageAsync"), [&]() -> std::any {
            seenPath = f.client->LastArgs(QStringLiteral("SendFileMessageAsync")).value(2);
            QFile file(seenPath);
            file.open(QIODevice::ReadOnly);
            seenBytes = file.readAll();
            seenMode = Mode(seenPath);
            if (fails)
                throw std::runtime_error("GIF 太大");
            return {};
        });
        f.vm->setIsEmojiPickerOpen(true);
        f.vm->setComposeText(QStringLiteral("stays"));
        Quelvan::Controls::ViewModels::GifPickItem item{QStringLiteral("g1"),
                                                        QStringLiteral("Cat"),
                                                        QStringLiteral("https://media.example/v1/g1"),
                                                        QStringLiteral("https://media.example/p/g1"),
                                                        std::nullopt,
                                                        false};
        f.Run(f.vm->SendGifAsync(item));
        // A GIF lies directly in the instance's folder, while a pasted image goes into a subfolder
        // of it.
        EXPECT_EQ(QFileInfo(seenPath).path(), f.Folder());
        EXPECT_EQ(f.Folder(), QDir(f.temp.rovoziDir()).filePath(QStringLiteral("tmp")));
        // The name follows the url, which ends in g1 without an extension. It therefore gets .mp4
        // even though the bytes begin with GIF89a.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^quelvan-gif-[0-9a-f]{32}\\.mp4$"))
                        .match(QFileInfo(seenPath).fileName())
                        .hasMatch())
            << seenPath.toStdString();
        EXPECT_EQ(seenBytes, QByteArrayLiteral("GIF89a-bytes"));
        EXPECT_EQ(seenMode, FileMode);
        EXPECT_FALSE(QFile::exists(seenPath));
        const auto args = f.client->LastArgs(QStringLiteral("SendFileMessageAsync"));
        // The box holds "stays", but the GIF goes without a caption and the text is left alone.
        // The last flag, index 6, marks the send as a GIF.
        EXPECT_EQ(args.mid(3, 4), (QStringList{QStringLiteral("none"), QStringLiteral("false"), QStringLiteral("false"),
                                               QStringLiteral("true")}));
        EXPECT_FALSE(f.vm->IsEmojiPickerOpen());
        EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("stays"));
        // Only a GIF that was sent is remembered as recent; after a failure the count stays at
        // zero.
        EXPECT_EQ(f.client->CallCount(QStringLiteral("RememberRecentGifAsync")), fails ? 0 : 1);
        EXPECT_EQ(f.vm->StatusText(), fails ? QStringLiteral("发送 GIF 失败：GIF 太大") : QStringLiteral("已发送 GIF"));
    }
}

TEST(ComposerGifs, PreviewsAreCachedInThePrivateFolderAndAFailedOneLeavesNoPreview)
{
    ComposerFixture f;
    using Hit = Quelvan::Core::Models::GifSearchHit;
    // The id b/2 contains a slash and cannot serve as a file name, and c3 is the one whose
    // download fails below. Only a1 is marked as recent.
    f.client->AnswerValue(QStringLiteral("SearchGifsAsync"),
                          QList<Hit>{{QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("https://m/p/a1"),
                                      QStringLiteral("https://m/v/a1"), true},
                                     {QStringLiteral("b/2"), QStringLiteral("B"), QStringLiteral("https://m/p/b.gif"),
                                      QStringLiteral("https://m/v/b"), false},
                                     {QStringLiteral("c3"), QStringLiteral("C"), QStringLiteral("https://m/p/c3.png"),
                                      QStringLiteral("https://m/v/c"), false}});
    f.client->Answer(QStringLiteral("DownloadGifAsync"), [&]() -> std::any {
        const QString url = f.client->LastArgs(QStringLiteral("DownloadGifAsync")).value(0);
        if (url.contains(QStringLiteral("c3")))
            throw std::runtime_error("下载 GIF 失败");
        return QByteArray("preview of " + url.toUtf8());
    });
    ASSERT_TRUE(f.vm->OpenGifPicker());
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->GifItems().size() == 3; }));
    const QString folder = QDir(f.Folder()).filePath(Names::GifPreviewFolder);
    const auto &items = f.vm->GifItems();
    EXPECT_EQ(items[0].PreviewPath, QDir(folder).filePath(QStringLiteral("a1.webp")));
    EXPECT_EQ(items[1].PreviewPath,
              QDir(folder).filePath(Names::GifPreviewFile(QStringLiteral("b/2"), items[1].PreviewUrl)));
    EXPECT_TRUE(items[1].PreviewPath->endsWith(QStringLiteral(".gif")));
    // A failed download leaves the item in the list without a path, and the picker's status stays
    // empty, so one missing preview is not reported as an error.
    EXPECT_FALSE(items[2].PreviewPath.has_value());
    EXPECT_TRUE(items[0].IsRecent);
    EXPECT_EQ(Mode(folder), FolderMode);
    EXPECT_EQ(Mode(*items[0].PreviewPath), FileMode);
    EXPECT_TRUE(f.vm->GifStatusText().isEmpty());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("DownloadGifAsync")), 3);

    // A later search shows the cached previews without downloading them again; only 400 ms after
    // the last key.
    f.vm->setEmojiSearchQuery(QStringLiteral("c"));
    f.vm->setEmojiSearchQuery(QStringLiteral("ca"));
    // Both keys ask for a 400 ms delay, yet the only search so far is the one made on opening.
    // Firing the delay then runs a single search, for "ca".
    EXPECT_EQ(f.Delays().mid(f.Delays().size() - 2), (QList<int>{400, 400}));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SearchGifsAsync")), 1);
    f.Fire(400);
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->CallCount(QStringLiteral("SearchGifsAsync")) == 2; }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SearchGifsAsync")).value(0), QStringLiteral("ca"));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->GifStatusText().isEmpty(); }));
    // Three downloads came from the opening search. The second search finds a1 and b/2 on disk and
    // asks again only for c3, whose failure left nothing in the cache, which makes four.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("DownloadGifAsync")), 4);
}

TEST(ComposerFiles, OneUseFilesOfAnEarlierRunGoWhenTheFolderIsFirstOpenedAndTheCacheStays)
{
    ComposerFixture f;
    // The path is worked out without the composer, so its first use of the folder, and with it the
    // sweep, is still to come when the leftovers are written.
    const QString folder = Corvanti::Platform::PrivateTempFolder(f.temp.rovoziDir()).Path();
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("quelvan-paste"))));
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("quelvan-gif-preview"))));
    const auto write = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left");
    };
    const QString voice = QDir(folder).filePath(QStringLiteral("quelvan-voice-0123.wav"));
    const QString gif = QDir(folder).filePath(QStringLiteral("quelvan-gif-0123.mp4"));
    const QString paste = QDir(folder).filePath(QStringLiteral("quelvan-paste/clip.png"));
    const QString preview = QDir(folder).filePath(QStringLiteral("quelvan-gif-preview/g1.webp"));
    // This prefix is not among those the composer sweeps, so the file has to survive although it
    // lies next to the voice and GIF leftovers.
    const QString viewOnce = QDir(folder).filePath(QStringLiteral("quelvan-vo-0123.jpg"));
    for (const QString &path : {voice, gif, paste, preview, viewOnce})
        write(path);

    // Asking for the folder the first time is what sweeps it, so the checks below need no send.
    ASSERT_EQ(f.vm->ComposerTempFolder(), folder);
    EXPECT_FALSE(QFile::exists(voice));
    EXPECT_FALSE(QFile::exists(gif));
    EXPECT_FALSE(QFile::exists(paste));
    EXPECT_TRUE(QFile::exists(preview));
    EXPECT_TRUE(QFile::exists(viewOnce));

    // Once only: a file of this run's send in flight is never swept by the next use of the folder.
    write(voice);
    // The same voice name was removed by the first call and must now survive, which shows that the
    // sweep is tied to the first opening and not to the file's name alone.
    ASSERT_EQ(f.vm->ComposerTempFolder(), folder);
    EXPECT_TRUE(QFile::exists(voice));
}
