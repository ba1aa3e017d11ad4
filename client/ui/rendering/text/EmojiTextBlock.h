#pragma once
// One message text as the client renders message bodies: the body-range styles (bold, italic,
// spoiler, strike-through, monospace), unrevealed spoilers behind small "•••" reveal marks, the hits
// of the in-chat search highlighted and emoji drawn as images. All of it is one QTextDocument, so the
// text breaks its lines as text does: a character format per run, emoji as document images, each
// reveal mark an inline object that takes clicks. Render writes the same content into any
// document (a bubble's, an input's). Where the data context opens links (ITextLinkTarget), the
// text's web addresses are links that open on a click.
//
// Style ranges come from received messages: every range test is done in 64 bits, a length of 0 or
// less is empty, and a range counts only over the characters the text has.

#include "client/core/models/MessageModels.h"
#include "client/core/text/SearchMatching.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTextCursor;
class QTextDocument;

namespace Quelvan::Controls::Rendering {

// The flags of one character (or run) of styled text.
struct StyleMask {
    bool Bold = false;
    bool Italic = false;
    bool Spoiler = false;
    bool Strikethrough = false;
    bool Monospace = false;
    int SpoilerIndex = -1; // the position of the spoiler's range in the style list

    friend bool operator==(const StyleMask &, const StyleMask &) = default;
};

struct StyleRun {
    QString Text;
    bool Bold = false;
    bool Italic = false;
    bool Spoiler = false;
    bool Strikethrough = false;
    bool Monospace = false;
    int SpoilerIndex = -1;

    friend bool operator==(const StyleRun &, const StyleRun &) = default;
};

struct HighlightPiece {
    QString Text;
    bool Highlighted = false;

    friend bool operator==(const HighlightPiece &, const HighlightPiece &) = default;
};

// What Render draws.
struct EmojiTextContent {
    QString Text;
    double FontSize = 15;
    QColor Foreground = QColor(0x1B, 0x1B, 0x1B);
    bool HideUnrevealedSpoilers = true;
    QString SearchHighlightQuery;
    QList<Core::Models::MessageTextStyle> Styles;
    std::function<bool(int index)> IsSpoilerRevealed; // none: nothing is revealed
    // The text's web addresses drawn as links (underlined, with their address as the anchor).
    bool Links = false;
};

class EmojiTextBlock : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString TextStyleSignature READ TextStyleSignature WRITE SetTextStyleSignature)
    Q_PROPERTY(bool HideUnrevealedSpoilers READ HideUnrevealedSpoilers WRITE SetHideUnrevealedSpoilers)
    Q_PROPERTY(QString SearchHighlightQuery READ SearchHighlightQuery WRITE SetSearchHighlightQuery)
    Q_PROPERTY(double FontSize READ FontSize WRITE SetFontSize)
    Q_PROPERTY(QString Foreground READ Foreground WRITE SetForeground)
public:
    static inline const QString HighlightBackground = QStringLiteral("#FFF59D");
    static inline const QString HighlightForeground = QStringLiteral("#1B1B1B");
    static inline const QString SpoilerTint = QStringLiteral("#33000000");
    static inline const QString RevealBackground = QStringLiteral("#66000000");
    static inline const QString RevealText = QStringLiteral("•••");
    enum FontStyleFlag { FontStyleBold = 1, FontStyleItalic = 2 };

    // The inline object of a reveal mark, and the format properties it carries.
    static constexpr int RevealObjectType = QTextFormat::UserObject + 17;
    static constexpr int SpoilerIndexProperty = QTextFormat::UserProperty + 17;
    static constexpr int RunStartProperty = QTextFormat::UserProperty + 18;

    explicit EmojiTextBlock(QWidget *parent = nullptr);
    ~EmojiTextBlock() override;

    QString Text() const { return m_text; }
    void SetText(const QString &text);
    QString TextStyleSignature() const { return m_signature; }
    void SetTextStyleSignature(const QString &signature);
    bool HideUnrevealedSpoilers() const { return m_hideSpoilers; }
    void SetHideUnrevealedSpoilers(bool hide);
    QString SearchHighlightQuery() const { return m_query; }
    void SetSearchHighlightQuery(const QString &query);
    double FontSize() const { return m_fontSize; }
    void SetFontSize(double size);
    QString Foreground() const { return m_foregroundText; }
    void SetForeground(const QString &colour);

    // The ranges used when the data context supplies none. Setting them alone redraws nothing:
    // callers change TextStyleSignature after them.
    void SetTextStyles(std::optional<QList<Core::Models::MessageTextStyle>> styles) { m_ownStyles = std::move(styles); }
    const std::optional<QList<Core::Models::MessageTextStyle>> &OwnTextStyles() const { return m_ownStyles; }

    // The view model that supplies styles (IEmojiTextStyleSource) and takes reveals
    // (ISpoilerRevealTarget), when it implements them. Another context redraws the block: its styles
    // and reveals are the new context's.
    void SetDataContext(QObject *context);
    QObject *DataContext() const { return m_context; }

    // Shrinks the block to its text up to maxWidth instead of filling its row.
    void UseContentWidth(double maxWidth);
    std::optional<double> ContentMaxWidth() const { return m_contentMaxWidth; }

    // The emoji pictures' side for a font size: the larger of 14 and size + 3.
    static double EmojiSize(double fontSize);

    QList<Core::Models::MessageTextStyle> ResolveStyles() const;
    bool IsSpoilerRevealed(int index) const;
    static int FontFlags(bool bold, bool italic);
    static StyleMask MaskAt(qint64 index, const QList<Core::Models::MessageTextStyle> &styles);
    static QList<StyleRun> SplitByStyle(const QString &text, const QList<Core::Models::MessageTextStyle> &styles,
                                        int offset);
    static QList<HighlightPiece> SplitByHighlight(const QString &text,
                                                  const QList<Core::Util::ChatSearchHighlight::Range> &ranges,
                                                  int offset);

    // Writes the content at the cursor; a reveal mark written prepares the document to draw it.
    static void Render(QTextCursor &cursor, const EmojiTextContent &content);
    static void PrepareDocument(QTextDocument &document);

    // What the document holds, in order: text runs (one per run of equal format), emoji images and
    // reveal marks (one per mark, with its place in widget coordinates).
    enum class PieceKind { Text, Image, Reveal };
    struct Piece {
        PieceKind Kind = PieceKind::Text;
        QString Text;
        QTextCharFormat Format;
        QSizeF ImageSize;
        int SpoilerIndex = -1;
        QRectF Rect;
        int Position = -1; // in the document
    };
    QList<Piece> Pieces() const;
    const QTextDocument &Document() const;
    // How many times the document was built.
    int RebuildCount() const { return m_rebuilds; }
    // The address of the link at the point (in the widget), empty where there is none.
    QString LinkAt(const QPointF &point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void invalidate();
    void ensureBuilt() const;
    void Rebuild();
    void layoutTo(double width) const;
    double naturalWidth() const;
    // point: in the widget, its contents margins included.
    int revealAt(const QPointF &point) const;
    // The text's width inside the contents margins.
    double textWidth(int width) const;

    QString m_text;
    QString m_signature;
    bool m_hideSpoilers = true;
    QString m_query;
    double m_fontSize = 15;
    QString m_foregroundText = QStringLiteral("#1B1B1B");
    QColor m_foreground = QColor(0x1B, 0x1B, 0x1B);
    std::optional<QList<Core::Models::MessageTextStyle>> m_ownStyles;
    QPointer<QObject> m_context;
    std::optional<double> m_contentMaxWidth;
    std::unique_ptr<QTextDocument> m_document;
    bool m_dirty = true;
    int m_rebuilds = 0;
    int m_pressedReveal = -1; // the document position of the mark a press went to
    QString m_pressedLink;    // the address of the link a press went to
    mutable std::optional<double> m_naturalWidth;
    mutable QHash<int, int> m_heightByWidth;
};

} // namespace Quelvan::Controls::Rendering
