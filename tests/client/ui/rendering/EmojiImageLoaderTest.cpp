#include "client/ui/rendering/emoji/EmojiImageLoader.h"
#include "client/ui/rendering/emoji/EmojiSegmenter.h"
#include "common/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace Quelvan::Controls::Rendering::Emoji;

namespace {

QString text(const char16_t *utf16)
{
    return QString::fromUtf16(utf16);
}

QImage square(QColor colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// An "Assets/Emoji" folder of a few small images and one damaged 2764-fe0f.png.
struct Fixture {
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("Assets/Emoji"));

    Fixture()
    {
        QDir().mkpath(root);
        save(QStringLiteral("2764"), Qt::red);
        save(QStringLiteral("31-20e3"), Qt::blue);
        save(QStringLiteral("1f600"), Qt::yellow);
        save(QStringLiteral("26aa"), Qt::white);
        QFile damaged(root + QStringLiteral("/2764-fe0f.png"));
        damaged.open(QIODevice::WriteOnly);
        damaged.write("\x89PNG\r\n\x1a\n not an image");
    }
    void save(const QString &name, QColor colour) const
    {
        ASSERT_TRUE(square(colour).save(root + u'/' + name + QStringLiteral(".png")));
    }
};

} // namespace

TEST(EmojiImageLoaderTest, TriesTheFullNameThenTheStrippedOneAndProbesEachFileOnce)
{
    Fixture f;
    EmojiImageFolder folder(f.root);

    // ♡ stands for ❤️: 2764-fe0f.png is tried and does not decode, 2764.png does.
    const QImage heart = folder.GetImage(text(u"\u2661"));
    ASSERT_FALSE(heart.isNull());
    EXPECT_EQ(heart.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(folder.ProbeCount(), 2);

    // Every later look-up of the heart, in any spelling, reads no file.
    EXPECT_EQ(folder.GetImage(text(u"\u2661")).cacheKey(), heart.cacheKey());
    EXPECT_EQ(folder.GetImage(text(u"\u2764\uFE0F")).cacheKey(), heart.cacheKey());
    EXPECT_EQ(folder.GetImage(text(u"\u2764")).cacheKey(), heart.cacheKey());
    EXPECT_EQ(folder.ProbeCount(), 2);

    // Names the folder lacks cost no file at all, neither the first time nor later.
    EXPECT_TRUE(folder.GetImage(text(u"\u2318")).isNull());
    EXPECT_TRUE(folder.GetImage(text(u"\U0001F3F3\uFE0F\u200D\U0001F308")).isNull());
    EXPECT_TRUE(folder.GetImage(QString()).isNull());
    EXPECT_EQ(folder.ProbeCount(), 2);

    // The canonical symbols: ▢ is the white circle.
    EXPECT_EQ(folder.GetImage(text(u"\u25A2")).pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(folder.GetImage(text(u"1\uFE0F\u20E3")).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(folder.ProbeCount(), 4);
}

TEST(EmojiImageLoaderTest, TheFolderIsListedOnceAndLongClustersAreNeverLookedUp)
{
    Fixture f;
    // 17 code points: a name the folder holds, but no emoji is that long.
    QString longCluster = text(u"\U0001F3F4");
    QStringList hex = {QStringLiteral("1f3f4")};
    for (int i = 0; i < 16; ++i) {
        longCluster += QString::fromUcs4(U"\U000E0061");
        hex.append(QStringLiteral("e0061"));
    }
    f.save(hex.join(u'-'), Qt::green);
    EmojiImageFolder folder(f.root);

    // A file added after the listing is not seen until the next start.
    f.save(QStringLiteral("1f601"), Qt::green);
    EXPECT_TRUE(folder.GetImage(text(u"\U0001F601")).isNull());
    EXPECT_TRUE(folder.GetImage(longCluster).isNull());
    EXPECT_EQ(folder.ProbeCount(), 0);
    EXPECT_FALSE(folder.GetImage(text(u"😀")).isNull());
    EXPECT_EQ(folder.ProbeCount(), 1);
}

TEST(EmojiImageLoaderTest, ThreadsShareOneDecodedImage)
{
    Fixture f;
    EmojiImageFolder folder(f.root);
    std::vector<qint64> keys(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n)
                keys[i] = folder.GetImage(text(u"😀")).cacheKey();
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(folder.ProbeCount(), 1);
    for (qint64 key : keys)
        EXPECT_EQ(key, keys[0]);
}

TEST(EmojiImageLoaderTest, FileNamesFromCodePoints)
{
    const struct {
        QString Emoji;
        QStringList Names;
    } cases[] = {
        {text(u"1\uFE0F\u20E3"), {QStringLiteral("31-fe0f-20e3"), QStringLiteral("31-20e3")}},
        {text(u"\U0001F3F3\uFE0F\u200D\U0001F308"),
         {QStringLiteral("1f3f3-fe0f-200d-1f308"), QStringLiteral("1f3f3-200d-1f308")}},
        {text(u"😀"), {QStringLiteral("1f600")}},
        {text(u"\u2764\uFE0F"), {QStringLiteral("2764-fe0f"), QStringLiteral("2764")}},
        {text(u"\U0001F44D\U0001F3FD"), {QStringLiteral("1f44d-1f3fd")}},
        {text(u"🇨🇳"), {QStringLiteral("1f1e8-1f1f3")}},
        {text(u"\uFE0F"), {QStringLiteral("fe0f")}},
        {QString(QChar(0xD83D)), {QStringLiteral("fffd")}},
        {QString(), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Emoji.toStdString());
        EXPECT_EQ(EmojiImageLoader::CandidateFileNames(c.Emoji), c.Names);
    }
    EXPECT_EQ(EmojiImageLoader::ToEmojiAssetFileName(text(u"\u2661")), QStringLiteral("2764-fe0f"));
    EXPECT_EQ(EmojiImageLoader::ToEmojiAssetFileName(text(u"\u270E")), QStringLiteral("270f"));
    EXPECT_THROW(EmojiImageLoader::ToEmojiAssetFileName(QString()), Corvanti::ArgumentException);

    EXPECT_EQ(EmojiImageLoader::CanonicalGlyph(text(u"\u21BB")), text(u"\U0001F504"));
    EXPECT_EQ(EmojiImageLoader::CanonicalGlyph(text(u"\u27A4")), text(u"\u27A1\uFE0F"));
    EXPECT_EQ(EmojiImageLoader::CanonicalGlyph(text(u"\u2661\u2661")), text(u"\u2661\u2661"));
    EXPECT_EQ(EmojiImageLoader::CanonicalGlyph(QStringLiteral("a")), QStringLiteral("a"));
    EXPECT_EQ(EmojiImageLoader::CanonicalForms().size(), 10);
}

// The images the build drew beside this binary: every glyph of the catalogue and the interface's
// canonical symbols have one, 72 pixels square.
TEST(EmojiImageLoaderTest, TheDrawnImagesCoverTheCatalogue)
{
    EXPECT_EQ(EmojiImageLoader::AssetRoot(), QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Emoji"));
    QStringList missing;
    const QStringList glyphs = EmojiImageLoader::AllCatalogEmojis() + EmojiImageLoader::CanonicalForms();
    for (const QString &glyph : glyphs) {
        const QImage image = EmojiImageLoader::GetImage(glyph);
        if (image.isNull() || image.size() != QSize(72, 72))
            missing.append(EmojiImageLoader::ToEmojiAssetFileName(glyph));
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u' ').toStdString();
    // A joined sequence is drawn as its one glyph: opaque in the middle of the image, where two glyphs
    // side by side would leave a gap.
    const QImage rainbow = EmojiImageLoader::GetImage(text(u"\U0001F3F3\uFE0F\u200D\U0001F308"));
    ASSERT_FALSE(rainbow.isNull());
    EXPECT_GT(rainbow.pixelColor(36, 36).alpha(), 200);
    // So is every joined or keycap sequence: one glyph is about square, while its parts drawn side by
    // side would be at least twice as wide as high.
    QStringList split;
    for (const QString &glyph : glyphs) {
        if (!glyph.contains(u'\u200D') && !glyph.contains(u'\u20E3'))
            continue;
        const QImage image = EmojiImageLoader::GetImage(glyph);
        if (image.isNull())
            continue;
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() != 0) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (bottom - top + 1 < image.height() * 2 / 3)
            split.append(EmojiImageLoader::ToEmojiAssetFileName(glyph));
    }
    EXPECT_TRUE(split.isEmpty()) << split.join(u' ').toStdString();

    EXPECT_TRUE(EmojiSegmenter::ContainsImageableEmoji(text(u"hi 😀")));
    EXPECT_FALSE(EmojiSegmenter::ContainsImageableEmoji(text(u"press \u2318")));
    EXPECT_FALSE(EmojiSegmenter::ContainsImageableEmoji(QStringLiteral("plain")));
    EXPECT_FALSE(EmojiSegmenter::ContainsImageableEmoji(QString()));
}
