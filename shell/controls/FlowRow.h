#pragma once
// A layout that wraps its parts onto further lines.

#include <QLayout>
#include <QList>

namespace Corvanti::Controls {

// A row of texts that goes on in a further line where the row is too short for them (a long
// translation), each line's parts centred on it and the lines on the row.
class FlowRow : public QLayout {
public:
    explicit FlowRow(QWidget *parent);
    ~FlowRow() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the parts out in `rect` (only measures when `apply` is false); answers the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
};

} // namespace Corvanti::Controls
