#include "shell/controls/Styles.h"

#include "common/Logging.h"
#include "core/utils/ResourceUtil.h"

#include <QFile>
#include <QFontDatabase>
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

QStringList Styles::ThemeSheets(bool light)
{
    return {QString::fromLatin1(light ? LightSheet : DarkSheet), QString::fromLatin1(ButtonsSheet),
            QString::fromLatin1(IconsSheet)};
}

} // namespace Corvanti::Controls
