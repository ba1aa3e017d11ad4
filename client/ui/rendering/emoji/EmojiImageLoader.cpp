/*
 * Turns a glyph into a decoded picture by way of file names. The glyph is mapped to its canonical
 * emoji, spelled as hex keys, and the keys are tried against the names listed when the folder
 * object was built. A hit is decoded under a mutex and kept, failures included. The static
 * functions only do the spelling and pass requests on to one shared folder object.
 */
#include "client/ui/rendering/emoji/EmojiImageLoader.h"

#include "client/ui/rendering/emoji/EmojiCatalog.h"
#include "client/ui/rendering/emoji/EmojiSegmenter.h"
#include "common/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QMutexLocker>

#include <algorithm>

namespace Quelvan::Controls::Rendering::Emoji {

namespace {

struct Canonical {
    char16_t Input;
    const char16_t *Replacement;
};

const Canonical CanonicalTable[] = {
    {u'\u2191', u"\u2B06\uFE0F"}, // up arrow
    {u'\u2193', u"\u2B07\uFE0F"}, // down arrow
    {u'\u21A9', u"\u21A9\uFE0F"}, // arrow turning back left
    {u'\u21BB', u"\U0001F504"},   // circular arrows
    {u'\u25A2', u"\u26AA"},       // white circle
    {u'\u263A', u"\u263A\uFE0F"}, // smiling face
    {u'\u2661', u"\u2764\uFE0F"}, // white heart suit to red heart
    {u'\u270E', u"\u270F"},       // pencil, without a selector
    {u'\u2715', u"\u274C"},       // cross mark
    {u'\u27A4', u"\u27A1\uFE0F"}, // right arrow
};

} // namespace

EmojiImageFolder::EmojiImageFolder(const QString &root) : m_root(root)
{
    const QStringList files = QDir(root).entryList({QStringLiteral("*.png")}, QDir::Files);
    // Cuts off the four characters of ".png", so "2764.png" is held as "2764", the form
    // CandidateFileNames gives.
    for (const QString &file : files)
        m_names.insert(file.chopped(4));
}

QImage EmojiImageFolder::GetImage(const QString &glyph)
{
    if (glyph.isEmpty())
        return {};
    const QString key = EmojiImageLoader::CanonicalGlyph(glyph);
    // Counts the canonical form, joiners and variation selectors included: 16 code points pass, 17
    // give a null image.
    if (CodePoints(key).size() > MaxCodePoints)
        return {};
    for (const QString &name : EmojiImageLoader::CandidateFileNames(key)) {
        if (!m_names.contains(name))
            continue;
        // m_names needs no lock because it stays fixed after construction; m_decoded changes.
        // Holding the lock across the read keeps two threads from decoding the same file, and the
        // returned copy is made before the lock is released.
        QMutexLocker lock(&m_mutex);
        auto found = m_decoded.constFind(name);
        if (found == m_decoded.constEnd()) {
            ++m_probes;
            // A damaged file counts as missing for this name only; the next candidate is still tried.
            QImageReader reader(m_root + u'/' + name + QStringLiteral(".png"));
            found = m_decoded.insert(name, reader.read());
        }
        if (!found->isNull())
            return *found;
    }
    return {};
}

QString EmojiImageLoader::AssetRoot()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Assets/Emoji"));
}

EmojiImageFolder &EmojiImageLoader::Shared()
{
    // The first call lists the folder, so the application object must exist by then for its path
    // to be known. Threads arriving meanwhile wait until the static is built.
    static EmojiImageFolder folder(AssetRoot());
    return folder;
}

QImage EmojiImageLoader::GetImage(const QString &glyph)
{
    // Returning before Shared() keeps an empty glyph from causing the folder to be listed.
    if (glyph.isEmpty())
        return {};
    return Shared().GetImage(glyph);
}

QString EmojiImageLoader::CanonicalGlyph(const QString &glyph)
{
    // The table's inputs are single UTF-16 units, so longer text passes unchanged. U+2661 becomes
    // 2764 FE0F, which maps to itself if passed in again.
    if (glyph.size() != 1)
        return glyph;
    for (const Canonical &c : CanonicalTable)
        if (glyph.front().unicode() == c.Input)
            return QString::fromUtf16(c.Replacement);
    return glyph;
}

QStringList EmojiImageLoader::CanonicalForms()
{
    QStringList forms;
    for (const Canonical &c : CanonicalTable)
        forms.append(QString::fromUtf16(c.Replacement));
    return forms;
}

QStringList EmojiImageLoader::CandidateFileNames(const QString &emoji)
{
    QStringList names;
    const QString full = ToCodepointKey(emoji, false);
    const QString stripped = ToCodepointKey(emoji, true);
    if (!full.isEmpty())
        names.append(full);
    // 2764 FE0F gives "2764-fe0f", then "2764"; a bare 2764 gives one name, and a lone selector
    // keeps only its full key.
    if (!stripped.isEmpty() && stripped != full)
        names.append(stripped);
    return names;
}

QString EmojiImageLoader::ToCodepointKey(const QString &text, bool stripVariationSelectors)
{
    // The code points of the clusters in order are the code points of the text in order.
    QString key;
    for (char32_t cp : CodePoints(text)) {
        if (stripVariationSelectors && (cp == 0xFE0E || cp == 0xFE0F))
            continue;
        if (!key.isEmpty())
            key += u'-';
        key += QString::number(quint32(cp), 16);
    }
    return key;
}

QString EmojiImageLoader::ToEmojiAssetFileName(const QString &glyph)
{
    const QStringList names = CandidateFileNames(CanonicalGlyph(glyph));
    if (names.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("The glyph names no emoji image."), QStringLiteral("glyph"));
    return names.front();
}

QStringList EmojiImageLoader::AllCatalogEmojis()
{
    QSet<QString> glyphs;
    for (const EmojiCategory &category : EmojiCatalog::Categories()) {
        glyphs.insert(category.Icon);
        for (const EmojiItem &item : category.Items)
            glyphs.insert(item.Value);
    }
    // A QSet has no dependable order, so the sort is what makes the list repeatable.
    QStringList sorted(glyphs.begin(), glyphs.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace Quelvan::Controls::Rendering::Emoji
