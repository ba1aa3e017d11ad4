#include "shell/controls/Styles.h"

#include "common/Logging.h"
#include "core/utils/ResourceUtil.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/popups/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include <mutex>

static void registerControlResources()
{
    Q_INIT_RESOURCE(ControlResources);
}

namespace Corvanti::Controls {

namespace {

Theme &currentTheme()
{
    static Theme theme = Theme::Light();
    return theme;
}

bool &dayInForce()
{
    static bool day = true;
    return day;
}

// The night palette: what a control without colours of its own draws with.
QPalette nightPalette()
{
    QPalette p;
    const QColor window(0x1f, 0x1f, 0x23), surface(0x2b, 0x2b, 0x31), text(0xe5, 0xe6, 0xeb);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, QColor(0x32, 0x32, 0x38));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor(0xa3, 0xa6, 0xad));
        p.setColor(group, QPalette::Highlight, QColor(0x0e, 0x7f, 0x76));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, QColor(0x66, 0xb1, 0xff));
        p.setColor(group, QPalette::Light, QColor(0x4c, 0x4d, 0x4f));
        p.setColor(group, QPalette::Midlight, QColor(0x3a, 0x3b, 0x3e));
        p.setColor(group, QPalette::Mid, QColor(0x36, 0x37, 0x3a));
        p.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x1b));
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, surface);
    p.setColor(QPalette::Disabled, QPalette::Button, surface);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x8d, 0x90, 0x95));
    return p;
}

void loadFont(const QString &path, const char *family)
{
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(QString::fromLatin1(family)))
        Log::warning(QStringLiteral("icon font %1 did not load as %2").arg(path, QString::fromLatin1(family)));
}

} // namespace

Theme Theme::Light()
{
    Theme t;
    t.SwitchOnFill = QColor(64, 158, 255);
    t.SwitchOffFill = QColor(220, 223, 230);
    t.SwitchKnob = QColor(0xff, 0xff, 0xff);
    t.SelectArrow = QColor(0xc0, 0xc4, 0xcc);
    t.Transparent = QColor(0, 0, 0, 0);
    return t;
}

Theme Theme::Dark()
{
    // The controls paint the same colours on the night sheet; only the sheets differ.
    return Light();
}

const Theme &Theme::Current()
{
    return currentTheme();
}

void Theme::SetCurrent(const Theme &theme)
{
    currentTheme() = theme;
}

void Styles::EnsureResources()
{
    TakeWheelOnlyWhenFocused();
    FitTitlesWhenShown();
    static std::once_flag once;
    std::call_once(once, [] {
        registerControlResources();
        loadFont(QStringLiteral(":/Corvanti/Resources/element_icons.ttf"), ElementIconsFamily);
        loadFont(QStringLiteral(":/Corvanti/Resources/fa-Free.ttf"), FontAwesomeFreeFamily);
        loadFont(QStringLiteral(":/Corvanti/Resources/fa-Brands.otf"), FontAwesomeBrandsFamily);
    });
}

QString Styles::ReadSheet(const QString &address)
{
    EnsureResources();
    QFile file(Core::Utils::ResourceUtil::ToFilePath(address));
    if (!file.open(QIODevice::ReadOnly)) {
        Log::warning(QStringLiteral("style sheet %1 cannot be read").arg(address));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void Styles::SetSheets(QWidget *element, const QStringList &addresses)
{
    QString sheet;
    for (const QString &address : addresses)
        sheet += ReadSheet(address) + QLatin1Char('\n');
    element->setStyleSheet(sheet);
}

void Styles::AddSheet(QWidget *element, const QString &address)
{
    element->setStyleSheet(element->styleSheet() + QLatin1Char('\n') + ReadSheet(address));
}

void Styles::ApplyTheme(bool light)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // The theme is applied before the first window is built: from then on every drop-down and spin
    // box leaves the wheel to its panel unless it has the focus, and every framed window is as wide
    // as the title its window manager draws needs.
    TakeWheelOnlyWhenFocused();
    FitTitlesWhenShown();
    // The day look is the program's own from before any theme was applied.
    static const QPalette day = app->palette();
    if (light == dayInForce() && (light || app->palette() == nightPalette()))
        return;
    dayInForce() = light;
    Theme::SetCurrent(light ? Theme::Light() : Theme::Dark());
    app->setPalette(light ? day : nightPalette());
    app->setStyleSheet(light ? QString() : ReadSheet(QString::fromLatin1(DarkSheet)));
}

bool Styles::DayInForce()
{
    return dayInForce();
}

QStringList Styles::ThemeSheets(bool light)
{
    return {QString::fromLatin1(light ? LightSheet : DarkSheet), QString::fromLatin1(ButtonsSheet),
            QString::fromLatin1(IconsSheet)};
}

} // namespace Corvanti::Controls
