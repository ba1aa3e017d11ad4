#pragma once
// Finds the PNG image of one emoji in the application's emoji folder ("Assets/Emoji" beside the
// executable, one file per emoji named by its code points in lower-case hex joined by "-").
//
// The folder is listed once, on first use, into a set of names; later look-ups never touch the disk
// for a name the set lacks, and each file is read and decoded at most once. Decoded images are
// QImages, which any thread may share; make QPixmaps from them on the UI thread only.

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

namespace Quelvan::Controls::Rendering::Emoji {

// The images of one emoji folder. Every member may be called from any thread.
class EmojiImageFolder {
public:
    // A cluster longer than this is never drawn as an image: no emoji is, and received text could
    // otherwise make arbitrarily long file names.
    static constexpr int MaxCodePoints = 16;

    explicit EmojiImageFolder(const QString &root);

    // The decoded image of the glyph, or a null image when the folder has none (or only damaged ones).
    QImage GetImage(const QString &glyph);

    // How many files have been read so far.
    int ProbeCount() const { return m_probes.load(); }

private:
    const QString m_root;
    QSet<QString> m_names; // file names without ".png"; fixed after construction
    QMutex m_mutex;
    QHash<QString, QImage> m_decoded; // by file name; a null image for a file that did not decode
    std::atomic<int> m_probes{0};
};

class EmojiImageLoader {
public:
    // The application's emoji folder, built anew on every read.
    static QString AssetRoot();

    // The image of the glyph in the application's folder, or a null image.
    static QImage GetImage(const QString &glyph);

    // A few single-character symbols of the interface stand for an emoji of their own.
    static QString CanonicalGlyph(const QString &glyph);
    // The emoji the canonical forms above give, in table order.
    static QStringList CanonicalForms();

    // The file names (without ".png") tried for an emoji: its full key, then the key without
    // variation selectors when that differs.
    static QStringList CandidateFileNames(const QString &emoji);
    static QString ToCodepointKey(const QString &text, bool stripVariationSelectors);
    // The first candidate of the canonical glyph; throws Corvanti::ArgumentException when it has none.
    static QString ToEmojiAssetFileName(const QString &glyph);

    // Every distinct glyph of the emoji catalog, sorted by UTF-16 units.
    static QStringList AllCatalogEmojis();

private:
    static EmojiImageFolder &Shared();
};

} // namespace Quelvan::Controls::Rendering::Emoji
