/*
 * Holds the small decisions and texts behind message actions: what copying yields, the details
 * panel, save names, dropped and pasted files, image scaling, and picking group members. The
 * functions take plain values and return an answer, leaving the action itself to the caller; an
 * empty optional means there is nothing to copy or add. Some ask the file system whether a path is
 * an existing file, but none of them writes to disk. For sent images, ShouldScale,
 * ShouldKeepOriginal and Fit answer separate questions, with the limits chosen by the highQuality
 * flag.
 */
#include "client/core/messages/MessageTexts.h"

#include "client/core/conversations/ConversationTexts.h"
#include "client/core/text/TextScan.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace Quelvan::Core::Util {

namespace MessageCopyText {

std::optional<QString> ForClipboard(const QString &body, bool isDeleted, bool isViewOnce,
                                    const QString &sharedContactName, const QString &sharedContactNumber,
                                    const QString &pollQuestion, const QString &attachmentFileName)
{
    // This comes before any content is looked at, so neither the text nor the file name of a
    // deleted or view-once message reaches the clipboard.
    if (isDeleted || isViewOnce)
        return std::nullopt;
    if (!TextScan::IsBlank(body))
        return body.trimmed();
    // After the body come the contact, the poll question and the file name, and the first that is
    // not blank wins. A contact with only a number gives just the number.
    QStringList contact;
    for (const QString &part : {sharedContactName, sharedContactNumber})
        if (!TextScan::IsBlank(part))
            contact.append(part);
    if (!contact.isEmpty())
        return contact.join(u' ');
    if (!TextScan::IsBlank(pollQuestion))
        return pollQuestion.trimmed();
    if (!TextScan::IsBlank(attachmentFileName))
        return attachmentFileName.trimmed();
    return std::nullopt;
}

} // namespace MessageCopyText

namespace MessageDetailsText {

QString FormatTime(qint64 unixMs)
{
    if (unixMs <= 0)
        return QStringLiteral("—");
    // The time is shown in the local time zone.
    return QDateTime::fromMSecsSinceEpoch(unixMs).toString(QStringLiteral("yyyy年M月d日 HH:mm:ss"));
}

QString StatusLabel(Models::MessageStatus status, bool isOutgoing, bool isDeleted)
{
    // Deletion hides the delivery state, whatever status is stored.
    if (isDeleted)
        return QStringLiteral("已删除");
    switch (status) {
    case Models::MessageStatus::Pending:
        return QStringLiteral("发送中");
    case Models::MessageStatus::Sent:
        return QStringLiteral("已发送");
    case Models::MessageStatus::Delivered:
        // For an incoming message the same status means that this side has received it, hence the
        // other wording.
        return isOutgoing ? QStringLiteral("已送达") : QStringLiteral("已接收");
    case Models::MessageStatus::Read:
        return QStringLiteral("已读");
    case Models::MessageStatus::Failed:
        return QStringLiteral("发送失败");
    default:
        return QStringLiteral("未知");
    }
}

QString Format(qint64 sentAtMs, qint64 receivedAtMs, bool isOutgoing, Models::MessageStatus status,
               std::optional<qint64> editedAtMs, std::optional<qint64> expiresAtMs, bool isSealedSender,
               bool showSealed, bool isDeleted, qint64 nowMs)
{
    QStringList lines;
    lines.append(QStringLiteral("发送  ") + FormatTime(sentAtMs));
    if (!isOutgoing && receivedAtMs > 0)
        lines.append(QStringLiteral("收到  ") + FormatTime(receivedAtMs));
    lines.append(QStringLiteral("状态  ") + StatusLabel(status, isOutgoing, isDeleted));
    if (editedAtMs && *editedAtMs > 0)
        lines.append(QStringLiteral("编辑  ") + FormatTime(*editedAtMs));
    // No countdown and an empty one are treated alike: the line is left out.
    if (const auto countdown = ExpireRemaining::Label(expiresAtMs, nowMs); countdown && !countdown->isEmpty())
        lines.append(QStringLiteral("限时  ") + *countdown);
    // The line depends on showSealed alone, so a message that was not sealed still gets one,
    // reading "否".
    if (showSealed)
        lines.append(QStringLiteral("密送  ") + (isSealedSender ? QStringLiteral("是") : QStringLiteral("否")));
    return lines.join(u'\n');
}

} // namespace MessageDetailsText

namespace AttachmentSaveName {
namespace {

// The extension of the last path component: its last "." and what follows, when something does.
QString extensionOf(QStringView path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    // When neither a separator nor a dot is found both are -1, and the test below still gives no
    // extension. A dot in a folder name, as in "a.b/c", does not count.
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= slash || dot == path.size() - 1)
        return QString();
    return path.mid(dot).toString();
}

bool isForbidden(QChar c)
{
    // Both separators are in the set, so the name ForDialog cleans cannot point into another
    // folder.
    static const QString forbidden = QStringLiteral("\"<>|:*?\\/");
    return c.unicode() < 0x20 || forbidden.contains(c);
}

} // namespace

QString ForDialog(const QString &fileName, const QString &localPath)
{
    const QString fallback = QStringLiteral("attachment");
    QString name = fileName.trimmed();
    // The stored file's own name is the second choice, and the fixed word comes last.
    if (name.isEmpty())
        name = QFileInfo(localPath).fileName();
    if (TextScan::IsBlank(name))
        name = fallback;
    // Replaced one for one, so the length stays the same: "a:b?.txt" becomes "a_b_.txt".
    for (QChar &c : name)
        if (isForbidden(c))
            c = u'_';
    name = name.trimmed();
    if (name.startsWith(u'.') || name.endsWith(u'.'))
        name = TextScan::TrimChars(name, u".").toString();
    // Stripping dots can leave nothing of the name, so the blank test is made a second time.
    if (TextScan::IsBlank(name) || name == u"." || name == u"..")
        name = fallback;
    // Only a name without an extension borrows one: "photo" stored at "/tmp/x.jpg" becomes
    // "photo.jpg", while "photo.png" stays.
    if (extensionOf(name).isEmpty() && !TextScan::IsBlank(localPath)) {
        const QString ext = extensionOf(localPath);
        if (!ext.isEmpty())
            name += ext;
    }
    return name;
}

} // namespace AttachmentSaveName

namespace FileDropSend {

bool ShouldSend(bool composerReady, bool settingsOpen, bool newChatOpen, bool editing, bool recording)
{
    return composerReady && !settingsOpen && !newChatOpen && !editing && !recording;
}

// Folders and missing files drop out; the order and any duplicates stay.
QStringList ExistingFiles(const QStringList &paths)
{
    QStringList existing;
    for (const QString &path : paths)
        if (!TextScan::IsBlank(path) && QFileInfo(path).isFile())
            existing.append(path);
    return existing;
}

} // namespace FileDropSend

namespace ClipboardPaste {

bool ShouldSendImage(bool hasImage, bool hasText)
{
    // With text on the clipboard as well, the image is not sent.
    return hasImage && !hasText;
}

bool ShouldSendFiles(bool hasFiles)
{
    return hasFiles;
}

} // namespace ClipboardPaste

namespace CopyImageAttachment {

bool CanCopy(bool isImage, bool canSaveAttachment)
{
    return isImage && canSaveAttachment;
}

} // namespace CopyImageAttachment

namespace SentImageQuality {

bool ShouldScale(const QString &contentType, bool gif, bool voiceNote)
{
    // The flags count on their own, whatever the content type says.
    if (gif || voiceNote || TextScan::IsBlank(contentType))
        return false;
    if (!TextScan::StartsWithAsciiIgnoreCase(contentType, u"image/"))
        return false;
    return !TextScan::EqualsOrdinalIgnoreCase(contentType, u"image/gif") &&
           !TextScan::EqualsOrdinalIgnoreCase(contentType, u"image/svg+xml");
}

int MaxEdge(bool highQuality)
{
    return highQuality ? HighMaxEdge : StandardMaxEdge;
}

int JpegQuality(bool highQuality)
{
    return highQuality ? HighJpegQuality : StandardJpegQuality;
}

qint64 ThresholdBytes(bool highQuality)
{
    return highQuality ? HighThresholdBytes : StandardThresholdBytes;
}

std::pair<int, int> Fit(int width, int height, int maxEdge)
{
    const int longer = std::max(width, height);
    // Images are never enlarged, and unusable sizes come back unchanged, which also keeps a zero
    // out of the division below.
    if (width <= 0 || height <= 0 || maxEdge <= 0 || longer <= maxEdge)
        return {width, height};
    const double scale = double(maxEdge) / longer;
    // std::nearbyint rounds in the default mode, to nearest with ties to even.
    const auto edge = [scale](int v) { return std::max(1, int(std::nearbyint(v * scale))); };
    return {edge(width), edge(height)};
}

bool ShouldKeepOriginal(const QString &contentType, int width, int height, qint64 fileBytes, bool highQuality)
{
    // Without a known size there is nothing to judge by, so the file stays as it is.
    if (fileBytes <= 0 || width <= 0 || height <= 0)
        return true;
    // This must come before the JPEG test, or an oversized JPEG would be kept.
    if (std::max(width, height) > MaxEdge(highQuality))
        return false;
    // Ten characters with this prefix is an exact match in any letter case. Such a JPEG is kept
    // whatever its byte count; other types have to meet the threshold.
    if (contentType.size() == 10 && TextScan::StartsWithAsciiIgnoreCase(contentType, u"image/jpeg"))
        return true;
    return fileBytes <= ThresholdBytes(highQuality);
}

QString JpegFileName(const QString &fileName)
{
    const QString name = TextScan::IsBlank(fileName) ? QStringLiteral("image") : fileName;
    QString stem = name;
    const QString ext = [&name] {
        const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
        const qsizetype dot = name.lastIndexOf(u'.');
        // Unlike extensionOf, a final dot counts here, so "a." becomes "a.jpg" and not "a..jpg".
        return dot > slash ? name.mid(dot) : QString();
    }();
    // The extension goes first, then the folders: "pics/a.b.png" becomes "a.b.jpg". A name that is
    // all extension, such as ".png", leaves an empty stem and ends up as "image.jpg".
    stem.chop(ext.size());
    const qsizetype slash = std::max(stem.lastIndexOf(u'/'), stem.lastIndexOf(u'\\'));
    stem = stem.mid(slash + 1);
    if (TextScan::IsBlank(stem))
        stem = QStringLiteral("image");
    return stem + QStringLiteral(".jpg");
}

} // namespace SentImageQuality

namespace NewGroupMemberList {

std::optional<QString> TryAppend(const QString &current, const QString &serviceId, const QString &selfServiceId)
{
    if (TextScan::IsBlank(serviceId))
        return std::nullopt;
    const QString id = serviceId.trimmed();
    if (!TextScan::IsBlank(selfServiceId) && TextScan::EqualsOrdinalIgnoreCase(selfServiceId, id))
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[,;\n \t]"));
    // Whole entries are compared, so an id that is merely part of a longer entry does not count as
    // a duplicate.
    for (const QString &entry : current.split(separators, Qt::SkipEmptyParts))
        if (TextScan::EqualsOrdinalIgnoreCase(entry.trimmed(), id))
            return std::nullopt;
    if (TextScan::IsBlank(current))
        return id;
    QStringView kept = QStringView(current).trimmed();
    // Trailing separators go before the new one is added: "a,b;" with c gives "a,b, c".
    while (kept.endsWith(u',') || kept.endsWith(u';'))
        kept.chop(1);
    return kept.toString() + QStringLiteral(", ") + id;
}

} // namespace NewGroupMemberList

namespace GroupAddCandidate {

// The same refusals as in TryAppend (blank, the user's own id, already present), checked against a
// list of members instead of typed text.
bool CanPick(const QString &serviceId, const QStringList &alreadyInGroup, const QString &selfServiceId)
{
    if (TextScan::IsBlank(serviceId))
        return false;
    const QString id = serviceId.trimmed();
    if (!TextScan::IsBlank(selfServiceId) && TextScan::EqualsOrdinalIgnoreCase(selfServiceId, id))
        return false;
    for (const QString &member : alreadyInGroup)
        if (TextScan::EqualsOrdinalIgnoreCase(member, id))
            return false;
    return true;
}

} // namespace GroupAddCandidate

namespace ReplyBannerMedia {

bool NeedsPoster(bool hasImagePreview, bool isGif, bool isVideo, bool isViewOnce)
{
    // A view-once message gets no poster even if it is a video, and a preview that already exists
    // makes one needless.
    if (isViewOnce || hasImagePreview)
        return false;
    return isGif || isVideo;
}

} // namespace ReplyBannerMedia

namespace RevealInExplorer {

bool CanReveal(const QString &path)
{
    return !TextScan::IsBlank(path) && QFileInfo(path).isFile();
}

QStringList Arguments(const QString &path)
{
    return {QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)};
}

} // namespace RevealInExplorer

} // namespace Quelvan::Core::Util
