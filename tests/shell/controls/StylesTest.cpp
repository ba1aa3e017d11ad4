/*
 * Checks that the icon fonts really hold the glyphs the program asks for. The first test reads the
 * icon style sheet, takes the code point of each class from it, compares the ones in use with a
 * fixed table and then shows one class in a live text block; the second tries a fixed set of code
 * points in two further families. Both rely on `inkOf`, and both must call
 * `Styles::EnsureResources` before asking for a font.
 */
#include "shell/controls/Styles.h"

#include "tests/shell/controls/ControlTestSupport.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Corvanti::Controls;
using Corvanti::Testing::StyledHost;

namespace {

// Pixels a glyph of the family paints: an empty outline paints none.
int inkOf(const QString &family, char32_t code)
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(family);
    font.setPixelSize(32);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&code, 1));
    p.end();
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixel(x, y) != qRgb(255, 255, 255);
    // Anti-aliased grey pixels count too, since anything other than pure white is ink. Both sides
    // of the comparison carry full alpha, so a blank image gives exactly 0.
    return ink;
}

} // namespace

TEST(StylesTest, EveryIconClassNamesAGlyphOfTheElementFont)
{
    Styles::EnsureResources();
    const QString family = QString::fromLatin1(Styles::ElementIconsFamily);
    // Qt silently substitutes another font for an unknown family. `QFontInfo` reports the one
    // really used, so the test stops here instead of measuring a substitute.
    ASSERT_EQ(QFontInfo(QFont(family)).family(), family);
    const QFontMetrics metrics{QFont(family)};

    const QString sheet = Styles::ReadSheet(QString::fromLatin1(Styles::IconsSheet));
    // Captures the class name and the hexadecimal code from one rule: `[class~="el-icon-close"] {
    // qproperty-Text: "\e6db"` gives `el-icon-close` and 0xE6DB. `[^}]*` keeps the match inside a
    // single block. Upper-case hex digits would not match.
    static const QRegularExpression rule(
        QStringLiteral(R"re(\[class~="(el-icon-[a-z-]+)"\] \{[^}]*qproperty-Text: "\\([0-9a-f]+)")re"));
    QMap<QString, char32_t> classes;
    for (const QRegularExpressionMatch &m : rule.globalMatch(sheet))
        classes.insert(m.captured(1), m.captured(2).toUInt(nullptr, 16));
    // The classes the views and templates use, with their code points.
    const QMap<QString, char32_t> used = {{"el-icon-chat-line-round", 0xE731},
                                          {"el-icon-close", 0xE6DB},
                                          {"el-icon-delete", 0xE6D7},
                                          {"el-icon-more", 0xE794},
                                          {"el-icon-question", 0xE7A4},
                                          {"el-icon-s-custom", 0xE7AB},
                                          {"el-icon-s-grid", 0xE7A6},
                                          {"el-icon-setting", 0xE6CA},
                                          {"el-icon-user", 0xE6E3},
                                          {"el-icon-lollipop", 0xE6A4}};
    // A class missing from the sheet reads as 0 here, which equals none of the expected codes and
    // so fails.
    for (auto it = used.begin(); it != used.end(); ++it)
        EXPECT_EQ(classes.value(it.key()), it.value()) << it.key().toStdString();
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        // A font can map a code point to an empty outline, so being in the font is not enough; the
        // glyph must also paint more than 20 pixels.
        EXPECT_TRUE(metrics.inFontUcs4(it.value())) << it.key().toStdString();
        EXPECT_GT(inkOf(family, it.value()), 20) << it.key().toStdString();
    }

    // A text block with the class shows that glyph in that font.
    StyledHost host;
    auto *block = host.add(new TextBlock);
    SetClasses(block, {QStringLiteral("el-icon"), QStringLiteral("el-icon-s-grid")});
    host.show();
    // The text was never set in code: it comes from the sheet's `qproperty-Text`, applied when the
    // widget is polished, hence the check after `show()`.
    EXPECT_EQ(block->text(), QString(QChar(0xE7A6)));
    EXPECT_EQ(QFontInfo(block->font()).family(), family);
}

// Every listed code point is required of both families, not of one or the other.
TEST(StylesTest, FontAwesomeFamiliesCarryTheGlyphsTheControlsUse)
{
    Styles::EnsureResources();
    for (const char *name : {Styles::FontAwesomeFreeFamily, Styles::FontAwesomeBrandsFamily}) {
        const QString family = QString::fromLatin1(name);
        ASSERT_EQ(QFontInfo(QFont(family)).family(), family);
        const QFontMetrics metrics{QFont(family)};
        // Edit, refresh and delete of the account entries; the tiles of the main window's button strip.
        for (char32_t code : {0xF044, 0xF021, 0xF00D, 0xF4FB, 0xF27A, 0xF0AE, 0xF279, 0xF11C}) {
            EXPECT_TRUE(metrics.inFontUcs4(code)) << name << " " << std::hex << unsigned(code);
            EXPECT_GT(inkOf(family, code), 20) << name << " " << std::hex << unsigned(code);
        }
    }
}
