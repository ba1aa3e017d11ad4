#pragma once
// The composer's text box: a plain multi-line text edit whose document stays the plain composer
// text, so that every position in it is a UTF-16 offset of that text. The styled and emoji look
// is laid over the same document by ComposeLook, as formats of its own layout: one line breaking
// for the glyphs, the caret and the selection.

#include "client/core/models/MessageModels.h"

#include <QList>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

namespace Quelvan::Controls::Composer {

class ComposeLook : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit ComposeLook(QTextDocument *document);

    // styles: ranges over the whole text; emoji: the (start, length) of each emoji with an image.
    // Without ranges of either kind the document shows its own plain look.
    void Apply(const QList<Core::Models::MessageTextStyle> &styles, const QList<QPair<int, int>> &emoji);
    void Clear();
    bool Applied() const { return m_applied; }
    // The look's format at an offset of the text (the plain format where none applies).
    QTextCharFormat FormatAt(int offset) const;

protected:
    void highlightBlock(const QString &text) override;

private:
    QTextCharFormat formatOf(int offset) const;

    QList<Core::Models::MessageTextStyle> m_styles;
    QList<QPair<int, int>> m_emoji;
    bool m_applied = false;
};

class ComposeTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ComposeTextBox(QWidget *parent = nullptr);
    ComposeLook *Look() const { return m_look; }
    // The foreground of the plain text, "#1B1B1B".
    QString Foreground() const;
    void SetPadding(int left, int top, int right, int bottom) { setViewportMargins(left, top, right, bottom); }

private:
    ComposeLook *m_look;
};

} // namespace Quelvan::Controls::Composer
