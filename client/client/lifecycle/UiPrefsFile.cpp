#include "client/client/lifecycle/UiPrefsFile.h"

#include "client/client/lifecycle/ClientState.h"
#include "common/Json.h"
#include "common/Logging.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

CORVANTI_JSON_RECORD(Quelvan::Client::UiPrefsFile, NotificationsEnabled, IsDarkTheme, ScreenSecurityEnabled,
                     NotificationPreview, EnterSendsMessage, ZoomPercent, AlwaysOnTop, CountMutedInBadge, OpenAtLogin,
                     StartInTray, NotificationSounds, HighQualitySentMedia)

namespace Quelvan::Client {

namespace {

// Exact names, compact, and a member of the wrong JSON type fails the whole read.
constexpr Corvanti::Json::Options FileFormat =
    Corvanti::Json::Options{.naming = Corvanti::Json::Naming::AsDeclared, .caseInsensitive = false}.strict();

} // namespace

QString UiPrefsFile::PathIn(const QString &dataDirectory)
{
    const QString name = QStringLiteral("ui-prefs.json");
    return dataDirectory.isEmpty() ? name : QDir(dataDirectory).filePath(name);
}

void UiPrefsFile::Load(const QString &path, Handlers::ClientState &state)
{
    try {
        QFile file(path);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return;
        const auto read = Corvanti::Json::fromText<std::optional<UiPrefsFile>>(file.readAll(), FileFormat);
        if (!read)
            return;
        state.NotificationsEnabled = read->NotificationsEnabled;
        state.IsDarkTheme = read->IsDarkTheme;
        state.ScreenSecurityEnabled = read->ScreenSecurityEnabled;
        state.NotificationPreview = Core::Models::NotificationPreview(read->NotificationPreview);
        state.EnterSendsMessage = read->EnterSendsMessage;
        state.ZoomPercent = std::clamp(read->ZoomPercent, MinZoomPercent, MaxZoomPercent);
        state.AlwaysOnTop = read->AlwaysOnTop;
        state.CountMutedInBadge = read->CountMutedInBadge;
        state.OpenAtLogin = read->OpenAtLogin;
        state.StartInTray = read->StartInTray;
        state.NotificationSounds = read->NotificationSounds;
        state.HighQualitySentMedia = read->HighQualitySentMedia;
    } catch (const std::exception &) {
        // A file that does not read leaves the preferences as they were.
    }
}

void UiPrefsFile::Save(const QString &path, const Handlers::ClientState &state)
{
    try {
        Write(path, state);
    } catch (const std::exception &e) {
        Corvanti::Log::tellUser(
            QStringLiteral("The Rovozi client's preferences were not saved: %1.").arg(Corvanti::describeException(e)));
    }
}

void UiPrefsFile::Write(const QString &path, const Handlers::ClientState &state)
{
    UiPrefsFile prefs;
    prefs.NotificationsEnabled = state.NotificationsEnabled;
    prefs.IsDarkTheme = state.IsDarkTheme;
    prefs.ScreenSecurityEnabled = state.ScreenSecurityEnabled;
    prefs.NotificationPreview = qint32(state.NotificationPreview.load());
    prefs.EnterSendsMessage = state.EnterSendsMessage;
    prefs.ZoomPercent = state.ZoomPercent;
    prefs.AlwaysOnTop = state.AlwaysOnTop;
    prefs.CountMutedInBadge = state.CountMutedInBadge;
    prefs.OpenAtLogin = state.OpenAtLogin;
    prefs.StartInTray = state.StartInTray;
    prefs.NotificationSounds = state.NotificationSounds;
    prefs.HighQualitySentMedia = state.HighQualitySentMedia;
    Corvanti::Platform::PrivateFiles::EnsureFolder(QFileInfo(path).absolutePath());
    Corvanti::Platform::AtomicFile::WriteReplacing(path, Corvanti::Json::toText(prefs, FileFormat), 0600);
}

} // namespace Quelvan::Client
