#pragma once
// The client's font families. The names are those of the workstation's Windows fonts; on this system
// each is mapped to an installed family (InstallSubstitutions), so that text set in one of them
// finds a font that has its characters.

#include <QString>

namespace Quelvan::Controls::Rendering {

class AppFonts {
public:
    // Interface text and the document styles of the message history: "Microsoft YaHei UI".
    static const QString UiFontFamily;
    // The text fallback of icons and of the hover toolbars' glyphs: "QuelvanEmoji".
    static const QString EmojiFontFamily;
    // Monospace runs of styled text: "Consolas".
    static const QString MonospaceFontFamily;

    // Maps every family name the client sets to the installed family that stands for it. Runs when
    // the application object starts in every program that uses these names (they are defined beside
    // it); calling it again changes nothing.
    static void InstallSubstitutions();
};

} // namespace Quelvan::Controls::Rendering
