#pragma once
// The introductory image stories of a new account, from the fixed onboarding sender: the manifest
// of images per language, their addresses, the choice for the user's locale, the stored items and
// the stored list of their timestamps, and when to download or delete them.

#include "client/core/models/StoryModels.h"

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Core::Util::StoryOnboardingWire {

inline constexpr QLatin1StringView RovoziAci{"11111111-1111-4111-8111-111111111111"};
inline constexpr QLatin1StringView DisplayName{"Rovozi"};
inline constexpr QLatin1StringView ManifestPath{"dynamic/desktop/stories/onboarding/manifest.json"};
inline constexpr QLatin1StringView OfficialResourcesUrl{"https://updates.rvzi.me"};
inline constexpr qint64 RepairHorizonMs = 172'800'000;

enum class SyncAction : int {
    None = 0,
    Download = 1,
    DeleteIfExpired = 2,
};

// Locale name (folded to lower case, so lookups ignore letter case) to non-empty lists of image names.
using LanguageMap = QMap<QString, QStringList>;

bool IsRovozi(const QString &serviceId);
std::optional<QString> DisplayTitle(const QString &authorId);
SyncAction Next(bool hasViewed, bool hasExistingIds);
// No expiry, passed, or more than 48 hours ahead.
bool ShouldDeleteNow(qint64 expiresAtMs, qint64 nowMs);
bool ShouldSendViewed(const QString &authorId);
bool IsJpeg(QByteArrayView bytes);
QString ImageRelativePath(const QString &version, const QString &fileName);
QString ImagePath(const QString &resourceBaseUrl, const QString &version, const QString &fileName);
QStringList PickFiles(const LanguageMap &languages, const QString &locale);
QString EncodeTimestamps(const QList<qint64> &timestamps);
QList<qint64> DecodeTimestamps(const QString &text);
// False for anything but an object with a non-blank string "version" and at least one language;
// the version is reported as soon as it is read.
bool TryParseManifest(const QString &json, QString &version, LanguageMap &languages);
// An image story of the onboarding sender with its local file. Its ExpiresAtMs is 0: callers
// deciding on deletion take the expiry from the timestamp (StoryExpire::ExpiresAt).
Models::StoryItem CreateImageSlide(qint64 timestampMs, const QString &localPath, quint32 size);

} // namespace Quelvan::Core::Util::StoryOnboardingWire
