// Draws the emoji images of the client from the system's colour emoji font: every glyph of the
// catalogue, the emoji the interface's canonical symbols stand for and the glyphs of the hover
// toolbars, each into <folder>/<key>.png at 72 pixels. A glyph the font cannot draw gets no file, so
// the client shows it as text. Run off screen by the build.

#include "client/ui/rendering/emoji/EmojiImageLoader.h"
#include "client/ui/rendering/emoji/EmojiSegmenter.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSet>

#include <cstdio>

using namespace Quelvan::Controls::Rendering::Emoji;

namespace {

constexpr int ImageSize = 72;
// The size of the font's own bitmaps: drawn there and scaled down once, the images stay sharp.
constexpr int DrawPixelSize = 109;
constexpr int Canvas = 160;

bool isFormatCharacter(char32_t cp)
{
    return cp == 0x200D || cp == 0xFE0E || cp == 0xFE0F || (cp >= 0xE0020 && cp <= 0xE007F);
}

// The glyph on a transparent square, trimmed to what was painted and scaled to fit; null when the
// font has no glyph for one of its characters or paints nothing.
QImage draw(const QFont &font, const QRawFont &raw, const QString &glyph)
{
    for (char32_t cp : CodePoints(glyph))
        if (!isFormatCharacter(cp) && !raw.supportsCharacter(cp))
            return {};
    QImage canvas(Canvas, Canvas, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.drawText(canvas.rect(), Qt::AlignCenter, glyph);
    }
    int left = Canvas, top = Canvas, right = -1, bottom = -1;
    for (int y = 0; y < Canvas; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        for (int x = 0; x < Canvas; ++x)
            if (qAlpha(line[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return {};
    const QImage painted = canvas.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
    const QImage scaled = painted.scaled(ImageSize, ImageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage image(ImageSize, ImageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawImage((ImageSize - scaled.width()) / 2, (ImageSize - scaled.height()) / 2, scaled);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quelvan_emoji_draw <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "quelvan_emoji_draw: cannot make %s\n", argv[1]);
        return 1;
    }
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(DrawPixelSize);
    // Without merging a joined sequence is shaped by the emoji font alone, into its one glyph.
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(font);
    if (raw.familyName() != font.family()) {
        std::fprintf(stderr, "quelvan_emoji_draw: the font \"Noto Color Emoji\" is not installed "
                             "(scripts/deps.sh installs fonts-noto-color-emoji)\n");
        return 1;
    }

    QStringList glyphs = EmojiImageLoader::AllCatalogEmojis();
    glyphs += EmojiImageLoader::CanonicalForms();
    // The hover toolbars' glyphs, as they are drawn.
    for (const QString &glyph : {QStringLiteral("\u2026"), QStringLiteral("\u21A9"), QStringLiteral("\u2661")})
        glyphs.append(EmojiImageLoader::CanonicalGlyph(glyph));

    // Saved under the key without variation selectors, which the loader tries for every spelling of
    // the emoji, with and without them.
    QSet<QString> written;
    int skipped = 0;
    for (const QString &glyph : glyphs) {
        const QString name = EmojiImageLoader::ToCodepointKey(glyph, true);
        if (name.isEmpty() || written.contains(name))
            continue;
        const QImage image = draw(font, raw, glyph);
        if (image.isNull()) {
            ++skipped;
            continue;
        }
        if (!image.save(folder + u'/' + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "quelvan_emoji_draw: cannot write %s.png\n", qPrintable(name));
            return 1;
        }
        written.insert(name);
    }
    std::printf("quelvan_emoji_draw: %lld images, %d glyphs without one\n", qlonglong(written.size()), skipped);
    return 0;
}
