// A gallery entry: what it shows and how it opens. A link's address comes from the sender's link
// preview, so it reaches only the browser; a received file reaches its default program only when
// the desktop helpers judge it safe.

#include "client/ui/viewmodels/timeline/MediaGalleryItemViewModel.h"

#include "client/ui/desktop/ShellOpen.h"
#include "client/ui/desktop/VideoPoster.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

namespace Quelvan::Controls::ViewModels {

namespace {

bool blank(const std::optional<QString> &text)
{
    // Missing, empty and whitespace-only texts all count as blank, so a caller may dereference the
    // value once this returns false.
    return !text || text->trimmed().isEmpty();
}

} // namespace

MediaGalleryItemViewModel::MediaGalleryItemViewModel(const Core::Models::AttachmentInfo &attachment, QObject *parent)
    : QObject(parent),
      m_id(attachment.Id),
      m_isVideo(attachment.IsVideo()),
      m_isGif(attachment.IsGif),
      m_sentAtMs(attachment.SentAtMs),
      m_isAudio(attachment.IsAudio()),
      m_localPath(attachment.LocalPath)
{
    // Without a usable file name the kind is the label. GIF is asked first, so a GIF that also
    // counts as a video is still called a GIF.
    if (!blank(attachment.FileName))
        m_label = *attachment.FileName;
    else
        m_label = m_isGif ? QStringLiteral("GIF") : m_isVideo ? QStringLiteral("视频") : QStringLiteral("图片");
    m_timeLabel = ConversationItemViewModel::FormatChatTime(m_sentAtMs);
    m_isFile = !attachment.IsImage() && !m_isVideo && !m_isGif && !m_isAudio;
    m_monthLabel = MonthHeading(m_sentAtMs);
    // Still pictures are loaded themselves, while GIFs and videos show a poster. If there is no
    // poster the image stays null and HasPreviewImage is false.
    if (attachment.IsImage() && !m_isGif)
        m_previewImage = MessageItemViewModel::TryLoadImage(m_localPath);
    else if ((m_isGif || m_isVideo) && !blank(m_localPath))
        m_previewImage = Desktop::VideoPoster::TryLoad(*m_localPath).value_or(QImage());
}

// For a link the address serves as both id and m_localPath, so code that treats m_localPath as a
// file must check m_isLink first.
MediaGalleryItemViewModel::MediaGalleryItemViewModel(const QString &title, const QString &url, qint64 sentAtMs,
                                                     QObject *parent)
    : QObject(parent),
      m_id(url),
      m_label(title.trimmed().isEmpty() ? url : title),
      m_sentAtMs(sentAtMs),
      m_isLink(true),
      m_localPath(url)
{
    m_timeLabel = ConversationItemViewModel::FormatChatTime(m_sentAtMs);
    m_monthLabel = MonthHeading(m_sentAtMs);
}

QString MediaGalleryItemViewModel::MonthHeading(qint64 sentAtMs)
{
    if (sentAtMs <= 0)
        return {};
    // The C locale keeps month names in English whatever the system language: 1700000000000 gives
    // "November 2023". Local time decides the month near its edges.
    return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(sentAtMs, Qt::LocalTime), QStringLiteral("MMMM yyyy"));
}

bool MediaGalleryItemViewModel::CanOpen() const
{
    if (blank(m_localPath))
        return false;
    // The file is looked up at each call, so the answer turns false once it is deleted. A link
    // needs only a non-blank address.
    return m_isLink || QFileInfo(*m_localPath).isFile();
}

void MediaGalleryItemViewModel::CopySenderUsername()
{
    if (m_copySenderUsername)
        m_copySenderUsername();
}

void MediaGalleryItemViewModel::Open()
{
    if (!CanOpen())
        return;
    if (m_isLink) {
        // The returned text is the failure message; an empty one means there is nothing to report.
        if (const QString failed = MessageItemViewModel::OpenExternalHttpUrl(m_localPath);
            !failed.isEmpty() && m_openReported)
            m_openReported(failed);
        return;
    }
    // Without an in-app opener, media goes the way of other files: to the default program, or to
    // its folder if that is refused.
    if (m_openInApp && (m_isVideo || m_isGif || HasPreviewImage())) {
        m_openInApp(this);
        return;
    }
    if (!Desktop::ShellOpen::TryOpenFile(*m_localPath))
        reveal(*m_localPath);
}

void MediaGalleryItemViewModel::ShowInFolder()
{
    // A link's m_localPath is a web address, so it has no folder to show.
    if (m_isLink || blank(m_localPath) || !QFileInfo(*m_localPath).isFile())
        return;
    reveal(*m_localPath);
}

bool MediaGalleryItemViewModel::reveal(const QString &path) const
{
    // A revealer that was set replaces the desktop helper entirely; its false is returned without
    // trying the helper.
    return m_reveal ? m_reveal(path) : Desktop::ExplorerReveal::TryReveal(path);
}

} // namespace Quelvan::Controls::ViewModels
