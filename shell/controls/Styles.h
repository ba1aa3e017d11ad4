#pragma once
// The shell's style sheets, icon fonts and theme record.
//
// Colours, fonts and borders of the controls live in the sheets (buttons.css, icons.css and the
// light and dark sheets); the theme record holds the few values a control paints itself.
//
// How a switch of the look stays cheap: a style sheet given to the application once widgets
// exist makes the toolkit polish every widget again once for each sheet above it, which took
// seconds with a few accounts open. So the application's night sheet is set once, before the
// windows, with its rules limited to widgets marked for the night (NightMark, a property of every
// widget); a switch flips the marks and polishes each widget once.

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

namespace Corvanti::Controls {

struct Theme {
    QColor SwitchOnFill;  // ElSwitch track when checked, unless the caller sets OnFill
    QColor SwitchOffFill; // ElSwitch track when unchecked, unless the caller sets OffFill
    QColor SwitchKnob;
    QColor SelectArrow; // the drop-down arrow of ElSelect
    QColor Transparent; // what a fill paints when it has nothing to paint

    static Theme Light();
    static Theme Dark();
    static const Theme &Current();
    static void SetCurrent(const Theme &theme);
};

// Which look a sheet's rules apply in (ForLook).
enum class Look { Day, Night, Either };

class Styles {
public:
    // The property of every widget that says whether the night look is in force.
    static constexpr const char *NightMark = "CorvantiNight";

    static constexpr const char *ButtonsSheet = "res://Corvanti/Resources/buttons.css";
    static constexpr const char *IconsSheet = "res://Corvanti/Resources/icons.css";
    static constexpr const char *LightSheet = "res://Corvanti/styles/mingliangmoshi.css";
    static constexpr const char *DarkSheet = "res://Corvanti/styles/anyemoshi.css";

    static constexpr const char *ElementIconsFamily = "element_icons";
    static constexpr const char *FontAwesomeFreeFamily = "Font Awesome 5 Free";
    static constexpr const char *FontAwesomeBrandsFamily = "Font Awesome 5 Brands";

    // Registers the controls' resources and the icon fonts (once; safe to call often).
    static void EnsureResources();

    // The text of a sheet ("res://", ":/" or a file path); empty, and logged, when it cannot be read.
    static QString ReadSheet(const QString &address);
    // Replaces the element's sheets by these, in order (later rules win over earlier ones).
    static void SetSheets(QWidget *element, const QStringList &addresses);
    // Appends one sheet to what the element has.
    static void AddSheet(QWidget *element, const QString &address);
    // The light or dark sheet followed by the buttons and icons sheets.
    static QStringList ThemeSheets(bool light);
    // The sheet with each rule limited to the widgets marked with `look` (Either: any mark), the
    // order and weights among its rules kept; a sheet of bare declarations is taken as the rule "*",
    // as the toolkit takes it.
    static QString ForLook(const QString &sheet, Look look);
    // The sheets of an element that follows the look: `day` by day, `night` by night, then `shared`
    // in either look, in this order, as if the look's sheet and the shared ones were loaded alone.
    // The element keeps them through every switch; setting them again polishes it again.
    static void SetLookSheets(QWidget *element, const QString &day, const QString &night,
                              const QStringList &shared);
    // Puts the whole program into the day or the night theme: every window, dialog and pop-up
    // takes the theme's palette and its shared sheet (windows add their own sheets over them).
    static void ApplyTheme(bool light);
    // Polishes a window's widgets again, each once, for the look now in force; those the window
    // hides are polished as they show.
    static void Restyle(QWidget *root);
    // Whether the day theme is in force (the last ApplyTheme; day until then).
    static bool DayInForce();
    // The day theme's palette, for a window that keeps the day look in either theme.
    static QPalette DayPalette();
};

} // namespace Corvanti::Controls
