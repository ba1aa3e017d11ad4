#pragma once
// One entry of a chat's media gallery: a picture or video from the message database, or a web link
// that a loaded message previews. Built once; only the month header flag and the sender lines are
// set afterwards, by the view model that shows the list.

#include "client/core/models/MessageModels.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Quelvan::Controls::ViewModels {

// What the gallery's entry views call.
class IMediaGalleryItemActions {
public:
    virtual ~IMediaGalleryItemActions() = default;
    virtual void CopySenderUsername() = 0;
    virtual void Open() = 0;
    virtual void ShowInFolder() = 0;
};

class MediaGalleryItemViewModel : public QObject, public IMediaGalleryItemActions {
    Q_OBJECT
    Q_PROPERTY(QString Id READ Id CONSTANT)
    Q_PROPERTY(bool IsVideo READ IsVideo CONSTANT)
    Q_PROPERTY(bool IsGif READ IsGif CONSTANT)
    Q_PROPERTY(QString Label READ Label CONSTANT)
    Q_PROPERTY(QString TimeLabel READ TimeLabel CONSTANT)
    Q_PROPERTY(qint64 SentAtMs READ SentAtMs CONSTANT)
    Q_PROPERTY(bool IsAudio READ IsAudio CONSTANT)
    Q_PROPERTY(bool IsFile READ IsFile CONSTANT)
    Q_PROPERTY(bool IsLink READ IsLink CONSTANT)
    Q_PROPERTY(QString MonthLabel READ MonthLabel CONSTANT)
    Q_PROPERTY(bool ShowMonthHeader READ ShowMonthHeader)
    Q_PROPERTY(QString LocalPath READ LocalPathText CONSTANT)
    Q_PROPERTY(QImage PreviewImage READ PreviewImage CONSTANT)
    Q_PROPERTY(bool HasPreviewImage READ HasPreviewImage CONSTANT)
    Q_PROPERTY(QString SenderLabel READ SenderLabel)
    Q_PROPERTY(QString SenderUsernameLine READ SenderUsernameLine)
    Q_PROPERTY(bool HasSenderLabel READ HasSenderLabel)
    Q_PROPERTY(bool HasSenderUsernameLine READ HasSenderUsernameLine)
    Q_PROPERTY(bool HasMediaSenderLine READ HasMediaSenderLine)
    Q_PROPERTY(bool CanOpen READ CanOpen)
    Q_PROPERTY(bool CanOpenInAppMedia READ CanOpenInAppMedia)

public:
    using Opener = std::function<void(MediaGalleryItemViewModel *)>;
    using Action = std::function<void()>;
    // Shows a file selected in its folder; false when it could not.
    using Revealer = std::function<bool(const QString &)>;

    explicit MediaGalleryItemViewModel(const Core::Models::AttachmentInfo &attachment, QObject *parent = nullptr);
    MediaGalleryItemViewModel(const QString &title, const QString &url, qint64 sentAtMs, QObject *parent = nullptr);

    // The month heading of an instant in local time, "MMMM yyyy" in English; empty for no time.
    static QString MonthHeading(qint64 sentAtMs);

    QString Id() const { return m_id; }
    bool IsVideo() const { return m_isVideo; }
    bool IsGif() const { return m_isGif; }
    QString Label() const { return m_label; }
    QString TimeLabel() const { return m_timeLabel; }
    qint64 SentAtMs() const { return m_sentAtMs; }
    bool IsAudio() const { return m_isAudio; }
    bool IsFile() const { return m_isFile; }
    bool IsLink() const { return m_isLink; }
    QString MonthLabel() const { return m_monthLabel; }
    bool ShowMonthHeader() const { return m_showMonthHeader; }
    void setShowMonthHeader(bool value) { m_showMonthHeader = value; }
    const std::optional<QString> &LocalPath() const { return m_localPath; }
    QString LocalPathText() const { return m_localPath.value_or(QString()); }
    QImage PreviewImage() const { return m_previewImage; }
    bool HasPreviewImage() const { return !m_previewImage.isNull(); }
    QString SenderLabel() const { return m_senderLabel; }
    void setSenderLabel(const QString &value) { m_senderLabel = value; }
    QString SenderUsernameLine() const { return m_senderUsernameLine; }
    void setSenderUsernameLine(const QString &value) { m_senderUsernameLine = value; }
    bool HasSenderLabel() const { return !m_senderLabel.trimmed().isEmpty(); }
    bool HasSenderUsernameLine() const { return !m_senderUsernameLine.trimmed().isEmpty(); }
    bool HasMediaSenderLine() const { return HasSenderLabel() || HasSenderUsernameLine(); }
    bool HasCopySenderUsername() const { return bool(m_copySenderUsername); }
    void setCopySenderUsername(Action action) { m_copySenderUsername = std::move(action); }
    void setOpenInAppRequested(Opener opener) { m_openInApp = std::move(opener); }
    void setRevealFile(Revealer reveal) { m_reveal = std::move(reveal); }
    // Where a link whose browser could not be started is said.
    void setOpenReported(std::function<void(const QString &)> report) { m_openReported = std::move(report); }
    bool CanOpen() const;
    bool CanOpenInAppMedia() const { return CanOpen() && (m_isVideo || m_isGif || HasPreviewImage()); }

    void CopySenderUsername() override;
    // A link goes only to the browser (http and https); a file to the in-app player when it can show
    // it, else to its default program when that is safe, else it is shown in its folder.
    void Open() override;
    void ShowInFolder() override;

private:
    bool reveal(const QString &path) const;

    QString m_id;
    bool m_isVideo = false;
    bool m_isGif = false;
    QString m_label;
    QString m_timeLabel;
    qint64 m_sentAtMs = 0;
    bool m_isAudio = false;
    bool m_isFile = false;
    bool m_isLink = false;
    QString m_monthLabel;
    bool m_showMonthHeader = false;
    std::optional<QString> m_localPath;
    QImage m_previewImage;
    QString m_senderLabel;
    QString m_senderUsernameLine;
    Action m_copySenderUsername;
    Opener m_openInApp;
    Revealer m_reveal;
    std::function<void(const QString &)> m_openReported;
};

} // namespace Quelvan::Controls::ViewModels
