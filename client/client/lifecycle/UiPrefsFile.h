#pragma once
// "ui-prefs.json": the twelve interface preferences of one instance, as one compact JSON object
// whose PascalCase names are matched with their exact case. A name missing from the file reads as
// the record's default, which for the first two is false, not the instance's default.

#include <QString>

namespace Quelvan::Client::Handlers {
class ClientState;
}

namespace Quelvan::Client {

struct UiPrefsFile {
    bool NotificationsEnabled = false;
    bool IsDarkTheme = false;
    bool ScreenSecurityEnabled = false;
    qint32 NotificationPreview = 0;
    bool EnterSendsMessage = true;
    qint32 ZoomPercent = 100;
    bool AlwaysOnTop = false;
    bool CountMutedInBadge = false;
    bool OpenAtLogin = false;
    bool StartInTray = false;
    bool NotificationSounds = true;
    bool HighQualitySentMedia = false;

    bool operator==(const UiPrefsFile &) const = default;

    static constexpr qint32 MinZoomPercent = 75;
    static constexpr qint32 MaxZoomPercent = 200;

    // The data directory joined with "ui-prefs.json"; the bare name for an empty directory.
    static QString PathIn(const QString &dataDirectory);
    // Copies the file's values into the state, the zoom clamped into 75..200. A missing, broken or
    // wrongly typed file changes nothing, and nothing is raised.
    static void Load(const QString &path, Handlers::ClientState &state);
    // Writes the state's values as they are (unclamped), creating the folder; a failure is dropped.
    static void Save(const QString &path, const Handlers::ClientState &state);
    // As Save, but a failure to write reaches the caller.
    static void Write(const QString &path, const Handlers::ClientState &state);
};

} // namespace Quelvan::Client
