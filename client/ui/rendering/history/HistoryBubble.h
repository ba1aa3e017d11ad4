#pragma once
// The bubble of a text message in the history: one text document (sender line, body, meta label)
// on a rounded fill of the row's bubble colour, with the translation line under the text when the
// message has one. MessageHistoryDocument fills it; the history box keeps its translation mark.

#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QTextDocument;
class QVBoxLayout;

namespace Quelvan::Controls::ViewModels {
class MessageItemViewModel;
}

namespace Quelvan::Controls::Rendering {

// The document of a bubble, drawn at the bubble's width and no wider than its text.
class BubbleText : public QWidget {
    Q_OBJECT
public:
    BubbleText(ViewModels::MessageItemViewModel *row, QWidget *parent);
    ~BubbleText() override;

    QTextDocument &Document() const { return *m_document; }
    void SetMaxWidth(double width);
    // After the document changed.
    void Changed();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void layoutTo(double width) const;
    // The text laid out at the widest, its natural width and height there, and whether every line
    // stands at the left.
    void measure() const;
    // The width to lay the text out at to show it `width` wide: the width it is laid out at already
    // when that breaks and places its lines the same.
    double layoutWidthFor(double width) const;

    QPointer<ViewModels::MessageItemViewModel> m_row;
    std::unique_ptr<QTextDocument> m_document;
    double m_maxWidth = 400;
    mutable double m_naturalWidth = -1;
    mutable int m_naturalHeight = 0;
    mutable bool m_leftAligned = false;
    // The heights found since the text last changed, by width.
    mutable QList<QPair<int, int>> m_heights;
};

class HistoryBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int Radius = 16;

    HistoryBubble(ViewModels::MessageItemViewModel *row, double bodyWidth, QWidget *parent);

    ViewModels::MessageItemViewModel *Row() const { return m_row; }
    BubbleText *Text() const { return m_text; }
    double BodyWidth() const { return m_bodyWidth; }

    // Empties the document and removes the translation slot.
    void Clear();
    void AddTranslationSlot(QWidget *line);
    int TranslationLineCount() const;
    QString Background() const { return m_background; }
    void SetBackground(const QString &colour);

    // What the last fill was made from, and the styles it asked for (size, foreground).
    QString FillKey;
    QList<QPair<double, QString>> UsedStyles;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A right press opens the message's menu, as it does on a message drawn as an item.
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<ViewModels::MessageItemViewModel> m_row;
    double m_bodyWidth;
    QVBoxLayout *m_layout;
    BubbleText *m_text;
    QString m_background;
    bool m_pristine = true; // not filled yet
};

} // namespace Quelvan::Controls::Rendering
