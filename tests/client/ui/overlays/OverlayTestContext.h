/*
 * Gives the overlay code an object to bind to by name: a shape carries strings such as "IsOpen" or
 * "CardWidth", and these are looked up among the properties declared here. A test builds widgets
 * over the context and then calls its setters, and the bound elements follow without being
 * rebuilt. The Q_PROPERTY lines name no NOTIFY signal, so changes are announced through the macro
 * and the base class.
 */
#pragma once
// A small data context with the properties the overlay and settings elements bind to, and the
// zoom of one view.

#include "client/ui/rendering/ZoomMetrics.h"

#include "common/viewmodel/ObservableObject.h"

#include <QImage>

namespace Quelvan::Testing {

// A new property needs two lines that agree in type and name: the Q_PROPERTY for the lookup by
// name and the macro for the accessors it refers to.
class OverlayContext : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(bool IsOpen READ IsOpen WRITE setIsOpen)
    Q_PROPERTY(QVariant Flag READ Flag WRITE setFlag)
    Q_PROPERTY(QString ThemeText READ ThemeText WRITE setThemeText)
    Q_PROPERTY(QString ThemeMuted READ ThemeMuted WRITE setThemeMuted)
    Q_PROPERTY(QString ThemeIcon READ ThemeIcon WRITE setThemeIcon)
    Q_PROPERTY(QString ThemeOverlay READ ThemeOverlay WRITE setThemeOverlay)
    Q_PROPERTY(QString ThemeBorder READ ThemeBorder WRITE setThemeBorder)
    Q_PROPERTY(QString ThemeMenu READ ThemeMenu WRITE setThemeMenu)
    Q_PROPERTY(QString ThemeInput READ ThemeInput WRITE setThemeInput)
    Q_PROPERTY(QString ThemeAccent READ ThemeAccent WRITE setThemeAccent)
    Q_PROPERTY(QString ThemeAccentMuted READ ThemeAccentMuted WRITE setThemeAccentMuted)
    Q_PROPERTY(double CardWidth READ CardWidth WRITE setCardWidth)
    Q_PROPERTY(QString Label READ Label WRITE setLabel)
    Q_PROPERTY(QString Subtitle READ Subtitle WRITE setSubtitle)
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(bool HasOwnAvatar READ HasOwnAvatar WRITE setHasOwnAvatar)
    Q_PROPERTY(QString OwnAvatarInitial READ OwnAvatarInitial WRITE setOwnAvatarInitial)
    Q_PROPERTY(QImage OwnAvatarImage READ OwnAvatarImage WRITE setOwnAvatarImage)
    CORVANTI_OBSERVABLE(bool, IsOpen)
    CORVANTI_OBSERVABLE(QVariant, Flag)
    CORVANTI_OBSERVABLE(QString, ThemeText)
    CORVANTI_OBSERVABLE(QString, ThemeMuted)
    CORVANTI_OBSERVABLE(QString, ThemeIcon)
    CORVANTI_OBSERVABLE(QString, ThemeOverlay)
    CORVANTI_OBSERVABLE(QString, ThemeBorder)
    CORVANTI_OBSERVABLE(QString, ThemeMenu)
    CORVANTI_OBSERVABLE(QString, ThemeInput)
    CORVANTI_OBSERVABLE(QString, ThemeAccent)
    CORVANTI_OBSERVABLE(QString, ThemeAccentMuted)
    CORVANTI_OBSERVABLE(double, CardWidth)
    CORVANTI_OBSERVABLE(QString, Label)
    CORVANTI_OBSERVABLE(QString, Subtitle)
    CORVANTI_OBSERVABLE(QString, Name)
    CORVANTI_OBSERVABLE(bool, Enabled)
    CORVANTI_OBSERVABLE(bool, HasOwnAvatar)
    CORVANTI_OBSERVABLE(QString, OwnAvatarInitial)
    CORVANTI_OBSERVABLE(QImage, OwnAvatarImage)
public:
    // The nine colours differ from one another, so an element bound to the wrong one shows it.
    // ThemeOverlay and ThemeBorder equal the dialog card's literal colours, so a test has to
    // change them to tell a binding from the literal.
    OverlayContext()
    {
        setThemeText(QStringLiteral("#1B1B1B"));
        setThemeMuted(QStringLiteral("#5E5E5E"));
        setThemeIcon(QStringLiteral("#333333"));
        setThemeOverlay(QStringLiteral("#FFFFFF"));
        setThemeBorder(QStringLiteral("#E5E5E5"));
        setThemeMenu(QStringLiteral("#F7F7F7"));
        setThemeInput(QStringLiteral("#F0F0F0"));
        setThemeAccent(QStringLiteral("#3B45FD"));
        setThemeAccentMuted(QStringLiteral("#DDE0FF"));
    }
    // Widgets go on following this object after they are built, so the context has to outlive
    // them; the tests declare it first.
    Controls::Rendering::ZoomMetrics zoom;
};

} // namespace Quelvan::Testing
