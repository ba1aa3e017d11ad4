#pragma once
// The client's one palette in a light and a dark variant. The flag is process-wide: every account's
// window and pop-up reads the same palette, so the theme is one setting for every account. A switch
// in one window is announced once (AppThemeNotice) and every view model that follows the theme takes
// it into its own IsDarkTheme (its box shows it, its preferences keep it) and raises its colours.

#include <QObject>
#include <QString>

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Rendering {

class AppTheme {
public:
    static bool IsDark();
    // Announces a change through AppThemeNotice; source is the view model that switched, if any.
    static void SetIsDark(bool dark, QObject *source = nullptr);

    static QString Window();
    static QString Surface();
    static QString ListBg();
    static QString Border();
    static QString Text();
    static QString Muted();
    static QString Input();
    static QString Menu();
    static QString Overlay();
    static QString RowHover();
    static QString RowSelected();
    static QString NavSelected();
    static QString NavSelectedIcon();
    static QString Icon();
    static QString Accent();
    static QString AccentHover();
    static QString AccentMuted();
    static QString OnAccent();
    static QString BubbleOut();
    static QString BubbleOutFg();
    static QString BubbleIn();
    static QString BubbleInFg();
    static QString MessageMeta();
    static QString MessageMetaOutgoing();
    static QString MessageTranslation();
    static QString Avatar();
    static QString Danger();
    static QString Status();
    static QString StatusFg();
    static QString Badge();

    // The colour of the given name ("Window", "Text", ...) in the theme in force; "" for an unknown name.
    static QString Colour(const QString &name);
    // The same in the given variant, whichever is in force (for a surface that is light in either theme).
    static QString Colour(const QString &name, bool dark);

    // The view model reads its theme colours from this palette and keeps the process-wide flag with its
    // IsDarkTheme; when another window switches, its IsDarkTheme follows. Preferences read at a start
    // that say light never turn back the dark theme another account shows.
    static void Follow(ViewModels::MainViewModel &viewModel);
};

// The one change notice of the flag.
class AppThemeNotice : public QObject {
    Q_OBJECT
public:
    static AppThemeNotice &Instance();

signals:
    void IsDarkChanged(bool dark, QObject *source);

private:
    AppThemeNotice() = default;
};

} // namespace Quelvan::Controls::Rendering
