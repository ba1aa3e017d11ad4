// The message context menu, copying and saving a message, and the action keys: a menu entry, a row
// button and a key all end in the row's own request, so each action is served once.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/messages/MessageTexts.h"
#include "client/net/imaging/PngBytes.h"
#include "client/ui/desktop/ExplorerReveal.h"
#include "client/ui/desktop/NativeClipboard.h"
#include "common/Tasks.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QGuiApplication>

namespace Quelvan::Controls::ViewModels {

namespace {

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

template <typename Fn>
void invoke(const Fn &fn, MessageItemViewModel *row)
{
    if (fn)
        fn(row);
}

} // namespace

void MainViewModel::initializeMessageActionCommands()
{
    addCommand(QStringLiteral("CloseMessageContextMenu"), [this](const QVariant &) { CloseMessageContextMenu(); });
    addCommand(QStringLiteral("EnterMessageSelection"), [this](const QVariant &) { EnterMessageSelection(); });
    addCommand(QStringLiteral("CancelMessageSelection"), [this](const QVariant &) { CancelMessageSelection(); });
    addAsyncCommand(QStringLiteral("DeleteSelectionAsync"),
                    [this](const QVariant &) { return DeleteSelectionAsync(); });
    addAsyncCommand(QStringLiteral("ForwardSelectionAsync"),
                    [this](const QVariant &) { return ForwardSelectionAsync(); });
    addCommand(QStringLiteral("CloseForwardPicker"), [this](const QVariant &) { CloseForwardPicker(); });
    addCommand(QStringLiteral("CloseMessageDetails"), [this](const QVariant &) { CloseMessageDetails(); });
    addCommand(QStringLiteral("CloseMediaPlayer"), [this](const QVariant &) { CloseMediaPlayer(); });
    addAsyncCommand(QStringLiteral("OpenMediaGalleryAsync"),
                    [this](const QVariant &) { return OpenMediaGalleryAsync(); });
    addCommand(QStringLiteral("CloseMediaGallery"), [this](const QVariant &) { CloseMediaGallery(); });
    addCommand(QStringLiteral("ToggleGallerySort"), [this](const QVariant &) { ToggleGallerySort(); });
    // The views hand the row as an object; the shown row holding it is what is forwarded.
    addAsyncCommand(QStringLiteral("OpenForwardPickerAsync"), [this](const QVariant &value) {
        auto *object = value.value<QObject *>();
        for (const auto &row : *m_messages)
            if (row.get() == object)
                return OpenForwardPickerAsync(row);
        return OpenForwardPickerAsync(nullptr);
    });
}

// ---- The menu -----------------------------------------------------------------------------------

void MainViewModel::setContextMenuMessage(MessageRow row)
{
    if (row == m_contextMenuMessage)
        return;
    static const std::initializer_list<const char *> gates = {
        "MessageMenuCanReply",     "MessageMenuCanForward", "MessageMenuCanCopy",
        "MessageMenuCanCopyImage", "MessageMenuCanSave",    "MessageMenuCanShowInFolder",
        "MessageMenuCanEdit",      "MessageMenuCanDelete",  "MessageMenuCanDetails"};
    announceChanging("ContextMenuMessage", gates);
    m_contextMenuMessage = std::move(row);
    announceChanged("ContextMenuMessage", gates);
}

bool MainViewModel::MessageMenuCanReply() const
{
    return m_contextMenuMessage && m_contextMenuMessage->CanAct();
}
bool MainViewModel::MessageMenuCanForward() const
{
    return m_contextMenuMessage && m_contextMenuMessage->CanForward();
}
bool MainViewModel::MessageMenuCanCopy() const
{
    return m_contextMenuMessage && m_contextMenuMessage->CanCopy();
}
bool MainViewModel::MessageMenuCanCopyImage() const
{
    return m_contextMenuMessage && m_contextMenuMessage->CanCopyImage();
}
bool MainViewModel::MessageMenuCanSave() const
{
    return m_contextMenuMessage && m_contextMenuMessage->CanSaveAttachment();
}
bool MainViewModel::MessageMenuCanShowInFolder() const
{
    return MessageMenuCanSave();
}
bool MainViewModel::MessageMenuCanEdit() const
{
    return m_contextMenuMessage && m_contextMenuMessage->CanEdit();
}
bool MainViewModel::MessageMenuCanDelete() const
{
    return m_contextMenuMessage && m_contextMenuMessage->CanDelete();
}
bool MainViewModel::MessageMenuCanDetails() const
{
    return m_contextMenuMessage != nullptr;
}

void MainViewModel::OpenMessageContextMenu(MessageRow row)
{
    if (SettingsOpen() || IsNewChatOpen() || IsMessageSelectionOpen() || !row || row->IsSelectionMode())
        return;
    setIsAttachMenuOpen(false);
    setIsEmojiPickerOpen(false);
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
    setContextMenuMessage(std::move(row));
    setIsMessageContextMenuOpen(true);
}

void MainViewModel::CloseMessageContextMenu()
{
    setIsMessageContextMenuOpen(false);
    setContextMenuMessage(nullptr);
}

void MainViewModel::closeMessageMenu()
{
    CloseMessageContextMenu();
}

void MainViewModel::InvokeMessageMenu(const std::function<void(MessageRow)> &act)
{
    MessageRow row = m_contextMenuMessage;
    CloseMessageContextMenu();
    if (row)
        act(std::move(row));
}

void MainViewModel::MessageMenuReply()
{
    InvokeMessageMenu([](MessageRow r) { invoke(r->ReplyRequested, r.get()); });
}
void MainViewModel::MessageMenuForward()
{
    InvokeMessageMenu([](MessageRow r) { invoke(r->ForwardRequested, r.get()); });
}
void MainViewModel::MessageMenuCopy()
{
    InvokeMessageMenu([](MessageRow r) { invoke(r->CopyRequested, r.get()); });
}
void MainViewModel::MessageMenuCopyImage()
{
    InvokeMessageMenu([this](MessageRow r) { CopyImage(std::move(r)); });
}
void MainViewModel::MessageMenuSave()
{
    InvokeMessageMenu([](MessageRow r) { invoke(r->SaveRequested, r.get()); });
}
void MainViewModel::MessageMenuShowInFolder()
{
    InvokeMessageMenu([this](MessageRow r) { ShowAttachmentInFolder(std::move(r)); });
}
void MainViewModel::MessageMenuEdit()
{
    InvokeMessageMenu([](MessageRow r) { invoke(r->EditRequested, r.get()); });
}
void MainViewModel::MessageMenuDelete()
{
    InvokeMessageMenu([](MessageRow r) { invoke(r->DeleteRequested, r.get()); });
}
void MainViewModel::MessageMenuDetails()
{
    InvokeMessageMenu([this](MessageRow r) { ShowMessageDetails(std::move(r)); });
}

// ---- Copy and save ------------------------------------------------------------------------------

void MainViewModel::CopyTextToClipboard(const QString &text)
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        setStatusText(QStringLiteral("复制失败：") + QStringLiteral("没有剪贴板"));
        return;
    }
    clipboard->setText(text);
    setStatusText(QStringLiteral("已复制"));
}

void MainViewModel::CopyMessage(MessageRow row)
{
    if (!row)
        return;
    const auto &model = row->Model();
    const bool shared = row->HasSharedContact();
    const QString detail = shared ? row->SharedContactDetail() : QString();
    const QString fileName =
        model.Attachments.isEmpty() ? QString() : model.Attachments.first().FileName.value_or(QString());
    const auto text = Core::Util::MessageCopyText::ForClipboard(
        model.IsDeleted ? QString() : row->Body(), model.IsDeleted, model.IsViewOnce,
        shared ? row->SharedContactName() : QString(), detail.trimmed().isEmpty() ? QString() : detail,
        row->HasPoll() ? row->PollQuestion() : QString(), fileName);
    if (text && !text->isEmpty())
        CopyTextToClipboard(*text);
    else
        setStatusText(QStringLiteral("没有可复制的文字"));
}

void MainViewModel::CopyImage(MessageRow row)
{
    if (!row || !row->CanCopyImage() || blank(row->LocalPath()))
        return;
    try {
        const auto bytes = Net::Imaging::PngBytes::TryFromFile(*row->LocalPath());
        if (bytes && Desktop::NativeClipboardImage::TryCopyPng(*bytes))
            setStatusText(QStringLiteral("已复制图片"));
        else
            setStatusText(QStringLiteral("无法复制图片"));
    } catch (const std::exception &ex) {
        setStatusText(QStringLiteral("复制图片失败：") + RootMessage(ex));
    }
}

void MainViewModel::SaveAttachment(MessageRow row)
{
    if (row && row->CanSaveAttachment() && !blank(row->LocalPath()))
        SaveFile(*row->LocalPath(), row->AttachmentFileName().value_or(QString()));
}

void MainViewModel::SaveFile(const QString &localPath, const QString &fileName)
{
    try {
        const QString name = Core::Util::AttachmentSaveName::ForDialog(fileName, localPath);
        QString extension = QFileInfo(name).suffix();
        while (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        const Desktop::FileFilter filter{{QStringLiteral("所有文件"), QStringLiteral("*.*")}};
        const QString title = QStringLiteral("保存附件");
        const auto chosen = m_messageActionsPlatform.PickSaveFile
                                ? m_messageActionsPlatform.PickSaveFile(title, filter, name, extension)
                                : Desktop::NativeFilePicker::PickSaveFile(title, filter, name, extension);
        if (blank(chosen)) {
            setStatusText(QStringLiteral("已取消保存"));
            return;
        }
        if (localPath.trimmed().isEmpty())
            throw std::runtime_error("没有要保存的文件");
        const QString source = QFileInfo(localPath).absoluteFilePath();
        const QString target = QFileInfo(*chosen).absoluteFilePath();
        if (source != target) {
            // Written to a fresh file beside the target and swapped in at the end: a failed copy leaves an
            // existing file whole, and no other file in that folder is touched.
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly))
                throw std::runtime_error("找不到本地文件");
            QSaveFile out(target);
            if (!out.open(QIODevice::WriteOnly))
                throw std::runtime_error("无法写入目标文件");
            while (!in.atEnd()) {
                const QByteArray chunk = in.read(1 << 20);
                if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                    break;
                if (out.write(chunk) != chunk.size())
                    break;
            }
            if (in.error() != QFileDevice::NoError) {
                out.cancelWriting();
                throw std::runtime_error("无法读取本地文件");
            }
            if (!out.commit())
                throw std::runtime_error("无法写入目标文件");
        }
        setStatusText(QStringLiteral("已保存：") + QFileInfo(target).fileName());
    } catch (const std::exception &ex) {
        setStatusText(QStringLiteral("保存失败：") + RootMessage(ex));
    }
}

void MainViewModel::ShowAttachmentInFolder(MessageRow row)
{
    if (!row)
        return;
    const QString path = row->LocalPath().value_or(QString());
    const bool shown = m_messageActionsPlatform.RevealFile ? m_messageActionsPlatform.RevealFile(path)
                                                           : Desktop::ExplorerReveal::TryReveal(path);
    setStatusText(shown ? QStringLiteral("已打开所在文件夹") : QStringLiteral("找不到本地文件"));
}

// ---- Action keys --------------------------------------------------------------------------------

bool MainViewModel::CanUseMessageActionKeys() const
{
    return IsRegistered() && SelectedConversation() && !SettingsOpen() && !IsNewChatOpen() &&
           CurrentNavTab() == MainNavTab::Chats;
}

MainViewModel::MessageRow
MainViewModel::ResolveShortcutMessage(const std::function<bool(const MessageItemViewModel &)> &can) const
{
    if (auto ticked = firstSelected(can))
        return ticked;
    if (m_contextMenuMessage && can(*m_contextMenuMessage))
        return m_contextMenuMessage;
    if (m_highlightedMessage && can(*m_highlightedMessage))
        return m_highlightedMessage;
    for (auto it = m_messages->crbegin(); it != m_messages->crend(); ++it)
        if (can(**it))
            return *it;
    return nullptr;
}

bool MainViewModel::TryReplyShortcut()
{
    if (!CanUseMessageActionKeys() || IsSelectedConversationMessageRequest())
        return false;
    const auto canAct = [](const MessageItemViewModel &r) { return r.CanAct(); };
    const MessageRow target = IsMessageSelectionOpen() ? firstSelected(canAct) : ResolveShortcutMessage(canAct);
    if (!target)
        return false;
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
    CloseMessageContextMenu();
    if (HasReplyTarget() && ReplyTargetId() == target->Id()) {
        ClearReply();
        return true;
    }
    ClearEdit();
    ReplyToMessage(composeMessageOf(*target));
    return true;
}

bool MainViewModel::TryForwardShortcut()
{
    if (!CanUseMessageActionKeys())
        return false;
    if (IsMessageSelectionOpen()) {
        if (!CanForwardSelection())
            return false;
        Corvanti::fireAndForget(ForwardSelectionAsync(), QStringLiteral("ForwardSelectionAsync"));
        return true;
    }
    auto target = ResolveShortcutMessage([](const MessageItemViewModel &r) { return r.CanForward(); });
    if (!target)
        return false;
    CloseMessageContextMenu();
    Corvanti::fireAndForget(OpenForwardPickerAsync(std::move(target)), QStringLiteral("OpenForwardPickerAsync"));
    return true;
}

bool MainViewModel::TryDeleteShortcut()
{
    if (!CanUseMessageActionKeys())
        return false;
    if (IsMessageSelectionOpen()) {
        if (!CanDeleteSelection())
            return false;
        Corvanti::fireAndForget(DeleteSelectionAsync(), QStringLiteral("DeleteSelectionAsync"));
        return true;
    }
    auto target = ResolveShortcutMessage([](const MessageItemViewModel &r) { return r.CanDelete(); });
    if (!target)
        return false;
    CloseMessageContextMenu();
    invoke(target->DeleteRequested, target.get());
    return true;
}

bool MainViewModel::TryOpenMessageContextMenuShortcut()
{
    if (!CanUseMessageActionKeys() || IsMessageSelectionOpen())
        return false;
    if (IsMessageContextMenuOpen() && m_contextMenuMessage)
        return true;
    MessageRow target = firstSelected([](const MessageItemViewModel &) { return true; });
    if (!target)
        target = m_contextMenuMessage;
    if (!target)
        target = m_highlightedMessage;
    if (!target && !m_messages->isEmpty())
        target = m_messages->last();
    if (!target)
        return false;
    OpenMessageContextMenu(std::move(target));
    return IsMessageContextMenuOpen();
}

bool MainViewModel::TrySaveAttachmentShortcut()
{
    if (SettingsOpen() || IsNewChatOpen())
        return false;
    if (IsMediaGalleryOpen()) {
        // A link entry has no file to save.
        for (const auto &item : m_mediaItems)
            if (!item->IsLink() && item->CanOpen()) {
                SaveFile(*item->LocalPath(), item->Label());
                return true;
            }
        return false;
    }
    if (!SelectedConversation() || CurrentNavTab() != MainNavTab::Chats)
        return false;
    const auto canSave = [](const MessageItemViewModel *r) { return r && r->CanSaveAttachment(); };
    MessageRow target;
    if (canSave(m_contextMenuMessage.get()))
        target = m_contextMenuMessage;
    else if (canSave(m_highlightedMessage.get()))
        target = m_highlightedMessage;
    else
        for (auto it = m_messages->crbegin(); it != m_messages->crend() && !target; ++it)
            if (canSave(it->get()))
                target = *it;
    if (!target)
        return false;
    SaveAttachment(std::move(target));
    return true;
}

} // namespace Quelvan::Controls::ViewModels
