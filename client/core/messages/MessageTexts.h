#pragma once
// Small rules of message actions and forms: copied text, the details text, save names, which
// dropped or pasted files are sent, how outgoing pictures are scaled, the new-group member text,
// group add candidates, reply-banner posters and revealing a saved file in the file manager.

#include "client/core/models/MessageModels.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Quelvan::Core::Util {

namespace MessageCopyText {
std::optional<QString> ForClipboard(const QString &body, bool isDeleted, bool isViewOnce,
                                    const QString &sharedContactName, const QString &sharedContactNumber,
                                    const QString &pollQuestion, const QString &attachmentFileName);
} // namespace MessageCopyText

namespace MessageDetailsText {
QString Format(qint64 sentAtMs, qint64 receivedAtMs, bool isOutgoing, Models::MessageStatus status,
               std::optional<qint64> editedAtMs, std::optional<qint64> expiresAtMs, bool isSealedSender,
               bool showSealed, bool isDeleted, qint64 nowMs);
QString StatusLabel(Models::MessageStatus status, bool isOutgoing, bool isDeleted);
// "yyyy年M月d日 HH:mm:ss" in local time, or "—" for no time.
QString FormatTime(qint64 unixMs);
} // namespace MessageDetailsText

namespace AttachmentSaveName {
QString ForDialog(const QString &fileName, const QString &localPath);
} // namespace AttachmentSaveName

namespace FileDropSend {
bool ShouldSend(bool composerReady, bool settingsOpen, bool newChatOpen, bool editing, bool recording);
QStringList ExistingFiles(const QStringList &paths);
} // namespace FileDropSend

namespace ClipboardPaste {
bool ShouldSendImage(bool hasImage, bool hasText);
bool ShouldSendFiles(bool hasFiles);
} // namespace ClipboardPaste

namespace CopyImageAttachment {
bool CanCopy(bool isImage, bool canSaveAttachment);
} // namespace CopyImageAttachment

namespace SentImageQuality {
inline constexpr int StandardMaxEdge = 1600;
inline constexpr int HighMaxEdge = 4096;
inline constexpr int StandardJpegQuality = 70;
inline constexpr int HighJpegQuality = 75;
inline constexpr qint64 StandardThresholdBytes = 209715;
inline constexpr qint64 HighThresholdBytes = 419430;
inline constexpr qint64 MaxSourceBytes = 83886080;

bool ShouldScale(const QString &contentType, bool gif, bool voiceNote);
int MaxEdge(bool highQuality);
int JpegQuality(bool highQuality);
qint64 ThresholdBytes(bool highQuality);
// Scales the longer edge down to maxEdge, rounding half to even, each edge at least 1.
std::pair<int, int> Fit(int width, int height, int maxEdge);
bool ShouldKeepOriginal(const QString &contentType, int width, int height, qint64 fileBytes, bool highQuality);
QString JpegFileName(const QString &fileName);
} // namespace SentImageQuality

namespace NewGroupMemberList {
std::optional<QString> TryAppend(const QString &current, const QString &serviceId, const QString &selfServiceId);
} // namespace NewGroupMemberList

namespace GroupAddCandidate {
bool CanPick(const QString &serviceId, const QStringList &alreadyInGroup, const QString &selfServiceId);
} // namespace GroupAddCandidate

namespace ReplyBannerMedia {
bool NeedsPoster(bool hasImagePreview, bool isGif, bool isVideo, bool isViewOnce);
} // namespace ReplyBannerMedia

// Shows a saved file in the desktop's file manager. The file is handed over as one argument (a
// file URI for the file manager's ShowItems call), never through a shell or a joined command line.
namespace RevealInExplorer {
bool CanReveal(const QString &path);
QStringList Arguments(const QString &path);
} // namespace RevealInExplorer

} // namespace Quelvan::Core::Util
