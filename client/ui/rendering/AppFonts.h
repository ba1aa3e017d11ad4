#pragma once
// The client's font families. The names are those of the workstation's Windows fonts; on this system
// each is mapped to an installed family (InstallSubstitutions), so that text set in one of them
// finds a font that has its characters.

#include <QString>

namespace Quelvan::Controls::Rendering {

class AppFonts {
public:
    // Interface text and the document styles of the message history.
    static inline const QString UiFontFamily = QStringLiteral("Microsoft YaHei UI");
    // The text fallback of icons and of the hover toolbars' glyphs.
    static inline const QString EmojiFontFamily = QStringLiteral("QuelvanEmoji");
    // Monospace runs of styled text.
    static inline const QString MonospaceFontFamily = QStringLiteral("Consolas");

    // Maps every family name the client sets to the installed family that stands for it. Runs once
    // when the application object starts; calling it again changes nothing.
    static void InstallSubstitutions();
};

} // namespace Quelvan::Controls::Rendering
