// The in-app media player (pictures, videos, GIFs) over the chat, stepping through the chat's media,
// voice notes played without a window, and view-once media shown from a copy deleted on close.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/identity/Usernames.h"
#include "client/core/input/KeyboardShortcuts.h"
#include "client/core/text/SearchMatching.h"
#include "client/ui/desktop/MfPlayHost.h"
#include "client/ui/desktop/ShellOpen.h"

#include <QFile>
#include <QFileInfo>

namespace Quelvan::Controls::ViewModels {

namespace {

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}
bool existingFile(const std::optional<QString> &path)
{
    return !blank(path) && QFileInfo(*path).isFile();
}
// A voice note the player cannot play goes to the default program, else is shown in its folder.
void openVoiceOutside(const QString &path)
{
    if (!Desktop::ShellOpen::TryOpenFile(path))
        Desktop::ExplorerReveal::TryReveal(path);
}

} // namespace

#define QUELVAN_PLAYER_FIELD(Type, Name, ...)                                                                          \
    void MainViewModel::set##Name(const Type &value)                                                                   \
    {                                                                                                                  \
        set(m_##Name, value, #Name, {__VA_ARGS__});                                                                    \
    }
QUELVAN_PLAYER_FIELD(bool, MediaPlayerIsImage, "HasMediaPlayerImage")
QUELVAN_PLAYER_FIELD(bool, MediaPlayerIsVideo, "CanToggleMediaPlayerPause", "MediaPlayerPauseButtonLabel")
QUELVAN_PLAYER_FIELD(bool, MediaPlayerIsPaused, "CanToggleMediaPlayerPause", "MediaPlayerPauseButtonLabel")
QUELVAN_PLAYER_FIELD(QString, MediaPlayerTitle)
QUELVAN_PLAYER_FIELD(QString, MediaPlayerSenderLabel, "HasMediaPlayerSender")
QUELVAN_PLAYER_FIELD(QString, MediaPlayerUsernameLine, "HasMediaPlayerUsername")
#undef QUELVAN_PLAYER_FIELD

void MainViewModel::setMediaPlayerImage(const QImage &value)
{
    // Images compare by pixels; a new picture (or none) is always announced.
    if (value.isNull() && m_mediaPlayerImage.isNull())
        return;
    announceChanging("MediaPlayerImage", {"HasMediaPlayerImage"});
    m_mediaPlayerImage = value;
    announceChanged("MediaPlayerImage", {"HasMediaPlayerImage"});
}

QStringList MainViewModel::MediaPlayerPlaylistIds() const
{
    QStringList ids;
    if (!IsMediaPlayerOpen() || m_mediaPlayerDeletePath)
        return ids;
    if (m_mediaPlayerFromGallery) {
        // The gallery holds the newest first; the playlist runs from the oldest.
        for (auto it = m_mediaItems.crbegin(); it != m_mediaItems.crend(); ++it)
            if ((*it)->CanOpenInAppMedia())
                ids << (*it)->Id();
        return ids;
    }
    for (const auto &row : *m_messages)
        if (row->CanOpenInAppMedia())
            ids << row->Id();
    return ids;
}

int MainViewModel::mediaPlayerStepIndex() const
{
    if (blank(m_mediaPlayerSourceId))
        return -1;
    return int(MediaPlayerPlaylistIds().indexOf(*m_mediaPlayerSourceId));
}

bool MainViewModel::HasMediaPlayerNav() const
{
    return IsMediaPlayerOpen() && !m_mediaPlayerDeletePath && MediaPlayerPlaylistIds().size() > 1;
}

bool MainViewModel::CanStepMediaPlayerOlder() const
{
    return HasMediaPlayerNav() && mediaPlayerStepIndex() > 0;
}

bool MainViewModel::CanStepMediaPlayerNewer() const
{
    const int at = mediaPlayerStepIndex();
    return HasMediaPlayerNav() && at >= 0 && at < MediaPlayerPlaylistIds().size() - 1;
}

QString MainViewModel::MediaPlayerNavLabel() const
{
    if (!HasMediaPlayerNav())
        return {};
    return Core::Util::ChatSearchNav::FormatLabel(mediaPlayerStepIndex() + 1, int(MediaPlayerPlaylistIds().size()));
}

void MainViewModel::NotifyMediaPlayerNav()
{
    raise({"HasMediaPlayerNav", "CanStepMediaPlayerOlder", "CanStepMediaPlayerNewer", "MediaPlayerNavLabel"});
}

void MainViewModel::OpenMediaPlayer(const QString &path, bool isImage, bool isVideo, const QString &title,
                                    const std::optional<QString> &deletePath, const QString &senderLabel,
                                    const QString &usernameLine, bool loopVideo,
                                    const std::optional<QString> &sourceId, bool fromGallery)
{
    CloseMediaPlayer();
    m_mediaPlayerPath = path;
    setMediaPlayerIsVideo(isVideo);
    setMediaPlayerIsImage(isImage && !isVideo);
    if (MediaPlayerIsImage()) {
        const QImage image = MessageItemViewModel::TryLoadImage(path);
        if (image.isNull()) {
            // A picture the player cannot decode goes to the default viewer (when it is safe to).
            m_mediaPlayerPath.reset();
            setMediaPlayerIsImage(false);
            // A temporary copy (view-once) must not outlive the viewing: it goes when the player next closes.
            if (!blank(deletePath))
                m_shellOpenedCopies << *deletePath;
            if (!Desktop::ShellOpen::TryOpenFile(path))
                Desktop::ExplorerReveal::TryReveal(path);
            return;
        }
        setMediaPlayerImage(image);
    }
    m_mediaPlayerDeletePath = blank(deletePath) ? std::nullopt : deletePath;
    m_mediaPlayerSourceId = sourceId;
    m_mediaPlayerFromGallery = fromGallery && !m_mediaPlayerDeletePath;
    setMediaPlayerTitle(title.trimmed().isEmpty() ? QStringLiteral("媒体") : title);
    setMediaPlayerSenderLabel(senderLabel);
    setMediaPlayerUsernameLine(usernameLine);
    m_mediaPlayerLoopVideo = isVideo && loopVideo;
    setIsMediaPlayerOpen(true);
    NotifyMediaPlayerNav();
}

void MainViewModel::CloseMediaPlayer()
{
    Desktop::MfPlayHost::Stop();
    m_playingVoicePath.reset();
    const auto copy = std::exchange(m_mediaPlayerDeletePath, std::nullopt);
    m_mediaPlayerPath.reset();
    setMediaPlayerImage(QImage());
    setMediaPlayerIsImage(false);
    setMediaPlayerIsVideo(false);
    setMediaPlayerIsPaused(false);
    m_mediaPlayerLoopVideo = false;
    setMediaPlayerTitle(QString());
    setMediaPlayerSenderLabel(QString());
    setMediaPlayerUsernameLine(QString());
    m_mediaPlayerFromGallery = false;
    m_mediaPlayerSourceId.reset();
    setMediaPlayerShowsStory(false);
    setIsMediaPlayerOpen(false);
    NotifyMediaPlayerNav();
    if (copy)
        QFile::remove(*copy);
    for (const QString &handed : std::exchange(m_shellOpenedCopies, {}))
        QFile::remove(handed);
}

bool MainViewModel::CloseMediaPlayerFromMenu()
{
    closeChatMenus();
    if (!IsMediaPlayerOpen() && !Desktop::MfPlayHost::IsPlaying())
        return false;
    CloseMediaPlayer();
    return true;
}

bool MainViewModel::TryStepMediaPlayer(bool towardNewer)
{
    if (!IsMediaPlayerOpen() || m_mediaPlayerDeletePath)
        return false;
    const QStringList ids = MediaPlayerPlaylistIds();
    const int next = Core::Util::MediaPlayerNav::StepIndex(mediaPlayerStepIndex(), int(ids.size()), towardNewer);
    if (next < 0)
        return false;
    if (m_mediaPlayerFromGallery) {
        for (const auto &item : m_mediaItems)
            if (item->Id() == ids.at(next)) {
                OpenGalleryMedia(item.get());
                return IsMediaPlayerOpen();
            }
        return false;
    }
    for (const auto &row : *m_messages)
        if (row->Id() == ids.at(next)) {
            OpenInAppAttachment(row);
            return IsMediaPlayerOpen();
        }
    return false;
}

bool MainViewModel::TryToggleMediaPlayerPause()
{
    if (!IsMediaPlayerOpen() || !MediaPlayerIsVideo())
        return false;
    bool paused = false;
    if (!Desktop::MfPlayHost::TryTogglePause(paused))
        return false;
    setMediaPlayerIsPaused(paused);
    return true;
}

bool MainViewModel::TryCopyMediaPlayerUsername()
{
    if (MediaPlayerUsernameLine().trimmed().isEmpty())
        return false;
    CopyTextToClipboard(MediaPlayerUsernameLine());
    return true;
}

std::pair<QString, QString> MainViewModel::MediaPlayerSenderFor(const MessageItemViewModel &row) const
{
    const auto *chat = SelectedRow();
    if (!chat || !chat->IsGroup())
        return {};
    if (!row.IsOutgoing())
        return {row.SenderLabel(), row.SenderUsernameLine()};
    const QString own = OwnUsernameCurrent().trimmed();
    const auto line = own.isEmpty() ? std::nullopt
                                    : Core::Util::ConversationUsername::ForListRow(own, QStringLiteral("你"));
    return {QStringLiteral("你"), line.value_or(QString())};
}

// ---- What a row opens in the app ----------------------------------------------------------------

void MainViewModel::OpenInAppAttachment(MessageRow row)
{
    if (!row || !existingFile(row->LocalPath()))
        return;
    const QString path = *row->LocalPath();
    if (row->IsVoiceMessage()) {
        ToggleVoice(path);
        return;
    }
    const auto [sender, username] = MediaPlayerSenderFor(*row);
    const QString title = row->IsGif()       ? QStringLiteral("GIF")
                          : row->IsVideo()   ? QStringLiteral("视频")
                          : row->IsSticker() ? QStringLiteral("贴纸")
                          : row->IsImage()   ? QStringLiteral("图片")
                                             : row->AttachmentLabel();
    const bool video = row->IsGif() || row->IsVideo();
    OpenMediaPlayer(path, (row->IsImage() || row->IsSticker()) && !video, video, title, std::nullopt, sender,
                    username, row->IsGif(), row->Id());
}

void MainViewModel::ToggleVoice(const QString &path)
{
    if (m_playingVoicePath && m_playingVoicePath->compare(path, Qt::CaseInsensitive) == 0 &&
        Desktop::MfPlayHost::IsPlaying()) {
        Desktop::MfPlayHost::Stop();
        m_playingVoicePath.reset();
        return;
    }
    CloseMediaPlayer();
    const std::weak_ptr<int> alive = m_alive;
    const auto failedLater = [this, alive, path] {
        // The player found it cannot decode the file after its start: as if it had not started.
        if (alive.expired())
            return;
        m_playingVoicePath.reset();
        openVoiceOutside(path);
    };
    if (Desktop::MfPlayHost::TryPlayAudio(path, failedLater)) {
        m_playingVoicePath = path;
        return;
    }
    openVoiceOutside(path);
}

QCoro::Task<void> MainViewModel::OpenViewOnceAsync(MessageRow row)
{
    if (!row)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto opening = client()->OpenViewOnceAsync(row->Id(), {});
        const QString opened = co_await std::move(opening);
        const std::optional<QString> path = opened.isNull() ? std::nullopt : std::optional<QString>(opened);
        if (alive.expired()) {
            // Nobody is left to show or delete the copy.
            if (!opened.isEmpty())
                QFile::remove(opened);
            co_return;
        }
        if (!existingFile(path)) {
            setStatusText(row->IsOutgoing() ? QStringLiteral("阅后即焚媒体不可用")
                                            : QStringLiteral("已查看，媒体已删除"));
            auto loading = LoadMessagesAsync(SelectedConversation());
            co_await std::move(loading);
            co_return;
        }
        const auto [sender, username] = MediaPlayerSenderFor(*row);
        OpenMediaPlayer(*path, row->IsImage() && !row->IsVideo(), row->IsVideo(),
                        row->IsVideo() ? QStringLiteral("阅后即焚视频") : QStringLiteral("阅后即焚照片"), path,
                        sender, username, false, std::nullopt);
        if (row->IsOutgoing())
            co_return;
        auto loading = LoadMessagesAsync(SelectedConversation());
        co_await std::move(loading);
        if (!alive.expired())
            setStatusText(QStringLiteral("已查看阅后即焚，媒体已从本机删除"));
    } catch (const std::exception &ex) {
        if (!alive.expired())
            setStatusText(QStringLiteral("打开阅后即焚失败：") + RootMessage(ex));
    }
}

} // namespace Quelvan::Controls::ViewModels
