#include "client/ui/rendering/ThemedControls.h"

#include "client/ui/rendering/AppTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QEvent>
#include <QPalette>
#include <QScrollBar>

namespace Quelvan::Controls::Rendering {

namespace {

const char *const RootMark = "ThemedControlsRoot";
const char *const LightMark = "ThemedControlsLight";
const char *const FollowedMark = "ThemedControlFollowed";
const char *const DarkMark = "ThemedControlDark";

enum class Kind { None, CheckBox, ScrollBar };

Kind kindOf(const QObject *object)
{
    // A round choice takes the box's colours: the same fill, mark and outline roles.
    if (qobject_cast<const QCheckBox *>(object) || qobject_cast<const QRadioButton *>(object))
        return Kind::CheckBox;
    if (qobject_cast<const QScrollBar *>(object))
        return Kind::ScrollBar;
    return Kind::None;
}

// The roles the dark look sets: the box's fill, its tick and the outline the style derives from the
// window colour; the bar's groove and handle (button), outline (window) and arrows (window text).
QPalette darkRoles(Kind kind)
{
    QPalette p;
    p.setResolveMask(0);
    if (kind == Kind::CheckBox) {
        p.setColor(QPalette::Base, QColor(AppTheme::Colour(QStringLiteral("Input"), true)));
        p.setColor(QPalette::Text, QColor(AppTheme::Colour(QStringLiteral("Text"), true)));
        p.setColor(QPalette::Window, QColor(QStringLiteral("#8A8B94")));
    } else {
        p.setColor(QPalette::Button, QColor(QStringLiteral("#3A3B42")));
        p.setColor(QPalette::Window, QColor(AppTheme::Colour(QStringLiteral("Surface"), true)));
        p.setColor(QPalette::WindowText, QColor(AppTheme::Colour(QStringLiteral("Muted"), true)));
    }
    return p;
}

// The bar's own look in either variant. The style's bar draws its handle lighter than its groove:
// on the client's white and near-black surfaces the groove read as the handle, so a bar at the top
// seemed to sit at the bottom and to run the wrong way when dragged. Here the groove is the theme's
// surface and the handle the one mark that stands out from it (3:1 or more).
QString barSheet(bool inDark)
{
    const QString groove = AppTheme::Colour(QStringLiteral("Surface"), inDark);
    const QString handle = inDark ? QStringLiteral("#6B6D76") : QStringLiteral("#8E9199");
    const QString hover = inDark ? QStringLiteral("#8A8C95") : QStringLiteral("#6E7179");
    return QStringLiteral("QScrollBar:vertical { background: %1; width: 10px; margin: 0px; border: none; }"
                          "QScrollBar:horizontal { background: %1; height: 10px; margin: 0px; border: none; }"
                          "QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 28px;"
                          " margin: 2px; }"
                          "QScrollBar::handle:horizontal { background: %2; border-radius: 3px; min-width: 28px;"
                          " margin: 2px; }"
                          "QScrollBar::handle:hover { background: %3; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none;"
                          " background: transparent; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(groove, handle, hover);
}

void applyBarSheet(QWidget *bar, bool inDark)
{
    const QString sheet = barSheet(inDark);
    // Set only when it changes: a sheet set again polishes the bar again (a StyleChange).
    if (bar->styleSheet() != sheet)
        bar->setStyleSheet(sheet);
}

void apply(QWidget *control, Kind kind)
{
    if (kind == Kind::ScrollBar)
        applyBarSheet(control, AppTheme::IsDark());
    const QPalette roles = darkRoles(kind);
    QPalette p = control->palette();
    if (AppTheme::IsDark()) {
        control->setProperty(DarkMark, true);
        p = roles.resolve(p);
        p.setResolveMask(control->palette().resolveMask() | roles.resolveMask());
    } else if (control->property(DarkMark).toBool()) {
        // Unset: the roles come from the parent again, as before the dark theme.
        p.setResolveMask(p.resolveMask() & ~roles.resolveMask());
    } else {
        return; // never dark: the style's look, untouched
    }
    control->setPalette(p);
}

bool underLightSurface(const QWidget *control, bool &watched)
{
    watched = false;
    for (const QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        if (w->property(LightMark).toBool())
            return true;
        if (w->property(RootMark).toBool()) {
            watched = true;
            return false;
        }
    }
    return false;
}

// Sees each control as it is shown (by then it sits in its view) and makes it follow the theme.
class Watcher : public QObject {
public:
    static Watcher &Instance()
    {
        static auto *watcher = [] {
            auto *w = new Watcher;
            qApp->installEventFilter(w);
            return w;
        }();
        return *watcher;
    }

    static void Follow(QWidget *control, Kind kind)
    {
        if (control->property(FollowedMark).isValid())
            return;
        bool watched = false;
        const bool light = underLightSurface(control, watched);
        // Not in a watched view (yet): looked at again when next shown.
        if (!watched && !light)
            return;
        control->setProperty(FollowedMark, !light);
        if (light) {
            // A bar on a surface kept light takes the light bar, which points the right way too.
            if (kind == Kind::ScrollBar)
                applyBarSheet(control, false);
            return;
        }
        apply(control, kind);
        QObject::connect(&AppThemeNotice::Instance(), &AppThemeNotice::IsDarkChanged, control,
                         [control, kind] { apply(control, kind); });
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::StyleChange)
            return false;
        const Kind kind = kindOf(object);
        if (kind == Kind::None)
            return false;
        auto *control = static_cast<QWidget *>(object);
        if (type == QEvent::Show)
            Follow(control, kind);
        // A new style sheet of the control's own polishes it again from the palette it had before.
        else if (control->property(FollowedMark).toBool())
            apply(control, kind);
        return false;
    }
};

void followBelow(QWidget *root)
{
    for (QCheckBox *box : root->findChildren<QCheckBox *>())
        Watcher::Follow(box, Kind::CheckBox);
    for (QRadioButton *choice : root->findChildren<QRadioButton *>())
        Watcher::Follow(choice, Kind::CheckBox);
    for (QScrollBar *bar : root->findChildren<QScrollBar *>())
        Watcher::Follow(bar, Kind::ScrollBar);
}

} // namespace

void ThemedControls::Watch(QWidget *root)
{
    if (!root || !qApp)
        return;
    Watcher::Instance();
    root->setProperty(RootMark, true);
    followBelow(root);
}

void ThemedControls::KeepLight(QWidget *surface)
{
    if (surface)
        surface->setProperty(LightMark, true);
}

} // namespace Quelvan::Controls::Rendering
