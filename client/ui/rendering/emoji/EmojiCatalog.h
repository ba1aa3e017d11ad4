#pragma once
// The fixed table behind the emoji picker: eight categories, a small keyword index in Chinese and
// English, and one search over both. Built once on first use and read-only after that, so any
// thread may read it.

#include <QList>
#include <QString>

namespace Quelvan::Controls::Rendering::Emoji {

// One picker entry: the emoji as inserted into text, and what its cell shows.
struct EmojiItem {
    QString Value;
    QString Display;

    EmojiItem() = default;
    // Every entry of the catalog is made from one text, shown as it is inserted.
    EmojiItem(const QString &text) : Value(text), Display(text) {} // NOLINT: implicit by design
    EmojiItem(QString value, QString display) : Value(std::move(value)), Display(std::move(display)) {}

    // The cell shows Display as a text label instead of the glyph.
    bool UsesTextLabel() const { return Display != Value; }

    friend bool operator==(const EmojiItem &, const EmojiItem &) = default;
};

struct EmojiCategory {
    QString Title;
    QString Icon;
    QList<EmojiItem> Items;

    // Items compare by list identity: the catalog's categories are equal only to themselves.
    friend bool operator==(const EmojiCategory &a, const EmojiCategory &b)
    {
        return a.Title == b.Title && a.Icon == b.Icon && a.Items.constData() == b.Items.constData();
    }
};

class EmojiCatalog {
public:
    // The font the picker draws emoji in when it draws them as text.
    static inline const QString EmojiFontFamily = QStringLiteral("Segoe UI Emoji");

    static const QList<EmojiCategory> &Categories();

    // Keyword hits first, then every entry whose text contains the trimmed query; each value once.
    // A blank query gives an empty list.
    static QList<EmojiItem> Search(const QString &query);

private:
    struct KeywordRow {
        QStringList Keywords;
        QList<EmojiItem> Items;
    };
    static const QList<KeywordRow> &KeywordIndex();
};

} // namespace Quelvan::Controls::Rendering::Emoji
