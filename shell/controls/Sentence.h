#pragma once
// One line of text made of pieces: texts the UI-language pass translates one by one and names
// bound to data ("未找到" + a contact + "个性化翻译"). It is drawn as one paragraph that wraps as a
// whole, its bold pieces bold, instead of a row of boxes that each wrap on their own (which reads
// as a grid of fragments in a narrow panel). The pieces are labels it holds, never shown; it
// follows their texts.

#include "shell/controls/ControlBase.h"

#include <QList>
#include <QPair>

namespace Corvanti::Controls {

class Sentence : public TextBlock {
    Q_OBJECT
public:
    explicit Sentence(QWidget *parent = nullptr);

    // Adds a piece at the end and returns it: set its text to change the sentence.
    TextBlock *AddPiece(const QString &text, bool bold = false);
    // The sentence as read: the pieces' texts with the spaces between them.
    QString PlainText() const;

private:
    void compose();

    QList<QPair<TextBlock *, bool>> m_pieces;
};

} // namespace Corvanti::Controls
