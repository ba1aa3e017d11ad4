/*
 * Maps the font families the client asks for to installed families through Qt's substitution
 * table. The startup hook at the end runs the mapping when the application object is constructed,
 * so the namespace-scope strings here and in EmojiCatalog must be initialised before then.
 */
#include "client/ui/rendering/AppFonts.h"

#include "client/ui/rendering/emoji/EmojiCatalog.h"

#include <QCoreApplication>
#include <QFont>

namespace Quelvan::Controls::Rendering {

const QString AppFonts::UiFontFamily = QStringLiteral("Microsoft YaHei UI");
const QString AppFonts::EmojiFontFamily = QStringLiteral("QuelvanEmoji");
const QString AppFonts::MonospaceFontFamily = QStringLiteral("Consolas");

namespace {

// fonts-noto-cjk, fonts-dejavu-core and fonts-noto-color-emoji.
const QString CjkFamily = QStringLiteral("Noto Sans CJK SC");
const QString MonospaceFamily = QStringLiteral("DejaVu Sans Mono");
const QString ColourEmojiFamily = QStringLiteral("Noto Color Emoji");

void substitute(const QString &family, const QString &installed)
{
    // insertSubstitution appends to the family's list, so a substitute registered earlier is still
    // tried first.
    if (!QFont::substitutes(family).contains(installed))
        QFont::insertSubstitution(family, installed);
}

} // namespace

void AppFonts::InstallSubstitutions()
{
    substitute(UiFontFamily, CjkFamily);
    substitute(MonospaceFontFamily, MonospaceFamily);
    substitute(EmojiFontFamily, ColourEmojiFamily);
    // The catalogue has its own family constant, so it is mapped too; if both names are equal, the
    // check in substitute skips the second insert.
    substitute(Emoji::EmojiCatalog::EmojiFontFamily, ColourEmojiFamily);
}

} // namespace Quelvan::Controls::Rendering

// At start-up of every program that links the fonts in.
static void installClientFontSubstitutions()
{
    Quelvan::Controls::Rendering::AppFonts::InstallSubstitutions();
}
Q_COREAPP_STARTUP_FUNCTION(installClientFontSubstitutions)
