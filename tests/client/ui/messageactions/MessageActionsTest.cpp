// The message menu, copy and save, the action keys and selection mode of the session view model on
// the fake facade; text copies are recorded where they reach the clipboard, images go to the real
// one (Xvfb), the save dialog and file manager are fakes.

#include "BuildPaths.h"
#include "tests/client/ui/messageactions/MessageActionsFixture.h"

#include "client/ui/desktop/ExplorerReveal.h"
#include "client/ui/desktop/MfPlayHost.h"
#include "platform/desktop/FileManager.h"
#include "tests/client/ui/desktop/AudioFiles.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMediaPlayer>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>

namespace Quelvan::Testing {
namespace {

// ---- The menu -----------------------------------------------------------------------------------

TEST(MessageMenu, SettingTheRowAnnouncesItAndTheNineGatesInOrder)
{
    ActionsFixture f;
    const auto row = f.AddText(QStringLiteral("m1"), true, TimelineNow - 1000);
    // The recorder is attached after the row was appended, so the notices raised by AddText itself
    // stay out of the list compared below.
    NoticeRecorder notices(f.vm.get());
    f.vm->setContextMenuMessage(row);
    const QStringList names{QStringLiteral("ContextMenuMessage"),         QStringLiteral("MessageMenuCanReply"),
                            QStringLiteral("MessageMenuCanForward"),      QStringLiteral("MessageMenuCanCopy"),
                            QStringLiteral("MessageMenuCanCopyImage"),    QStringLiteral("MessageMenuCanSave"),
                            QStringLiteral("MessageMenuCanShowInFolder"), QStringLiteral("MessageMenuCanEdit"),
                            QStringLiteral("MessageMenuCanDelete"),       QStringLiteral("MessageMenuCanDetails")};
    // The comparison is exact. With ten names the single set must raise twenty notices, all ten
    // "changing:" entries first and then all ten "changed:" entries in the same order.
    // Interleaving the pairs, or announcing one property twice, fails the test.
    QStringList expected;
    for (const auto &n : names)
        expected << QStringLiteral("changing:") + n;
    for (const auto &n : names)
        expected << QStringLiteral("changed:") + n;
    EXPECT_EQ(notices.notices(), expected);
    notices.clear();
    // Setting the row that is already set must be silent, so the setter has to compare before it
    // announces anything.
    f.vm->setContextMenuMessage(row);
    EXPECT_TRUE(notices.notices().isEmpty());
    // An outgoing text without an attachment can be replied to and deleted, but it has no file
    // behind it, so saving and showing in a folder stay off.
    EXPECT_TRUE(f.vm->MessageMenuCanReply());
    EXPECT_TRUE(f.vm->MessageMenuCanDelete());
    EXPECT_FALSE(f.vm->MessageMenuCanSave());
    EXPECT_FALSE(f.vm->MessageMenuCanShowInFolder());
}

TEST(MessageMenu, OpensOutsideSelectionModeOnlyAndAnEntryWithoutARowOnlyCloses)
{
    ActionsFixture f;
    const auto row = f.AddText(QStringLiteral("m1"), true, TimelineNow - 1000, QStringLiteral("copy me"));
    // The emoji picker is opened first so that opening the message menu can be seen to close it.
    f.vm->setIsEmojiPickerOpen(true);
    f.vm->OpenMessageContextMenu(row);
    EXPECT_TRUE(f.vm->IsMessageContextMenuOpen());
    EXPECT_FALSE(f.vm->IsEmojiPickerOpen());
    EXPECT_EQ(f.vm->ContextMenuMessage(), row.get());

    // An entry chosen once the row is gone closes the menu and does nothing else.
    setClipboardText(QStringLiteral("before"));
    // The clipboard marker and the emptied status line are there to expose side effects: a copy
    // would replace "before", and either a success or a refusal would leave text in the status.
    f.vm->setStatusText(QString());
    f.vm->setContextMenuMessage(nullptr);
    f.vm->MessageMenuCopy();
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));
    EXPECT_TRUE(f.vm->StatusText().isEmpty());

    // With the row the same entry copies through the row's request.
    f.vm->OpenMessageContextMenu(row);
    f.vm->MessageMenuCopy();
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());
    // Choosing an entry also drops the row the menu was opened for, so a later command cannot act
    // on it by accident.
    EXPECT_EQ(f.vm->ContextMenuMessage(), nullptr);
    EXPECT_EQ(clipboardText(), QStringLiteral("copy me"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已复制"));

    f.vm->EnterMessageSelection();
    // The row is looked up again after the mode was entered, so the check does not rely on the row
    // object being the same one as before.
    const auto ticked = f.Shown(QStringLiteral("m1"));
    f.vm->OpenMessageContextMenu(ticked);
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());
    EXPECT_FALSE(f.vm->TryOpenMessageContextMenuShortcut());
}

// ---- Action keys --------------------------------------------------------------------------------

TEST(MessageKeys, TickedThenMenuThenHighlightedThenNewestQualifyingRow)
{
    ActionsFixture f;
    f.AddText(QStringLiteral("m1"), true, TimelineNow - 4000);
    f.AddText(QStringLiteral("m2"), true, TimelineNow - 3000);
    f.AddText(QStringLiteral("m3"), true, TimelineNow - 2000);
    f.AddText(QStringLiteral("m4"), false, TimelineNow - 1000);
    const auto canDelete = [](const MessageItemViewModel &r) { return r.CanDelete(); };
    // An unresolved message becomes an empty string here, so a wrong result shows up as a plain
    // mismatch of ids and not as a null access.
    const auto id = [&] {
        const auto row = f.vm->ResolveShortcutMessage(canDelete);
        return row ? row->Id() : QString();
    };
    // The newest row that qualifies, not the newest row (m4 is the peer's).
    EXPECT_EQ(id(), QStringLiteral("m3"));
    // A highlighted row that qualifies wins over the newest one: m2 is returned although m3 is
    // newer and could be deleted as well.
    f.vm->setHighlightedMessage(f.Shown(QStringLiteral("m2")));
    EXPECT_EQ(id(), QStringLiteral("m2"));
    f.vm->setContextMenuMessage(f.Shown(QStringLiteral("m1")));
    EXPECT_EQ(id(), QStringLiteral("m1"));
    // A candidate that fails the predicate is passed over and does not end the search. The menu
    // row m4 belongs to the peer, so the lookup falls through to the highlighted m2.
    f.vm->setContextMenuMessage(f.Shown(QStringLiteral("m4")));
    EXPECT_EQ(id(), QStringLiteral("m2"));
    f.vm->setContextMenuMessage(nullptr);
    f.vm->setHighlightedMessage(nullptr);
    // The menu row and the highlight are cleared beforehand, so that in the next step only the
    // ticks and the newly set menu row compete.
    f.vm->EnterMessageSelection();
    f.vm->ToggleMessageSelected(QStringLiteral("m4"));
    f.vm->ToggleMessageSelected(QStringLiteral("m2"));
    // Two rules meet here. Among the ticked rows m4 is skipped because it cannot be deleted,
    // leaving m2, and a ticked row goes before the menu row m1 even though m1 would qualify.
    f.vm->setContextMenuMessage(f.Shown(QStringLiteral("m1")));
    EXPECT_EQ(id(), QStringLiteral("m2"));
    f.vm->CancelMessageSelection();
    // When no row satisfies the predicate the result is null, so callers of the lookup have to
    // check for it.
    EXPECT_EQ(f.vm->ResolveShortcutMessage([](const MessageItemViewModel &) { return false; }), nullptr);
}

TEST(MessageKeys, ReplyKeyTogglesTheReplyAndTheKeysNeedAChat)
{
    ActionsFixture f;
    f.AddText(QStringLiteral("m1"), false, TimelineNow - 2000);
    f.AddText(QStringLiteral("m2"), false, TimelineNow - 1000);
    // With nothing ticked, highlighted or in the menu, the key takes the newest row, m2. The
    // second press resolves to the same row and therefore clears the reply instead of setting it
    // again.
    EXPECT_TRUE(f.vm->TryReplyShortcut());
    EXPECT_EQ(f.vm->ReplyTargetId(), QStringLiteral("m2"));
    EXPECT_TRUE(f.vm->TryReplyShortcut());
    EXPECT_TRUE(f.vm->ReplyTargetId().isEmpty());

    // The menu row takes precedence over the newer m2, and using the key closes the menu just as
    // choosing an entry would.
    f.vm->OpenMessageContextMenu(f.Shown(QStringLiteral("m1")));
    EXPECT_TRUE(f.vm->TryReplyShortcut());
    EXPECT_EQ(f.vm->ReplyTargetId(), QStringLiteral("m1"));
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());

    // Chat A was opened by the fixture and its rows would still qualify, so it is the change of
    // tab that turns the keys off. Both shortcuts report false, meaning the key press was not
    // used.
    f.vm->SetMainNavTab(Controls::ViewModels::MainNavTab::Calls);
    EXPECT_FALSE(f.vm->CanUseMessageActionKeys());
    EXPECT_FALSE(f.vm->TryReplyShortcut());
    EXPECT_FALSE(f.vm->TryDeleteShortcut());
}

TEST(MessageKeys, DeleteKeyDeletesTheResolvedRowAtOnce)
{
    ActionsFixture f;
    f.AddText(QStringLiteral("m1"), true, TimelineNow - 2000);
    f.AddText(QStringLiteral("m2"), false, TimelineNow - 1000);
    // The newest row m2 is the peer's and is passed over for m1. The shortcut only reports that it
    // took the key, so the facade call is waited for separately.
    ASSERT_TRUE(f.vm->TryDeleteShortcut());
    ASSERT_TRUE(waitUntil([&] { return f.client->CallCount(QStringLiteral("DeleteMessageAsync")) == 1; }));
    // Argument 0 of this call is the chat and argument 1 the message id; the other delete tests
    // read the same position.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("DeleteMessageAsync")).value(1), QStringLiteral("m1"));
}

// ---- Copy and save ------------------------------------------------------------------------------

TEST(MessageCopy, NothingToCopyForADeletedOrViewOnceMessage)
{
    ActionsFixture f;
    ChatMessage deleted = Msg(QStringLiteral("d"), QStringLiteral("A"), false, TimelineNow - 2000);
    deleted.IsDeleted = true;
    ChatMessage once = Msg(QStringLiteral("v"), QStringLiteral("A"), false, TimelineNow - 1000);
    once.IsViewOnce = true;
    // BindMessage builds a row without appending it to the chat, so CopyMessage is exercised
    // directly for both kinds of message. The "kept" marker proves that a refused copy leaves the
    // clipboard as it was.
    for (const auto &m : {deleted, once}) {
        setClipboardText(QStringLiteral("kept"));
        f.vm->CopyMessage(f.vm->BindMessage(m));
        EXPECT_EQ(f.vm->StatusText(), QStringLiteral("没有可复制的文字")) << m.Id.toStdString();
        EXPECT_EQ(clipboardText(), QStringLiteral("kept"));
    }
}

TEST(MessageSave, SuggestsASafeNameAndReportsCancelSuccessAndFailure)
{
    ActionsFixture f;
    // The source has its own base name and a .jpg ending, which lets the checks tell apart what
    // came from the requested name and what came from the local file.
    const QString source = f.File(QStringLiteral("local.jpg"), "new bytes");

    // No answer is set yet, so the fake dialog returns nothing, which is how a cancelled dialog
    // looks to the view model. The dialog's arguments are recorded all the same.
    f.vm->SaveFile(source, QStringLiteral("a:b/../c"));
    ASSERT_EQ(f.dialogs.size(), 1);
    // This reference points into the recorded list and may dangle after the next dialog is
    // appended, so the checks after the second SaveFile read the list afresh.
    const auto &d = f.dialogs.first();
    EXPECT_EQ(d.Title, QStringLiteral("保存附件"));
    EXPECT_EQ(d.Filter, (QList<std::pair<QString, QString>>{{QStringLiteral("所有文件"), QStringLiteral("*.*")}}));
    // The separators go; what follows the last dot counts as the name's own extension.
    EXPECT_EQ(d.Name, QStringLiteral("a_b_.._c"));
    // In "a:b/../c" the colon and both slashes each become an underscore, giving "a_b_.._c". The
    // last dot is the second of the pair, so the extension is "_c", and the .jpg of the local file
    // is not added.
    EXPECT_EQ(d.Extension, QStringLiteral("_c"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已取消保存"));
    // A name without an extension carries the local file's.
    f.vm->SaveFile(source, QStringLiteral("a:b/photo"));
    ASSERT_EQ(f.dialogs.size(), 2);
    // "a:b/photo" turns into "a_b_photo", which has no dot, so "jpg" is taken from local.jpg and
    // appears both in the suggested name and as the default extension.
    EXPECT_EQ(f.dialogs.last().Name, QStringLiteral("a_b_photo.jpg"));
    EXPECT_EQ(f.dialogs.last().Extension, QStringLiteral("jpg"));

    // An existing file is overwritten; the status names the file only.
    QDir(f.dir.path()).mkdir(QStringLiteral("out"));
    const QString target = f.File(QStringLiteral("out/saved.jpg"), "old");
    // From here on the fake dialog returns this path for each request, as if the user had picked
    // it.
    f.answer = target;
    f.vm->SaveFile(source, QStringLiteral("photo.jpg"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已保存：saved.jpg"));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("new bytes"));

    // The dialog still answers with a target, so the failure comes from the missing source and not
    // from a cancel. Only the prefix is compared, since the reason after it is not part of what
    // this test fixes.
    f.vm->SaveFile(f.dir.filePath(QStringLiteral("missing.jpg")), QStringLiteral("x.jpg"));
    EXPECT_TRUE(f.vm->StatusText().startsWith(QStringLiteral("保存失败："))) << f.vm->StatusText().toStdString();
}

TEST(MessageSave, SavingReplacesOnlyTheChosenFileAndAFailureKeepsIt)
{
    ActionsFixture f;
    const QString source = f.File(QStringLiteral("local.jpg"), "new bytes");
    // The subfolder has to exist before File writes into it, because opening a QFile for writing
    // does not create missing folders.
    QDir(f.dir.path()).mkdir(QStringLiteral("out"));
    const QString target = f.File(QStringLiteral("out/saved.jpg"), "old");
    // This file carries the target's name plus ".part", a name a save might choose for its own
    // temporary file. It must survive with its contents, so saving cannot assume that such a name
    // is free.
    const QString neighbour = f.File(QStringLiteral("out/saved.jpg.part"), "someone else's");
    // The marker "<missing>" separates a file that cannot be opened from one that is merely empty,
    // so a lost target does not pass for a truncated one.
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    f.answer = target;
    f.vm->SaveFile(source, QStringLiteral("photo.jpg"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已保存：saved.jpg"));
    EXPECT_EQ(read(target), QByteArray("new bytes"));
    EXPECT_EQ(read(neighbour), QByteArray("someone else's"));
    // Listing the folder also shows that no temporary file is left behind after a successful save.
    // The expected list relies on QDir sorting by name by default.
    EXPECT_EQ(QDir(f.dir.filePath(QStringLiteral("out"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("saved.jpg"), QStringLiteral("saved.jpg.part")}));

    // The target now holds "new bytes" from the first save. A save whose source does not exist
    // must leave those bytes alone and add no file, so the source has to be readable before the
    // target is touched.
    f.vm->SaveFile(f.dir.filePath(QStringLiteral("gone.jpg")), QStringLiteral("photo.jpg"));
    EXPECT_TRUE(f.vm->StatusText().startsWith(QStringLiteral("保存失败："))) << f.vm->StatusText().toStdString();
    EXPECT_EQ(read(target), QByteArray("new bytes"));
    EXPECT_EQ(QDir(f.dir.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 2);
}

// The desktop's file manager, answering whether it showed what it was asked to.
class AnsweringFileManager : public Corvanti::Platform::Desktop::IFileManager {
public:
    // Each instance gives one fixed answer, so a test picks the outcome it needs by creating a new
    // manager.
    explicit AnsweringFileManager(bool shows) : m_shows(shows) {}
    // The callback runs before ShowItems returns, so the code under test must cope with an answer
    // that arrives while its own call is still on the stack.
    void ShowItems(const QStringList &uris, std::function<void(bool)> done) override
    {
        // The list collects items, not calls: one request for two files would add two entries.
        asked << uris;
        done(m_shows);
    }
    QStringList asked;

private:
    bool m_shows;
};

TEST(MessageOpen, AReceivedFileNoProgramOpensIsSaidInTheStatusLineWithWhatCameOfItsFolder)
{
    ActionsFixture f;
    // A desktop with no launcher at all (as the road's): no program on the path opens a file or a
    // folder, and no file manager is asked unless the test gives one.
    QTemporaryDir emptyBin;
    // The environment belongs to the whole process, so the old value is kept and put back at the
    // end of the test for whatever runs next.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", emptyBin.path().toUtf8());
    const struct {
        const char *Name;
        QByteArray Content;
        bool ManagerShows;
        const char *Status;
    } cases[] = {
        {"notes.txt", "plain words\n", true, "无法打开“notes.txt”：没有可以打开它的程序，已在文件夹中显示"},
        {"notes.txt", "plain words\n", false, "无法打开“notes.txt”：没有可以打开它的程序，也无法打开所在文件夹"},
        // Never opened, only shown in its folder: said only when even that fails.
        {"run.sh", "#!/bin/sh\necho hi\n", false, "无法打开所在文件夹"},
    };
    // The index gives each case its own folder, message id and sent time. Without it the two
    // notes.txt cases would write to the same path and share one message id.
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(index);
        // A fresh manager per case starts with an empty record, so the count checked at the end of
        // the loop belongs to this case alone.
        auto manager = std::make_shared<AnsweringFileManager>(c.ManagerShows);
        Controls::Desktop::ExplorerReveal::UseFileManager(manager);
        QDir(f.dir.path()).mkpath(QString::number(index));
        // For the first case this writes "0/notes.txt" below the temporary folder, which is why
        // the numbered folder is made just before.
        const QString written = f.File(QStringLiteral("%1/%2").arg(index).arg(QString::fromLatin1(c.Name)), c.Content);
        ChatMessage m = Msg(QStringLiteral("r%1").arg(index), QStringLiteral("A"), false, TimelineNow - 1000 + index, QString());
        Core::Models::AttachmentInfo a;
        a.FileName = QString::fromLatin1(c.Name);
        a.ContentType = QStringLiteral("text/plain");
        a.LocalPath = written;
        m.Attachments = {a};
        const auto row = f.Add(m);
        // A row that did not offer to open its attachment would make the status checks
        // meaningless, so the case stops here and names the file.
        ASSERT_TRUE(row && row->CanOpenAttachment()) << written.toStdString();
        f.vm->setStatusText(QString());
        row->OpenAttachment();
        // Work posted during the opening has to be run before the status line is read.
        f.RunPosts();
        EXPECT_EQ(f.vm->StatusText(), QString::fromUtf8(c.Status));
        // The file manager is asked for exactly one item in each case, the script included,
        // whether or not it then manages to show it.
        EXPECT_EQ(manager->asked.size(), 1);
        ++index;
    }
    // The manager is installed through a static function and would outlive this test, so it is
    // taken out again before the path is restored.
    Controls::Desktop::ExplorerReveal::UseFileManager(nullptr);
    qputenv("PATH", path);
}

TEST(MessageSave, RowSaveAndShowInFolderFollowTheLocalFile)
{
    ActionsFixture f;
    // The file on disk is doc.pdf while the attachment is called report.pdf. Revealing must use
    // the real path, whereas the save dialog must suggest the name the sender gave.
    const QString path = f.File(QStringLiteral("doc.pdf"));
    const auto row = f.AddFile(QStringLiteral("f1"), path, QStringLiteral("report.pdf"),
                               QStringLiteral("application/pdf"), TimelineNow - 1000);
    ASSERT_TRUE(row->CanSaveAttachment());
    f.vm->OpenMessageContextMenu(row);
    EXPECT_TRUE(f.vm->MessageMenuCanSave());
    EXPECT_TRUE(f.vm->MessageMenuCanShowInFolder());
    f.vm->MessageMenuShowInFolder();
    // The fake reveal answers true only for an existing file, and File really created this one, so
    // the success message follows from that answer.
    EXPECT_EQ(f.revealed, QStringList{path});
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已打开所在文件夹"));

    // The menu is done with by now, so the shortcut has to find the row on its own. The dialog has
    // no answer set and the save ends as a cancel; only the suggested name matters here.
    EXPECT_TRUE(f.vm->TrySaveAttachmentShortcut());
    ASSERT_EQ(f.dialogs.size(), 1);
    EXPECT_EQ(f.dialogs.first().Name, QStringLiteral("report.pdf"));
}

TEST(MessageCopy, CopyImagePutsPngBytesOnTheClipboard)
{
    ActionsFixture f;
    // The sides differ, so swapped dimensions would be noticed in the final size check.
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = f.dir.filePath(QStringLiteral("photo.jpg"));
    // The source is written as JPEG on purpose. Passing the file's bytes through unchanged would
    // fail the signature check below, so the picture must be decoded and encoded again as PNG.
    ASSERT_TRUE(picture.save(path, "JPEG"));
    const auto row = f.AddFile(QStringLiteral("i1"), path, QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"),
                               TimelineNow - 1000);
    ASSERT_TRUE(row->CanCopyImage());
    f.vm->OpenMessageContextMenu(row);
    f.vm->MessageMenuCopyImage();
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已复制图片"));
    // Images go through the real clipboard, unlike text copies. The returned object belongs to the
    // clipboard and must not be deleted here.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    const QByteArray png = data->data(QStringLiteral("image/png"));
    // These are the first four bytes of the PNG signature. The hex escape ends after 89 because P
    // is not a hexadecimal digit.
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(png, "PNG"));
    EXPECT_EQ(back.size(), QSize(6, 4));
}

// ---- Selection ----------------------------------------------------------------------------------

TEST(MessageSelection, EnterTickAndTheLabel)
{
    ActionsFixture f;
    f.AddText(QStringLiteral("m1"), true, TimelineNow - 2000);
    f.AddText(QStringLiteral("m2"), true, TimelineNow - 1000);
    f.vm->EnterMessageSelection();
    EXPECT_TRUE(f.vm->IsMessageSelectionOpen());
    EXPECT_TRUE(f.vm->ShowMessageSelectionBar());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("点消息勾选，然后转发或删除"));
    EXPECT_TRUE(f.Shown(QStringLiteral("m1"))->IsSelectionMode());

    // Attached after the mode was entered, so the record starts with the tick and holds nothing
    // from the opening.
    NoticeRecorder notices(f.vm.get());
    // The id is given in capitals and still ticks m1; the later call with "m1" unticks the same
    // row. Ids must therefore be matched without regard to case, or the second call would add
    // another tick.
    f.vm->ToggleMessageSelected(QStringLiteral("M1"));
    EXPECT_EQ(f.vm->SelectedMessageCountLabel(), QStringLiteral("已选 1 条"));
    EXPECT_TRUE(f.Shown(QStringLiteral("m1"))->IsSelected());
    EXPECT_TRUE(f.vm->CanDeleteSelection());
    // Notices that come before the count are cut off, so only the order from the count onwards is
    // fixed by this test.
    QStringList tail = notices.changed().mid(notices.changed().indexOf(QStringLiteral("SelectedMessageCount")));
    QStringList expected{QStringLiteral("SelectedMessageCount"), QStringLiteral("SelectedMessageCountLabel")};
    for (const char *gate : MainViewModel::SelectionGateNames())
        expected << QString::fromLatin1(gate);
    EXPECT_EQ(tail, expected);
    // Two names for the count and its label plus 34 gates make 36. Adding or removing a gate
    // changes this number, which makes such a change a deliberate one.
    EXPECT_EQ(expected.size(), 36);
    f.vm->ToggleMessageSelected(QStringLiteral("m1"));
    EXPECT_EQ(f.vm->SelectedMessageCountLabel(), QStringLiteral("选择消息"));
    EXPECT_FALSE(f.vm->CanDeleteSelection());

    // Leaving announces the composer, the bar, the label and the gates in that order.
    notices.clear();
    // Nothing is ticked any more at this point, so the label is announced because of the change of
    // mode and not because the count changed.
    f.vm->CancelMessageSelection();
    QStringList off{QStringLiteral("IsMessageSelectionOpen"), QStringLiteral("ShowChatComposer"),
                    QStringLiteral("HasComposeFloat"), QStringLiteral("ShowMessageSelectionBar"),
                    QStringLiteral("SelectedMessageCountLabel")};
    for (const char *gate : MainViewModel::SelectionGateNames())
        off << QString::fromLatin1(gate);
    // Five names plus the 34 gates are compared from the very first notice. Whatever is announced
    // after those 39 is left open.
    EXPECT_EQ(notices.changed().mid(0, off.size()), off);
    EXPECT_FALSE(f.Shown(QStringLiteral("m1"))->IsSelectionMode());
}

TEST(MessageSelection, WithoutAChatThereIsNoSelectionMode)
{
    // The base fixture is used here because ActionsFixture opens chat A in its constructor, which
    // would make the mode available.
    TimelineFixture f;
    f.vm->EnterMessageSelection();
    EXPECT_FALSE(f.vm->IsMessageSelectionOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请先选择会话"));
}

TEST(MessageSelection, DeletingThreeLeavesTheModeAndAFailureKeepsIt)
{
    ActionsFixture f;
    // The times come out 3000, 2000 and 1000 ms before now for m1, m2 and m3, so the numbering
    // runs from oldest to newest.
    for (int i = 1; i <= 3; ++i)
        f.AddText(QStringLiteral("m%1").arg(i), true, TimelineNow - 4000 + i * 1000);
    f.vm->EnterMessageSelection();
    // The ticking order differs from the sent order so that the list of calls below can show which
    // of the two the deletion follows: it is the sent order.
    for (const auto id : {"m3", "m1", "m2"})
        f.vm->ToggleMessageSelected(QString::fromLatin1(id));
    Corvanti::Testing::waitFor(f.vm->DeleteSelectionAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已删除 3 条消息"));
    EXPECT_FALSE(f.vm->IsMessageSelectionOpen());
    QStringList order;
    for (const auto &call : f.client->Calls())
        if (call.Name == QStringLiteral("DeleteMessageAsync"))
            order << call.Args.value(1);
    EXPECT_EQ(order, (QStringList{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}));
}

TEST(MessageSelection, AFailureAtTheSecondDeleteKeepsTheFirstDeletedAndTheModeOn)
{
    ActionsFixture f;
    for (int i = 1; i <= 3; ++i)
        f.AddText(QStringLiteral("m%1").arg(i), true, TimelineNow - 4000 + i * 1000);
    int calls = 0;
    // The counter is captured by reference and outlives the deletion, which is waited for below.
    // The first call succeeds, and the second throws inside the fake facade.
    f.client->Answer(QStringLiteral("DeleteMessageAsync"), [&]() -> std::any {
        if (++calls == 2)
            throw std::runtime_error("gone");
        return {};
    });
    f.vm->EnterMessageSelection();
    for (const auto id : {"m1", "m2", "m3"})
        f.vm->ToggleMessageSelected(QString::fromLatin1(id));
    Corvanti::Testing::waitFor(f.vm->DeleteSelectionAsync());
    // The run stops at the first failure: m3 is never requested, otherwise the counter would read
    // 3.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("删除失败：gone"));
    EXPECT_TRUE(f.vm->IsMessageSelectionOpen());
    // The ticks stay as they were, m1 included although its delete went through, so the count
    // after a partial failure is still the original three.
    EXPECT_EQ(f.vm->SelectedMessageCount(), 3);
}

TEST(MessageSelection, MenuCommandsActOnTheFirstQualifyingTickedRowOnly)
{
    ActionsFixture f;
    ChatMessage deleted = Msg(QStringLiteral("m0"), QStringLiteral("A"), true, TimelineNow - 5000);
    deleted.IsDeleted = true;
    f.Add(deleted);
    f.AddText(QStringLiteral("m1"), true, TimelineNow - 4000, QStringLiteral("first"));
    f.AddText(QStringLiteral("m2"), true, TimelineNow - 3000, QStringLiteral("second"));
    const QString path = f.File(QStringLiteral("a.pdf"));
    f.AddFile(QStringLiteral("f1"), path, QStringLiteral("one.pdf"), QStringLiteral("application/pdf"),
              TimelineNow - 2000);
    f.AddFile(QStringLiteral("f2"), path, QStringLiteral("two.pdf"), QStringLiteral("application/pdf"),
              TimelineNow - 1000);
    // Outside selection mode there are no ticked rows, and the command reports that it did nothing
    // instead of falling back to the newest message.
    EXPECT_FALSE(f.vm->CopySelectionFromMenu());

    f.vm->EnterMessageSelection();
    // Newer rows are ticked before older ones, so taking the first tick would give m2 for copying
    // and f2 for saving, both wrong.
    for (const auto id : {"m2", "f2", "m1", "f1"})
        f.vm->ToggleMessageSelected(QString::fromLatin1(id));
    // The chat menu is opened so that the command can be seen to close it.
    f.vm->setIsChatMenuOpen(true);
    ASSERT_TRUE(f.vm->CopySelectionFromMenu());
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_EQ(clipboardText(), QStringLiteral("first"));
    // The older ticked rows m1 and m2 have no attachment and are passed over. f1 comes next, so
    // one dialog opens for one.pdf and none for two.pdf.
    ASSERT_TRUE(f.vm->SaveSelectionFromMenu());
    ASSERT_EQ(f.dialogs.size(), 1);
    EXPECT_EQ(f.dialogs.first().Name, QStringLiteral("one.pdf"));
    // None of the ticked rows is a poll or contains a mention, so both commands have no row to act
    // on and answer false.
    EXPECT_FALSE(f.vm->VoteSelectionOptionFromMenu(0));
    EXPECT_FALSE(f.vm->CanOpenMentionSelection());
}

// ---- Details and voters -------------------------------------------------------------------------

TEST(MessageDetails, TheMenuEntryOpensTheDetailsWithTheSendersUsername)
{
    ActionsFixture f;
    // The username line is filled from the member list, and the "@bob.42" expected below depends
    // on this id being the sender of the fixture's incoming messages.
    f.vm->SetGroupMembers({Member(QStringLiteral("aci-peer-0001"), QStringLiteral("Bob"), QStringLiteral("bob.42"))});
    const auto incoming = f.AddText(QStringLiteral("m1"), false, TimelineNow - 2000);
    const auto own = f.AddText(QStringLiteral("m2"), true, TimelineNow - 1000);
    EXPECT_TRUE(f.vm->CanShowMessageDetails());
    // Another panel is opened first, to show that the details replace it and do not open beside
    // it.
    f.vm->setIsSafetyNumberOpen(true);
    f.vm->OpenMessageContextMenu(incoming);
    f.vm->MessageMenuDetails();
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());
    EXPECT_FALSE(f.vm->IsSafetyNumberOpen());
    EXPECT_TRUE(f.vm->IsMessageDetailsOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("消息详情"));
    EXPECT_EQ(f.vm->DetailsMessageId(), std::optional<QString>(QStringLiteral("m1")));
    // The expected text is formatted with the fixture's own clock, so it cannot drift from the
    // view model's text while the test runs.
    EXPECT_EQ(f.vm->MessageDetailsText(), incoming->FormatDetails(f.now, false));
    EXPECT_TRUE(f.vm->MessageDetailsText().contains(QStringLiteral("发送  ")));
    EXPECT_EQ(f.vm->MessageDetailsPeerUsername(), QStringLiteral("@bob.42"));
    EXPECT_TRUE(f.vm->TryCopyMessageDetailsPeerUsername());
    EXPECT_EQ(clipboardText(), QStringLiteral("@bob.42"));

    // Without a ticked row or a menu row the newest row is shown; an own one has no username line.
    ASSERT_TRUE(f.vm->TryOpenMessageDetails());
    EXPECT_EQ(f.vm->DetailsMessageId(), std::optional<QString>(QStringLiteral("m2")));
    // The details were still open for m1 when m2 was shown, so the username of the earlier sender
    // must be cleared and not carried over.
    EXPECT_TRUE(f.vm->MessageDetailsPeerUsername().isEmpty());
    EXPECT_FALSE(f.vm->TryCopyMessageDetailsPeerUsername());
    (void)own;

    ASSERT_TRUE(f.vm->CloseMessageDetailsFromMenu());
    EXPECT_FALSE(f.vm->IsMessageDetailsOpen());
    EXPECT_TRUE(f.vm->MessageDetailsText().isEmpty());
    EXPECT_FALSE(f.vm->DetailsMessageId().has_value());
    // The command tells whether there was anything to close, so a second call on closed details
    // returns false.
    EXPECT_FALSE(f.vm->CloseMessageDetailsFromMenu());
}

TEST(PollVoters, NamesInVoteOrderAndAnotherVotersUsernameLine)
{
    ActionsFixture f;
    f.vm->SetGroupMembers({Member(QStringLiteral("aci-bob-0001"), QStringLiteral("Bob"), QStringLiteral("bob.42")),
                           Member(QStringLiteral("aci-cat-0001"), QStringLiteral("Cat"), QString())});
    ChatMessage m = Msg(QStringLiteral("p1"), QStringLiteral("A"), false, TimelineNow - 1000, QString());
    Core::Models::PollInfo poll{QStringLiteral("Lunch?"), true, {QStringLiteral("a"), QStringLiteral("b")}, {}, false};
    poll.Votes = {{QStringLiteral("aci-self"), {0}, 1},
                  {QStringLiteral("aci-cat-0001"), {}, 1},
                  {QStringLiteral("aci-bob-0001"), {1}, 1},
                  {QStringLiteral("ACI-BOB-0001"), {0}, 2},
                  {QStringLiteral("aci-unknown-123"), {0}, 1}};
    m.Poll = poll;
    const auto row = f.vm->BindMessage(m);
    // The user's own vote shows as "你". Cat has chosen no option and is left out. Bob votes twice
    // under ids that differ only in case and is listed once. The unknown voter has no name, so the
    // first eight characters of "aci-unknown-123" stand in.
    EXPECT_EQ(row->PollVotersLabel(), QStringLiteral("你、Bob、aci-unkn"));
    EXPECT_EQ(row->PollVoterUsernameLine(), QStringLiteral("@bob.42"));
    // The copy request is a callable that may be unset, so it has to be tested before it is
    // called. It is present here because Bob's username is known.
    ASSERT_TRUE(row->CopyPollVoterUsername);
    row->CopyPollVoterUsername();
    EXPECT_EQ(clipboardText(), QStringLiteral("@bob.42"));

    // A voter with an empty choice counts as no voter at all: the label stays empty and the copy
    // request is not set. The message is bound again because the changed votes need a new row.
    m.Poll->Votes = {{QStringLiteral("aci-cat-0001"), {}, 1}};
    const auto none = f.vm->BindMessage(m);
    EXPECT_TRUE(none->PollVotersLabel().isEmpty());
    EXPECT_FALSE(none->CopyPollVoterUsername);
}

// ---- Forwarding ---------------------------------------------------------------------------------

QStringList forwardedBodies(const FakeSidecarClient &client)
{
    // Calls are read in the order they were made, and argument 2 is the body. Sends of other
    // kinds, such as files and stickers, are left out.
    QStringList out;
    for (const auto &call : client.Calls())
        if (call.Name == QStringLiteral("SendTextMessageAsync"))
            out << call.Args.value(2);
    return out;
}

TEST(Forwarding, OffersOnlyOpenChatsAndSendsTheTickedRowsOldestFirst)
{
    ActionsFixture f;
    Conversation archived = ChatOf(QStringLiteral("Arch"));
    archived.IsArchived = true;
    Conversation blocked = ChatOf(QStringLiteral("Blk"));
    blocked.IsBlocked = true;
    Conversation hidden = ChatOf(QStringLiteral("Hid"));
    hidden.IsHidden = true;
    Conversation b = ChatOf(QStringLiteral("B"));
    b.Title = QStringLiteral("Bea");
    // Three of the five chats carry exactly one excluding flag each, so a missing check for any
    // one of them would show up in the offered list.
    const QList<Conversation> before{ChatOf(QStringLiteral("A")), b, archived, blocked, hidden};
    f.LoadChats(before);
    f.Select(QStringLiteral("A"));
    // Note to Self exists once the facade was asked to make it.
    f.client->Answer(QStringLiteral("EnsureNoteToSelfAsync"), [&]() -> std::any {
        // The answer changes what the facade lists from then on. The entry "aci-self" can
        // therefore only be offered if the chat was first ensured and the list read again
        // afterwards, in that order.
        auto after = before;
        after << ChatOf(QStringLiteral("aci-self"));
        f.client->AnswerValue(QStringLiteral("ListConversationsAsync"), after);
        return Conversation{};
    });
    // The rows are added and ticked in the order t3, t1, t2, so neither order gives the right
    // result by chance; only sorting by sent time yields one, two, three.
    f.AddText(QStringLiteral("t3"), true, TimelineNow - 1000, QStringLiteral("three"));
    f.AddText(QStringLiteral("t1"), true, TimelineNow - 3000, QStringLiteral("one"));
    f.AddText(QStringLiteral("t2"), true, TimelineNow - 2000, QStringLiteral("two"));
    f.vm->EnterMessageSelection();
    for (const auto id : {"t3", "t1", "t2"})
        f.vm->ToggleMessageSelected(QString::fromLatin1(id));

    Corvanti::Testing::waitFor(f.vm->ForwardSelectionAsync());
    f.RunPosts();
    ASSERT_TRUE(f.vm->IsForwardPickerOpen());
    QStringList offered;
    for (const auto &row : f.vm->ForwardTargets())
        offered << row->Id();
    // Archived, blocked and hidden chats are missing, while the chat the messages come from is
    // still a valid target.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("aci-self")}));
    // Three targets are offered, so the gate for the third is on and the one for the fourth is
    // off.
    EXPECT_TRUE(f.vm->CanForwardToThirdTarget());
    EXPECT_FALSE(f.vm->CanForwardToFourthTarget());

    f.vm->setForwardFilter(QStringLiteral("Bea"));
    ASSERT_EQ(f.vm->ForwardTargets().size(), 1);
    // Targets are numbered from 1 within the filtered list. Bea is second among all targets but
    // first after the filter, and the sends below go to B.
    ASSERT_TRUE(f.vm->ForwardToTargetFromMenu(1));
    EXPECT_FALSE(f.vm->IsForwardPickerOpen());
    EXPECT_TRUE(f.vm->ForwardTargets().isEmpty());
    // The picker closes at once while the sending goes on, so the final status is waited for
    // before the calls are examined.
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == QStringLiteral("已转发 3 条到 Bea"); }))
        << f.vm->StatusText().toStdString();
    EXPECT_EQ(forwardedBodies(*f.client),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendTextMessageAsync")).value(0), QStringLiteral("B"));
    EXPECT_FALSE(f.vm->IsMessageSelectionOpen());
}

TEST(Forwarding, AStickerThatCannotBeSentGoesAsItsFile)
{
    ActionsFixture f;
    // The sticker needs a real local file, because that path is what gets sent once sending it as
    // a sticker has failed.
    const QString path = f.File(QStringLiteral("s.webp"));
    ChatMessage m = Msg(QStringLiteral("s1"), QStringLiteral("A"), false, TimelineNow - 1000, QString());
    Core::Models::AttachmentInfo a;
    a.FileName = QStringLiteral("s.webp");
    a.ContentType = QStringLiteral("image/webp");
    a.LocalPath = path;
    a.IsSticker = true;
    a.StickerPackId = QStringLiteral("pack");
    a.StickerId = 4;
    m.Attachments = {a};
    const auto row = f.Add(m);
    ASSERT_TRUE(row->CanForward());
    // The facade refuses the sticker as such. The refusal must not end the forward, which goes on
    // with the attachment's file.
    f.client->Fail(QStringLiteral("SendStickerMessageAsync"), std::runtime_error("not installed"));
    Corvanti::Testing::waitFor(f.vm->OpenForwardPickerAsync(row));
    ASSERT_TRUE(f.vm->IsForwardPickerOpen());
    f.vm->setSelectedForwardTarget(f.vm->ForwardTargets().first());
    // The picker was opened for a single row without selection mode, and for one message the
    // status names the target without a count.
    ASSERT_TRUE(waitUntil([&] { return f.vm->StatusText() == QStringLiteral("已转发到 A"); }))
        << f.vm->StatusText().toStdString();
    // The sticker is tried exactly once and followed by exactly one file send, so there is neither
    // a repeat nor a second copy.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendStickerMessageAsync")), 1);
    ASSERT_EQ(f.client->CallCount(QStringLiteral("SendFileMessageAsync")), 1);
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendFileMessageAsync")).value(2), path);
}

// ---- Links --------------------------------------------------------------------------------------

TEST(MessageLinks, OnlyWebAddressesReachTheBrowserAndAPhoneLinkOpensFindByPhone)
{
    ActionsFixture f;
    // The recorder also covers ftp and mailto. If one of those were handed on, it would land in
    // the list and fail the check instead of going unnoticed.
    OpenedUrls opened(
        {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"), QStringLiteral("mailto")});
    f.vm->OpenChatOrHttpUrl(QStringLiteral("ftp://example.org/a"));
    f.vm->OpenChatOrHttpUrl(QStringLiteral("mailto:a@example.org"));
    EXPECT_TRUE(opened.Opened.isEmpty());
    // A scheme in capitals counts as a web address too, so the comparison has to ignore case.
    f.vm->OpenChatOrHttpUrl(QStringLiteral("HTTPS://example.org/b"));
    ASSERT_EQ(opened.Opened.size(), 1);

    // Earlier calls are cleared so that the one waited for at the end can only come from following
    // the phone link.
    f.client->ClearCalls();
    f.vm->OpenChatOrHttpUrl(QStringLiteral("https://rvzi.me/#p/+8613800000001"));
    // The count stays at the one address opened before: a phone link has a web scheme as well, so
    // it must be recognised before the general case hands it to the browser.
    EXPECT_EQ(opened.Opened.size(), 1);
    EXPECT_TRUE(f.vm->IsNewChatFindPhone());
    EXPECT_EQ(f.vm->FindPhoneQuery(), QStringLiteral("+8613800000001"));
    ASSERT_TRUE(waitUntil([&] { return !f.client->Calls().isEmpty(); }));
}

TEST(MessageLinks, ALinkWhoseBrowserCannotStartSaysSoOnTheStatusLine)
{
    ActionsFixture f;
    // A desktop with no browser at all: nothing on the path, none named.
    QTemporaryDir nothing;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", nothing.path().toLocal8Bit());
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    f.vm->setStatusText(QString());
    f.vm->OpenChatOrHttpUrl(QStringLiteral("https://example.org/page"));
    // The path is restored before anything is checked, so a failing expectation cannot leave the
    // process with the empty one.
    qputenv("PATH", path);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("无法打开“https://example.org/page”：系统没有可用的浏览器"));
    EXPECT_TRUE(f.vm->ShowChatStatusBar());
    // An address that is no web address is not offered to the browser, and nothing is said.
    f.vm->setStatusText(QString());
    f.vm->OpenChatOrHttpUrl(QStringLiteral("ftp://example.org/a"));
    EXPECT_EQ(f.vm->StatusText(), QString());
}

// ---- The media player ---------------------------------------------------------------------------

QString picture(ActionsFixture &f, const QString &name)
{
    // Plain square pictures are enough here, since the player tests look at titles and positions
    // and not at the pixels.
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = f.dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

TEST(MediaPlayer, StepsThroughTheChatsPicturesWithAPositionLabel)
{
    ActionsFixture f;
    // The sent times rise with the number, so p1 is the oldest picture and p3 the newest. That
    // order is what the positions in the label count along.
    for (int i = 1; i <= 3; ++i)
        f.AddFile(QStringLiteral("p%1").arg(i), picture(f, QStringLiteral("p%1.png").arg(i)),
                  QStringLiteral("p%1.png").arg(i), QStringLiteral("image/png"), TimelineNow - 4000 + i * 1000);
    f.Shown(QStringLiteral("p2"))->OpenAttachment();
    ASSERT_TRUE(f.vm->IsMediaPlayerOpen());
    EXPECT_TRUE(f.vm->HasMediaPlayerImage());
    EXPECT_EQ(f.vm->MediaPlayerTitle(), QStringLiteral("图片"));
    EXPECT_EQ(f.vm->MediaPlayerNavLabel(), QStringLiteral("2 / 3"));
    // A still picture has nothing to pause, so the command reports that it was not used.
    EXPECT_FALSE(f.vm->TryToggleMediaPlayerPause());
    // The argument true steps towards the newer picture, from "2 / 3" to "3 / 3". There is no
    // wrapping at the end: the next step returns false.
    ASSERT_TRUE(f.vm->TryStepMediaPlayer(true));
    EXPECT_EQ(f.vm->MediaPlayerNavLabel(), QStringLiteral("3 / 3"));
    EXPECT_FALSE(f.vm->CanStepMediaPlayerNewer());
    EXPECT_FALSE(f.vm->TryStepMediaPlayer(true));
    EXPECT_TRUE(f.vm->CanStepMediaPlayerOlder());
    EXPECT_TRUE(f.vm->CloseMediaPlayerFromMenu());
    EXPECT_FALSE(f.vm->IsMediaPlayerOpen());
    EXPECT_FALSE(f.vm->CloseMediaPlayerFromMenu());
}

TEST(MediaPlayer, AViewOnceCopyIsShownOnceAndDeletedOnClose)
{
    ActionsFixture f;
    ChatMessage m = Msg(QStringLiteral("v1"), QStringLiteral("A"), false, TimelineNow - 1000, QString());
    m.IsViewOnce = true;
    Core::Models::AttachmentInfo a;
    a.FileName = QStringLiteral("v.png");
    a.ContentType = QStringLiteral("image/png");
    m.Attachments = {a};
    const auto row = f.Add(m);
    const QString copy = picture(f, QStringLiteral("copy.png"));
    // The message itself has no local path. The facade supplies the path of the copy when the
    // message is opened, and the view model takes on deleting that file.
    f.client->AnswerValue(QStringLiteral("OpenViewOnceAsync"), copy);
    Corvanti::Testing::waitFor(f.vm->OpenViewOnceAsync(row));
    ASSERT_TRUE(f.vm->IsMediaPlayerOpen());
    EXPECT_EQ(f.vm->MediaPlayerTitle(), QStringLiteral("阅后即焚照片"));
    // A view-once picture stands alone, so there is no stepping from it to the other media of the
    // chat.
    EXPECT_FALSE(f.vm->HasMediaPlayerNav());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已查看阅后即焚，媒体已从本机删除"));
    f.vm->CloseMediaPlayer();
    EXPECT_FALSE(QFile::exists(copy));

    // The facade answers no path once the medium was viewed.
    f.client->AnswerValue(QStringLiteral("OpenViewOnceAsync"), QString());
    // An empty path means there is nothing left to show. The player must stay closed, and the
    // status reports that the medium is gone instead of an error.
    Corvanti::Testing::waitFor(f.vm->OpenViewOnceAsync(row));
    EXPECT_FALSE(f.vm->IsMediaPlayerOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已查看，媒体已删除"));
}

TEST(MediaPlayer, AViewOnceCopyThePlayerCannotShowIsDeletedWhenThePlayerNextCloses)
{
    ActionsFixture f;
    // File addresses are caught here, so handing the copy to the default viewer is recorded and no
    // program starts.
    OpenedUrls shell({QStringLiteral("file")});
    ChatMessage m = Msg(QStringLiteral("v1"), QStringLiteral("A"), false, TimelineNow - 1000, QString());
    m.IsViewOnce = true;
    Core::Models::AttachmentInfo a;
    a.FileName = QStringLiteral("v.png");
    a.ContentType = QStringLiteral("image/png");
    m.Attachments = {a};
    const auto row = f.Add(m);
    // The content does not match the declared image type, so the player has to find out by
    // decoding and cannot rely on the name or the type.
    const QString copy = f.File(QStringLiteral("copy.png"), "not a picture");
    f.client->AnswerValue(QStringLiteral("OpenViewOnceAsync"), copy);
    Corvanti::Testing::waitFor(f.vm->OpenViewOnceAsync(row));
    EXPECT_FALSE(f.vm->IsMediaPlayerOpen());
    ASSERT_EQ(shell.Opened.size(), 1);
    // The default viewer still gets to read it; it goes with the next close (chat change, shutdown).
    EXPECT_TRUE(QFile::exists(copy));
    // The player never opened, yet closing it must still remove the copy. The pending deletion is
    // therefore kept apart from the open state, and an early return for a closed player would
    // leave the file on disk.
    f.vm->CloseMediaPlayer();
    EXPECT_FALSE(QFile::exists(copy));
}

TEST(MediaPlayer, TheSameVoiceNoteTwiceStopsIt)
{
    ActionsFixture f;
    // The macro has to expand to a string literal, since QStringLiteral builds its data at compile
    // time.
    const QString clip = QStringLiteral(QUELVAN_UI_DESKTOP_DATA) + QStringLiteral("/clip.mp4");
    ChatMessage m = Msg(QStringLiteral("a1"), QStringLiteral("A"), false, TimelineNow - 1000, QString());
    Core::Models::AttachmentInfo a;
    a.FileName = QStringLiteral("voice.m4a");
    a.ContentType = QStringLiteral("audio/mp4");
    a.LocalPath = clip;
    a.IsVoiceMessage = true;
    m.Attachments = {a};
    const auto row = f.Add(m);
    f.vm->OpenInAppAttachment(row);
    ASSERT_TRUE(Controls::Desktop::MfPlayHost::IsPlaying());
    EXPECT_EQ(f.vm->PlayingVoicePath(), std::optional<QString>(clip));
    // Opening the note that is already playing acts as a stop and not as a restart, and the
    // remembered path is cleared together with the playback.
    f.vm->OpenInAppAttachment(row);
    EXPECT_FALSE(Controls::Desktop::MfPlayHost::IsPlaying());
    EXPECT_FALSE(f.vm->PlayingVoicePath().has_value());
}

// The player reads a voice note after its start: one it cannot decode goes to the default program
// as one it could not start does, and a valid one plays and is handed to nobody.
TEST(MediaPlayer, AVoiceNoteThePlayerCannotDecodeGoesToTheDefaultProgram)
{
    ActionsFixture f;
    OpenedUrls shell({QStringLiteral("file")});
    const auto voiceNote = [&](const QString &id, const QString &path) {
        ChatMessage m = Msg(id, QStringLiteral("A"), false, TimelineNow - 1000, QString());
        Core::Models::AttachmentInfo a;
        a.FileName = QFileInfo(path).fileName();
        a.ContentType = QStringLiteral("audio/wav");
        a.LocalPath = path;
        a.IsVoiceMessage = true;
        m.Attachments = {a};
        return f.Add(m);
    };
    // The garbage sits behind a WAV header, so the file looks like audio at first and is only
    // found unusable once the player reads on.
    const QString broken = f.File(QStringLiteral("broken.wav"), AudioFiles::BehindWavHeader(AudioFiles::Garbage()));
    f.vm->OpenInAppAttachment(voiceNote(QStringLiteral("v1"), broken));
    // The failure arrives some time after the start, so it is waited for. Only then are the
    // playing state and the path expected to be cleared.
    ASSERT_TRUE(waitUntil([&] { return !shell.Opened.isEmpty(); }, std::chrono::seconds(30)))
        << "the failure never came back";
    EXPECT_EQ(shell.Opened, QList<QUrl>{QUrl::fromLocalFile(broken)});
    EXPECT_FALSE(Controls::Desktop::MfPlayHost::IsPlaying());
    EXPECT_FALSE(f.vm->PlayingVoicePath().has_value());

    // The list is emptied so that a wrong handover of the valid note below would be visible on its
    // own.
    shell.Opened.clear();
    const QString tone = f.File(QStringLiteral("tone.wav"), AudioFiles::SmallWav());
    f.vm->OpenInAppAttachment(voiceNote(QStringLiteral("v2"), tone));
    // QPointer turns null when the player object is destroyed, so the wait below can end in either
    // of two ways: the clip played to its end, or the player was given up. The check after the
    // wait tells them apart.
    const QPointer<QMediaPlayer> player = Controls::Desktop::MfPlayHost::Player();
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitUntil([&] { return !player || player->mediaStatus() == QMediaPlayer::EndOfMedia; },
                          std::chrono::seconds(30)));
    ASSERT_TRUE(player) << "the valid voice note was given up";
    // Reaching the end of the clip does not end the playing state: the host still reports it and
    // the path is still set, until the close below.
    EXPECT_TRUE(Controls::Desktop::MfPlayHost::IsPlaying());
    EXPECT_EQ(f.vm->PlayingVoicePath(), std::optional<QString>(tone));
    EXPECT_TRUE(shell.Opened.isEmpty());
    f.vm->CloseMediaPlayer();
}

} // namespace
} // namespace Quelvan::Testing
