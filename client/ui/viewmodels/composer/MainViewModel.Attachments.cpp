// Everything the composer sends besides its text: picked, dropped and pasted files, GIFs, stickers,
// shared contacts, polls and voice notes. None passes the host's send hook or the text-send guard;
// each reports in the status line. The composer's temporary files live in the instance's private
// temporary folder and are removed when their send ends, whether it went or not.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/core/media/WavFile.h"
#include "client/core/messages/MessageTexts.h"
#include "client/core/messages/PollMath.h"
#include "client/ui/desktop/NativeClipboard.h"
#include "client/ui/viewmodels/composer/ComposerTempFolder.h"
#include "common/Tasks.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace Quelvan::Controls::ViewModels {

namespace {

// Milliseconds between updates of the running time and the level bars; the limit below is checked
// on the same tick, so a recording can run slightly past it before it is stopped.
constexpr int VoiceTickMs = 250;
constexpr double VoiceLimitSeconds = 300.0;
// In bytes of the written file, not in time: 63 bytes counts as too short and 64 is sent.
constexpr qint64 ShortestRecording = 64;

// An empty path means no file was made yet, so callers can run this on every way out. It is a free
// function and touches no view model state, which lets a coroutine call it after the view model is
// gone.
void removeFile(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

Desktop::FileFilter mediaFilter()
{
    return {{QStringLiteral("媒体文件"), QStringLiteral("*.png;*.jpg;*.jpeg;*.gif;*.webp;*.bmp;*.mp4;*.mov;*.webm")},
            {QStringLiteral("所有文件"), QStringLiteral("*.*")}};
}

// The facade takes no empty recipient: a conversation without a service id (a group) is its own, as
// for the text send.
QString recipientOf(const MainViewModel::ComposeTarget &target)
{
    // A direct chat with a service id is addressed by it; a missing or empty one falls back to the
    // conversation id.
    return target.ServiceId && !target.ServiceId->isEmpty() ? *target.ServiceId : target.Id;
}

// Nickname, profile name and number are tried in that order and blank ones are skipped, so a
// nickname of spaces falls through to the profile name. The result is trimmed, except for the
// service id at the end.
QString contactDisplayName(const Core::Models::ContactInfo &contact)
{
    for (const auto &name : {contact.Nickname, contact.ProfileName, contact.Number})
        if (name && !name->trimmed().isEmpty())
            return name->trimmed();
    return contact.ServiceId;
}

} // namespace

// The folder follows the data directory: the view model's setting first, then the environment's,
// then the default. Callers build it anew for each use, so a changed setting takes effect with the
// next file.
Corvanti::Platform::PrivateTempFolder tempFolderOf(const MainViewModel &vm)
{
    QString dataDirectory = vm.DataDirectory();
    if (dataDirectory.trimmed().isEmpty())
        dataDirectory = Core::RovoziServerOptions::FromEnvironment().DataDirectory;
    if (dataDirectory.trimmed().isEmpty())
        dataDirectory = Core::RovoziServerOptions::DefaultDataDirectory();
    Corvanti::Platform::PrivateTempFolder folder(dataDirectory);
    // One-use files a previous run left (it ended during a send) go the first time this process
    // opens the folder; the preview cache stays, and the view-once copies are the facade's.
    static QSet<QString> swept;
    // Keyed by path, so a folder met later through another data directory gets its own sweep. The
    // path is recorded before the cleaning, and later calls skip it; sweeping on every call would
    // delete files that a running send still reads.
    if (!swept.contains(folder.Path())) {
        swept.insert(folder.Path());
        folder.Empty(ComposerTempNames::VoicePrefix);
        folder.Empty(ComposerTempNames::GifPrefix);
        // Pasted images are cleared by folder, not by prefix. Only files directly inside go,
        // hidden ones included.
        QDir paste(QDir(folder.Path()).filePath(ComposerTempNames::PasteFolder));
        for (const QString &name : paste.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            paste.remove(name);
    }
    return folder;
}

// The common gate for sending: a chat must be selected, it must accept writing, and message
// selection must be closed. Most entry points below test it again, because menus and shortcuts can
// reach them while the composer is hidden.
bool MainViewModel::ShowChatComposer() const
{
    auto target = SelectedComposeTarget();
    return target && target->CanWrite && !IsMessageSelectionOpen();
}

// Goes through tempFolderOf, so the first call for a folder also sweeps its leftovers.
QString MainViewModel::ComposerTempFolder() const
{
    return tempFolderOf(*this).Path();
}

// Timers here start through this function so that a host can replace the delay with its own
// StartTimer; without one the timer runs normally.
void MainViewModel::startComposerTimer(QTimer &timer, int ms)
{
    if (m_composerPlatform.StartTimer)
        m_composerPlatform.StartTimer(timer, ms);
    else
        timer.start(ms);
}

QCoro::Task<void> MainViewModel::composerPauseAsync(int ms)
{
    // On the heap: the timer must outlive the emission that resumes this wait.
    QPointer<QTimer> timer = new QTimer(this);
    // One timeout is enough for this wait; a repeating timer would keep firing until the deferred
    // delete runs.
    timer->setSingleShot(true);
    Corvanti::NextTimeout fired(timer.data());
    startComposerTimer(*timer, ms);
    co_await fired;
    // The timer is a child of the view model, so it may already be deleted along with it; QPointer
    // is null then. deleteLater is used because this code can be running inside the timer's own
    // timeout signal.
    if (timer)
        timer->deleteLater();
}

// The timeline and the list after a send that went. Their failure undoes nothing: the message is
// out, and a status of failure would have the user send it again.
QCoro::Task<std::optional<QString>> MainViewModel::reloadAfterSendAsync(QPointer<QObject> conversation,
                                                                        QString conversationId)
{
    // The token tells after a wait whether the view model still exists. It must be copied before
    // the first wait, since reading m_alive through a destroyed object would itself be invalid.
    auto alive = std::weak_ptr<int>(m_alive);
    std::exception_ptr failure;
    try {
        // The conversation row may have been replaced during the send, in which case a null
        // pointer is passed. If this load throws, the list refresh below is skipped as well.
        auto loading = LoadMessagesAsync(conversation.data());
        co_await std::move(loading);
        if (!alive.expired()) {
            auto refreshing = RefreshConversationsAsync(std::optional<QString>(conversationId));
            co_await std::move(refreshing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Three outcomes: no value when the view model is gone, and the caller must not touch it; an
    // empty string when both refreshes went; otherwise a text to append to the success status.
    std::optional<QString> suffix;
    if (!alive.expired())
        suffix = failure ? RefreshFailureSuffix(failure) : QString();
    co_return suffix;
}

// Appended to a success message, so the user reads that the message went and only the refresh
// failed, as in "已发送 GIF（界面刷新失败：…）".
QString MainViewModel::RefreshFailureSuffix(const std::exception_ptr &failure)
{
    return QStringLiteral("（界面刷新失败：") + RootMessage(failure) + QStringLiteral("）");
}

// ---- Files --------------------------------------------------------------------------------------

bool MainViewModel::TryAttachFile()
{
    if (!CanFocusComposer())
        return false;
    // True means the dialog flow was started, not that a file was chosen or sent; the outcome
    // appears in the status line.
    Corvanti::fireAndForget(AttachDocumentAsync(), QStringLiteral("AttachDocumentAsync"));
    return true;
}

QCoro::Task<void> MainViewModel::AttachDocumentAsync()
{
    // The menu is closed first and the shared flow then waits briefly before it opens the dialog.
    // The photo and view-once variants differ only in title, filter and the last argument.
    setIsAttachMenuOpen(false);
    return AttachLocalFileAsync(QStringLiteral("选择文件"), {{QStringLiteral("所有文件"), QStringLiteral("*.*")}},
                                false);
}

QCoro::Task<void> MainViewModel::AttachPhotosAsync()
{
    setIsAttachMenuOpen(false);
    return AttachLocalFileAsync(QStringLiteral("选择照片或视频"), mediaFilter(), false);
}

QCoro::Task<void> MainViewModel::AttachViewOnceAsync()
{
    setIsAttachMenuOpen(false);
    return AttachLocalFileAsync(QStringLiteral("选择阅后即焚照片或视频"), mediaFilter(), true);
}

QCoro::Task<void> MainViewModel::AttachLocalFileAsync(QString title, Desktop::FileFilter filter, bool viewOnce)
{
    if (!SelectedComposeTarget()) {
        setStatusText(QStringLiteral("请先选择会话"));
        co_return;
    }
    if (!ShowChatComposer()) {
        setStatusText(QStringLiteral("请先接受消息请求"));
        co_return;
    }
    auto alive = std::weak_ptr<int>(m_alive);
    // The closing menu is gone before the modal dialog opens.
    auto pausing = composerPauseAsync(80);
    co_await std::move(pausing);
    // The view model can be destroyed during the pause, so this check comes before any member is
    // touched.
    if (alive.expired())
        co_return;
    std::optional<QString> path;
    try {
        // The host's picker replaces the system one when set. An exception from either is shown as
        // a dialog failure and does not leave the task.
        path = m_composerPlatform.PickOpenFile ? m_composerPlatform.PickOpenFile(title, filter)
                                               : Desktop::NativeFilePicker::PickOpenFile(title, filter);
    } catch (...) {
        setStatusText(QStringLiteral("打开文件对话框失败：") + RootMessage(std::current_exception()));
        co_return;
    }
    // No path and a blank path both count as a cancelled dialog.
    if (!path || path->trimmed().isEmpty()) {
        setStatusText(QStringLiteral("已取消选择文件"));
        co_return;
    }
    // A dialog can return a name that does not exist or is a folder; neither reaches the upload.
    if (!QFileInfo(*path).isFile()) {
        setStatusText(QStringLiteral("文件不存在"));
        co_return;
    }
    auto sending = SendPickedFileAsync(*path, viewOnce);
    co_await std::move(sending);
}

QCoro::Task<void> MainViewModel::SendPickedFileAsync(QString path, bool viewOnce)
{
    // Taken once, before the upload. The later steps work with this copy, so the caption is
    // cleared and the list refreshed for the chat that got the file, even if the user has moved to
    // another one.
    auto target = SelectedComposeTarget();
    if (!target)
        co_return;
    // Held weakly: the list may replace its rows while the send runs.
    const QPointer<QObject> conversation = SelectedConversation();
    const QString name = QFileInfo(path).fileName();
    // A view-once file goes without caption and leaves the text where it is.
    std::optional<QString> caption;
    // Text " hi " is sent as "hi", and a text of white space only means no caption.
    const QString trimmed = m_composeText.trimmed();
    if (!viewOnce && !trimmed.isEmpty())
        caption = trimmed;
    auto alive = std::weak_ptr<int>(m_alive);
    try {
        setStatusText(QStringLiteral("正在发送文件：") + name + QStringLiteral("…"));
        auto sending = client()->SendFileMessageAsync(target->Id, recipientOf(*target), path, caption, viewOnce, false,
                                                      false, std::stop_token(), std::nullopt);
        co_await std::move(sending);
        if (alive.expired())
            co_return;
        // Runs only after the send has succeeded, so a failed upload leaves the typed caption in
        // the composer for another try.
        if (!viewOnce) {
            auto clearing = clearSentCaptionAsync(target->Id, caption.value_or(QString()));
            co_await std::move(clearing);
            if (alive.expired())
                co_return;
        }
        auto reloading = reloadAfterSendAsync(conversation, target->Id);
        const std::optional<QString> suffix = co_await std::move(reloading);
        // No value means the view model went away during the refresh; setting the status would
        // then touch a dead object.
        if (!suffix)
            co_return;
        setStatusText((viewOnce ? QStringLiteral("已发送阅后即焚：") : QStringLiteral("已发送：")) + name + *suffix);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("发送文件失败：") + RootMessage(std::current_exception()));
    }
}

// The caption went with the file: the composer is emptied only while it still shows that text in
// that chat, so what the user typed during the upload stays. A chat left meanwhile stored the caption
// as its draft; that copy goes.
QCoro::Task<void> MainViewModel::clearSentCaptionAsync(QString conversationId, QString caption)
{
    // Conversation ids are compared without regard to case, in step with the case-folded keys of
    // the stored drafts.
    auto current = SelectedComposeTarget();
    if (current && current->Id.compare(conversationId, Qt::CaseInsensitive) == 0) {
        // Compared trimmed because the caption was trimmed when it was taken: " hi " still matches
        // "hi" and is cleared, while "hi there" typed meanwhile stays.
        if (m_composeText.trimmed() == caption)
            setComposeText(QString());
        co_return;
    }
    const auto stored = m_storedDrafts.constFind(conversationId.toCaseFolded());
    // The stored draft is removed only when it is exactly the caption that was sent; a draft
    // edited since then is kept. An empty caption has nothing to remove.
    if (caption.isEmpty() || stored == m_storedDrafts.constEnd() || stored->first != caption)
        co_return;
    // The copy in memory goes first and the saved one after it, so returning to the chat during
    // the save does not bring the sent caption back.
    RememberDraft(conversationId, QString(), {});
    auto clearing = saveDraftSafeAsync(conversationId, std::nullopt, {});
    co_await std::move(clearing);
}

QCoro::Task<bool> MainViewModel::SendDroppedFilesAsync(QStringList paths)
{
    // Declines a drop while a message is being edited, settings or a new chat are open, or a voice
    // note is recording. False tells the caller that nothing was taken.
    if (!ShowChatComposer() || !EditTargetId().isEmpty() || SettingsOpen() || IsNewChatOpen() || m_isRecordingVoice)
        co_return false;
    const QStringList existing = Core::Util::FileDropSend::ExistingFiles(paths);
    if (existing.isEmpty())
        co_return false;
    auto alive = std::weak_ptr<int>(m_alive);
    // One after the other, in drop order; a failed file does not stop the next.
    for (const QString &path : existing) {
        // SendPickedFileAsync catches its own errors, which is what lets the loop go on. The first
        // file to succeed carries the text as caption and clears it, so the following ones go
        // without unless something new was typed.
        auto sending = SendPickedFileAsync(path, false);
        co_await std::move(sending);
        if (alive.expired())
            co_return true;
    }
    // True once there was a file to send, whether or not each one went; failures are reported in
    // the status line.
    co_return true;
}

QCoro::Task<void> MainViewModel::PasteClipboardFilesFromMenuAsync()
{
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
    if (!ShowChatComposer())
        co_return;
    // The host's clipboard reader takes precedence over the system's when set.
    const QStringList paths = m_composerPlatform.ClipboardFiles ? m_composerPlatform.ClipboardFiles()
                                                                : Desktop::NativeClipboardFiles::TryGetPaths();
    // Checked here to give the user a message; SendDroppedFilesAsync filters again and would
    // return false without one.
    if (Core::Util::FileDropSend::ExistingFiles(paths).isEmpty()) {
        setStatusText(QStringLiteral("剪贴板里没有文件"));
        co_return;
    }
    auto sending = SendDroppedFilesAsync(paths);
    co_await std::move(sending);
}

QCoro::Task<void> MainViewModel::PasteClipboardImageAsync()
{
    if (!SelectedComposeTarget()) {
        setStatusText(QStringLiteral("请先选择会话"));
        co_return;
    }
    if (!ShowChatComposer() || !EditTargetId().isEmpty())
        co_return;
    auto alive = std::weak_ptr<int>(m_alive);
    // Declared outside the try block so that the file can be removed below whichever way the send
    // ends.
    std::optional<QString> saved;
    try {
        // Into the instance's owner-only folder, never the shared temporary folder.
        const QString pasteFolder = tempFolderOf(*this).Ensure(ComposerTempNames::PasteFolder);
        saved = m_composerPlatform.SaveClipboardImage ? m_composerPlatform.SaveClipboardImage(pasteFolder)
                                                      : Desktop::NativeClipboardImage::TrySave(pasteFolder);
        if (!saved || !QFileInfo(*saved).isFile()) {
            setStatusText(QStringLiteral("剪贴板里没有图片"));
        } else {
            // Awaited to its end before the removal, because the upload reads the file from this
            // path. Its own errors are handled inside, so the catch below is for preparing the
            // folder and saving the image.
            auto sending = SendPickedFileAsync(*saved, false);
            co_await std::move(sending);
        }
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("粘贴图片失败：") + RootMessage(std::current_exception()));
    }
    // Needs no check of the view model: it uses only a local value and a free function.
    if (saved)
        removeFile(*saved);
}

QCoro::Task<void> MainViewModel::PasteClipboardImageFromMenuAsync()
{
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
    if (!ShowChatComposer())
        co_return;
    auto pasting = PasteClipboardImageAsync();
    co_await std::move(pasting);
}

// ---- GIFs, stickers, contacts and polls ---------------------------------------------------------

QCoro::Task<void> MainViewModel::SendGifAsync(GifPickItem item)
{
    auto target = SelectedComposeTarget();
    // An item without a download address has nothing to send and is passed over without a status.
    if (item.DownloadUrl.isEmpty() || !target || !ShowChatComposer())
        co_return;
    setIsEmojiPickerOpen(false);
    // Held weakly: the list may replace its rows while the send runs.
    const QPointer<QObject> conversation = SelectedConversation();
    // Stays empty until the file has been written, so a failed download reaches the removal at the
    // end with nothing to delete.
    QString path;
    auto alive = std::weak_ptr<int>(m_alive);
    try {
        setStatusText(QStringLiteral("正在发送 GIF…"));
        auto downloading = client()->DownloadGifAsync(item.DownloadUrl, std::stop_token());
        const QByteArray bytes = co_await std::move(downloading);
        if (alive.expired())
            co_return;
        // The bytes go through a file because the send takes a path. The name is new for each
        // send, so two sends of the same GIF do not share a file.
        path = tempFolderOf(*this).WriteNew(ComposerTempNames::GifFile(item.DownloadUrl), bytes);
        // Uses the same facade call as other files, without a caption. Among the sends here only
        // this one sets the seventh argument, and only the voice send sets the sixth.
        auto sending = client()->SendFileMessageAsync(target->Id, recipientOf(*target), path, std::nullopt, false,
                                                      false, true, std::stop_token(), std::nullopt);
        co_await std::move(sending);
        // An early return skips the removal at the bottom, so the file is deleted here first; the
        // second check below does the same.
        if (alive.expired()) {
            removeFile(path);
            co_return;
        }
        // The GIF has already gone out. An error while storing it in the recent list is swallowed,
        // since the outer handler would report the whole send as failed.
        try {
            Core::Models::GifSearchHit hit{item.Id, item.Title, item.PreviewUrl, item.DownloadUrl, true};
            auto remembering = client()->RememberRecentGifAsync(hit, std::stop_token());
            co_await std::move(remembering);
        } catch (...) {
        }
        if (alive.expired()) {
            removeFile(path);
            co_return;
        }
        auto reloading = reloadAfterSendAsync(conversation, target->Id);
        const std::optional<QString> suffix = co_await std::move(reloading);
        if (suffix)
            setStatusText(QStringLiteral("已发送 GIF") + *suffix);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("发送 GIF 失败：") + RootMessage(std::current_exception()));
    }
    removeFile(path);
}

QCoro::Task<void> MainViewModel::SendStickerAsync(StickerPickItem item)
{
    auto target = SelectedComposeTarget();
    // Only an empty pack id is refused; the sticker id is passed on as it is, zero included.
    if (item.PackId.isEmpty() || !target || !ShowChatComposer())
        co_return;
    setIsEmojiPickerOpen(false);
    // Held weakly: the list may replace its rows while the send runs.
    const QPointer<QObject> conversation = SelectedConversation();
    auto alive = std::weak_ptr<int>(m_alive);
    try {
        setStatusText(QStringLiteral("正在发送贴纸…"));
        auto sending = client()->SendStickerMessageAsync(target->Id, recipientOf(*target), item.PackId, item.StickerId,
                                                         std::stop_token());
        co_await std::move(sending);
        // From here on members are used, so a view model destroyed during the send ends the task
        // at this point.
        if (alive.expired())
            co_return;
        auto reloading = reloadAfterSendAsync(conversation, target->Id);
        const std::optional<QString> suffix = co_await std::move(reloading);
        if (suffix)
            setStatusText(QStringLiteral("已发送贴纸") + *suffix);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("发送贴纸失败：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::SendSharedContactAsync(Core::Models::ContactInfo contact)
{
    auto target = SelectedComposeTarget();
    if (!target || !ShowChatComposer()) {
        setStatusText(QStringLiteral("请先选择会话"));
        co_return;
    }
    // Held weakly: the list may replace its rows while the send runs.
    const QPointer<QObject> conversation = SelectedConversation();
    // Worked out before the send and reused in both the progress and the success text.
    const QString name = contactDisplayName(contact);
    auto alive = std::weak_ptr<int>(m_alive);
    try {
        setStatusText(QStringLiteral("正在分享 ") + name + QStringLiteral("…"));
        auto sending =
            client()->SendContactMessageAsync(target->Id, recipientOf(*target), contact.ServiceId, std::stop_token());
        co_await std::move(sending);
        if (alive.expired())
            co_return;
        // Closed only after a successful send; when it fails the picker stays open. Closing also
        // resets the selection, which does not start another send because an empty selection is
        // ignored by the setter.
        CloseContactSharePicker();
        auto reloading = reloadAfterSendAsync(conversation, target->Id);
        const std::optional<QString> suffix = co_await std::move(reloading);
        if (suffix)
            setStatusText(QStringLiteral("已分享联系人 ") + name + *suffix);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("分享联系人失败：") + RootMessage(std::current_exception()));
    }
}

void MainViewModel::OpenContactSharePicker()
{
    // Other menus are closed before the checks, so they go even when the picker then refuses to
    // open.
    setIsAttachMenuOpen(false);
    setIsEmojiPickerOpen(false);
    setIsChatMenuOpen(false);
    if (!ShowChatComposer()) {
        setStatusText(SelectedComposeTarget() ? QStringLiteral("请先接受消息请求") : QStringLiteral("请先选择会话"));
        return;
    }
    if (ShareContacts().isEmpty()) {
        setStatusText(QStringLiteral("没有可分享的联系人。请先同步通讯录。"));
        return;
    }
    // Cleared before the picker opens: the setter acts on a change only, so a leftover selection
    // would make picking the same contact again do nothing.
    setSelectedShareContact(std::nullopt);
    setIsContactSharePickerOpen(true);
    // Announces the nine numbered menu entries by name, after the picker has been marked open, so
    // that their bindings are read again.
    raise({"CanShareFirstContact", "CanShareSecondContact", "CanShareThirdContact", "CanShareFourthContact",
           "CanShareFifthContact", "CanShareSixthContact", "CanShareSeventhContact", "CanShareEighthContact",
           "CanShareNinthContact"});
}

void MainViewModel::CloseContactSharePicker()
{
    // Closed before the selection is cleared, so the setter sees a closed picker and an empty
    // contact, either of which keeps it from sending.
    setIsContactSharePickerOpen(false);
    setSelectedShareContact(std::nullopt);
}

bool MainViewModel::CloseContactSharePickerFromMenu()
{
    closeMenus();
    if (!IsContactSharePickerOpen())
        return false;
    // The result tells the menu whether there was an open picker to close.
    CloseContactSharePicker();
    return true;
}

bool MainViewModel::ShareContactFromMenu(int index)
{
    closeMenus();
    // Guards the index as well: at() below requires one inside the list.
    if (!CanShareContact(index))
        return false;
    // Assigning the selection is what sends the contact, through the setter; no separate send call
    // follows.
    setSelectedShareContact(ShareContacts().at(index));
    return true;
}

void MainViewModel::setSelectedShareContact(const std::optional<Core::Models::ContactInfo> &contact)
{
    // An unchanged selection ends here, so setting the same contact twice in a row starts one
    // send.
    if (!set(m_selectedShareContact, contact, "SelectedShareContact"))
        return;
    // Both conditions are needed: clearing the selection must not send, and neither must a
    // selection made while the picker is closed.
    if (contact && IsContactSharePickerOpen())
        Corvanti::fireAndForget(SendSharedContactAsync(*contact), QStringLiteral("SendSharedContactAsync"));
}

QCoro::Task<void> MainViewModel::OpenSharedContactAsync(std::optional<Core::Models::SharedContactInfo> card)
{
    if (!card)
        co_return;
    auto alive = std::weak_ptr<int>(m_alive);
    const QString number = card->Number.trimmed();
    std::optional<QString> serviceId;
    // A card that carries a service id opens the chat at once, without a lookup and even without a
    // number. Only a card lacking one depends on its phone number.
    if (card->ServiceId && !card->ServiceId->trimmed().isEmpty()) {
        serviceId = card->ServiceId->trimmed();
    } else {
        if (number.isEmpty()) {
            setStatusText(QStringLiteral("这条联系人没有号码，无法开聊"));
            co_return;
        }
        // A blank display name is replaced by the number in the progress text.
        const QString name = card->DisplayName.trimmed().isEmpty() ? number : card->DisplayName;
        setStatusText(QStringLiteral("正在查找 ") + name + QStringLiteral("…"));
        try {
            auto looking = client()->LookupPhoneAsync(number, std::stop_token());
            const Core::Models::DirectoryLookup found = co_await std::move(looking);
            // An answer with a blank service id counts as not found and leaves serviceId unset,
            // which is reported after the lookup.
            if (!found.ServiceId.trimmed().isEmpty())
                serviceId = found.ServiceId.trimmed();
        } catch (...) {
            if (!alive.expired())
                setStatusText(QStringLiteral("查找号码失败：") + RootMessage(std::current_exception()));
            co_return;
        }
        if (alive.expired())
            co_return;
    }
    if (!serviceId) {
        setStatusText(number.isEmpty() ? QStringLiteral("这条联系人没有号码，无法开聊")
                                       : QStringLiteral("找不到这个号码对应的 Rovozi 账号"));
        co_return;
    }
    // The id was trimmed above, while number and name are passed as the card holds them.
    auto opening = OpenDirectChatAsync(*serviceId, card->Number, card->DisplayName);
    co_await std::move(opening);
}

void MainViewModel::OpenPollComposer()
{
    setIsAttachMenuOpen(false);
    setIsEmojiPickerOpen(false);
    setIsChatMenuOpen(false);
    if (!ShowChatComposer()) {
        setStatusText(SelectedComposeTarget() ? QStringLiteral("请先接受消息请求") : QStringLiteral("请先选择会话"));
        return;
    }
    // Each opening starts from an empty form, so text left from an earlier poll does not return.
    // The fields are reset before the composer is shown.
    setPollQuestion(QString());
    setPollOptionsText(QString());
    setPollAllowMultiple(false);
    setIsPollComposerOpen(true);
}

QCoro::Task<void> MainViewModel::SendPollAsync()
{
    auto target = SelectedComposeTarget();
    if (!target || !ShowChatComposer()) {
        setStatusText(QStringLiteral("请先选择会话"));
        co_return;
    }
    // Held weakly: the list may replace its rows while the send runs.
    const QPointer<QObject> conversation = SelectedConversation();
    auto alive = std::weak_ptr<int>(m_alive);
    try {
        setStatusText(QStringLiteral("正在发送投票…"));
        // Split once, so the check and the send work on the same list of options.
        const QStringList options = Core::Util::PollMath::SplitOptions(m_pollOptionsText);
        // Checked here as well, so that a poll the client would refuse fails at once and the
        // composer keeps what was typed.
        Core::Util::PollMath::CreateForSend(m_pollQuestion, m_pollAllowMultiple, options);
        auto sending = client()->SendPollCreateAsync(target->Id, recipientOf(*target), m_pollQuestion, options,
                                                     m_pollAllowMultiple, std::stop_token());
        co_await std::move(sending);
        if (alive.expired())
            co_return;
        // Reached only after the send went. An error from the check or the send skips this line,
        // leaving the form open with its text.
        setIsPollComposerOpen(false);
        auto reloading = reloadAfterSendAsync(conversation, target->Id);
        const std::optional<QString> suffix = co_await std::move(reloading);
        if (suffix)
            setStatusText(QStringLiteral("已发送投票") + *suffix);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("发送投票失败：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::SendPollFromMenuAsync()
{
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
    // The menu command sends what the open form holds; without an open form there is nothing to
    // send.
    if (!IsPollComposerOpen())
        co_return;
    auto sending = SendPollAsync();
    co_await std::move(sending);
}

// ---- Voice notes --------------------------------------------------------------------------------

void MainViewModel::closeVoiceRecorderQuietly()
{
    // Ends a recording without saving or sending it, and does nothing when there is no recorder,
    // so it can be called before each new start.
    if (m_voiceRecorder)
        m_voiceRecorder->CloseQuiet();
    m_voiceRecorder.reset();
}

void MainViewModel::CancelVoiceRecording()
{
    // The ticker is created with the first recording, so it may still be null here.
    if (m_voiceTicker)
        m_voiceTicker->stop();
    // Done before the flag is tested: a start that failed can leave a recorder behind while the
    // flag is still false. In that case the recorder goes and no "cancelled" status is shown.
    closeVoiceRecorderQuietly();
    if (!m_isRecordingVoice)
        return;
    set(m_isRecordingVoice, false, "IsRecordingVoice",
        {"VoiceRecordButtonLabel", "VoiceRecordMenuLabel", "ShowComposeMicButton", "HasVoiceRecordBanner",
         "HasVoiceRecordWaveform"});
    set(m_voiceRecordElapsedText, QString(), "VoiceRecordElapsedText");
    set(m_voiceRecordPeaksCsv, QString(), "VoiceRecordPeaksCsv", {"HasVoiceRecordWaveform"});
    setStatusText(QStringLiteral("已取消录音"));
}

bool MainViewModel::CancelVoiceRecordingFromMenu()
{
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
    if (!m_isRecordingVoice)
        return false;
    CancelVoiceRecording();
    return true;
}

bool MainViewModel::TryToggleVoiceRecord()
{
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
    // Typed text blocks the start of a recording but not its end, so a running one can still be
    // stopped and sent after the user has typed something.
    if (SettingsOpen() || IsNewChatOpen() || !ShowChatComposer() || (HasComposeText() && !m_isRecordingVoice))
        return false;
    Corvanti::fireAndForget(ToggleVoiceRecordAsync(), QStringLiteral("ToggleVoiceRecordAsync"));
    return true;
}

QCoro::Task<void> MainViewModel::ToggleVoiceRecordAsync()
{
    setIsAttachMenuOpen(false);
    setIsEmojiPickerOpen(false);
    // The same command starts and stops, and the flag decides which. Stopping also sends;
    // discarding goes through CancelVoiceRecording.
    if (m_isRecordingVoice) {
        auto stopping = StopVoiceRecordAndSendAsync();
        co_await std::move(stopping);
        co_return;
    }
    if (!ShowChatComposer())
        co_return;
    try {
        // Releases an earlier recorder before a new one is made, so two do not hold the input
        // device at once.
        closeVoiceRecorderQuietly();
        m_voiceRecorder = m_composerPlatform.VoiceDevice
                              ? std::make_unique<Desktop::VoiceRecorder>(m_composerPlatform.VoiceDevice)
                              : std::make_unique<Desktop::VoiceRecorder>();
        // Started before the flag is set: if the device throws, the interface does not announce a
        // recording.
        m_voiceRecorder->Start();
        set(m_isRecordingVoice, true, "IsRecordingVoice",
            {"VoiceRecordButtonLabel", "VoiceRecordMenuLabel", "ShowComposeMicButton", "HasVoiceRecordBanner",
             "HasVoiceRecordWaveform"});
        set(m_voiceRecordElapsedText, Core::Util::WavFile::FormatDuration(0), "VoiceRecordElapsedText");
        set(m_voiceRecordPeaksCsv, QString(), "VoiceRecordPeaksCsv", {"HasVoiceRecordWaveform"});
        setStatusText(QStringLiteral("正在录音… 再点麦克风发送"));
        // The elapsed time is measured from this clock reading, not by counting ticks, so late
        // ticks do not make the display lag.
        m_voiceStartedMs = NowMs();
        // Created and connected once, then reused; connecting on each recording would run
        // voiceTick several times per timeout.
        if (!m_voiceTicker) {
            m_voiceTicker = new QTimer(this);
            connect(m_voiceTicker, &QTimer::timeout, this, [this] { voiceTick(); });
        }
        m_voiceTicker->stop();
        startComposerTimer(*m_voiceTicker, VoiceTickMs);
    } catch (...) {
        // Comes before the status below, because it may write its own "cancelled" text, which the
        // reason for the failure then replaces.
        CancelVoiceRecording();
        setStatusText(QStringLiteral("无法录音：") + RootMessage(std::current_exception()));
    }
}

// The running time and the level bars every tick; at the limit the recording stops and is sent.
void MainViewModel::voiceTick()
{
    // A tick can still arrive after the recording has ended; it stops the timer and leaves the
    // cleared display alone.
    if (!m_isRecordingVoice || !m_voiceRecorder) {
        if (m_voiceTicker)
            m_voiceTicker->stop();
        return;
    }
    // Capped for the display: 61,500 ms gives 61.5, and 300,100 ms gives 300.0, which also meets
    // the limit test below.
    const double seconds = std::min(VoiceLimitSeconds, double(NowMs() - m_voiceStartedMs) / 1000.0);
    set(m_voiceRecordElapsedText, Core::Util::WavFile::FormatDuration(seconds), "VoiceRecordElapsedText");
    set(m_voiceRecordPeaksCsv, m_voiceRecorder->LivePeaksCsv(), "VoiceRecordPeaksCsv", {"HasVoiceRecordWaveform"});
    if (seconds >= VoiceLimitSeconds) {
        // Stopped first so that no further tick can start a second send of the same recording.
        m_voiceTicker->stop();
        Corvanti::fireAndForget(StopVoiceRecordAndSendAsync(), QStringLiteral("StopVoiceRecordAndSendAsync"));
    }
}

QCoro::Task<void> MainViewModel::StopVoiceRecordAndSendAsync()
{
    // Read before the state is reset; without a selected chat the recording is discarded below and
    // no file is made.
    auto target = SelectedComposeTarget();
    // Taken before any wait: a second toggle meanwhile starts a new recording.
    std::unique_ptr<Desktop::VoiceRecorder> recorder = std::move(m_voiceRecorder);
    // The flag, time and bars are reset before the file is written, so the interface leaves
    // recording mode at once, whatever the send does later.
    if (m_voiceTicker)
        m_voiceTicker->stop();
    set(m_isRecordingVoice, false, "IsRecordingVoice",
        {"VoiceRecordButtonLabel", "VoiceRecordMenuLabel", "ShowComposeMicButton", "HasVoiceRecordBanner",
         "HasVoiceRecordWaveform"});
    set(m_voiceRecordElapsedText, QString(), "VoiceRecordElapsedText");
    set(m_voiceRecordPeaksCsv, QString(), "VoiceRecordPeaksCsv", {"HasVoiceRecordWaveform"});
    if (!recorder || !target) {
        if (recorder)
            recorder->CloseQuiet();
        co_return;
    }
    auto alive = std::weak_ptr<int>(m_alive);
    QString path;
    try {
        {
            // Made new and 0600 here; the recorder then writes this file only, keeping its mode.
            const auto reserved = tempFolderOf(*this).CreateNew(ComposerTempNames::VoiceFile());
            // The name is copied out while the reserving handle is open; the handle is released at
            // the end of this block, before the recorder writes to the path.
            path = reserved->fileName();
        }
        recorder->StopTo(path);
        // Looked at only after StopTo, since before it the file is just the empty one reserved
        // above.
        const QFileInfo written(path);
        if (!written.isFile() || written.size() < ShortestRecording) {
            setStatusText(QStringLiteral("录音太短，已取消"));
        } else {
            // Awaited so that the removal below cannot pull the file away from a running upload.
            // That call deletes the file itself on most ways out; a second removal of a missing
            // file simply fails without effect.
            auto sending = SendCapturedVoiceAsync(path);
            co_await std::move(sending);
        }
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("发送语音失败：") + RootMessage(std::current_exception()));
    }
    // Whatever became of the send (also one the chat switch left undone), the file goes.
    removeFile(path);
    // The recorder is owned by this coroutine since the move above, so it can be closed here even
    // when the view model no longer exists.
    recorder->CloseQuiet();
}

QCoro::Task<void> MainViewModel::SendCapturedVoiceAsync(QString path)
{
    auto target = SelectedComposeTarget();
    if (path.trimmed().isEmpty() || !target || !QFileInfo(path).isFile())
        co_return;
    // Held weakly: the list may replace its rows while the send runs.
    const QPointer<QObject> conversation = SelectedConversation();
    auto alive = std::weak_ptr<int>(m_alive);
    try {
        // Repeats the size check of the caller, so the function holds for a path handed in from
        // elsewhere too.
        if (QFileInfo(path).size() < ShortestRecording) {
            setStatusText(QStringLiteral("录音太短，已取消"));
        } else {
            // Read before the send, while the file is certain to be there. When no duration can be
            // read the note is still sent and the status leaves it out.
            const std::optional<double> duration = Core::Util::WavFile::TryGetDurationSeconds(path);
            setStatusText(QStringLiteral("正在发送语音…"));
            auto sending = client()->SendFileMessageAsync(target->Id, recipientOf(*target), path, std::nullopt, false,
                                                          true, false, std::stop_token(), std::nullopt);
            co_await std::move(sending);
            std::optional<QString> suffix;
            // No early return here: when the view model is gone, the suffix stays unset, the
            // status is skipped and control still reaches the file removal at the end.
            if (!alive.expired()) {
                auto reloading = reloadAfterSendAsync(conversation, target->Id);
                suffix = co_await std::move(reloading);
            }
            if (suffix)
                setStatusText((duration ? QStringLiteral("已发送语音（") +
                                              Core::Util::WavFile::FormatDuration(*duration) + QStringLiteral("）")
                                        : QStringLiteral("已发送语音")) +
                              *suffix);
        }
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("发送语音失败：") + RootMessage(std::current_exception()));
    }
    // Runs after success, failure and a too short recording alike, because the exceptions are
    // caught above.
    removeFile(path);
}

} // namespace Quelvan::Controls::ViewModels
