#pragma once
// One row of the registration screen's country list: the option's display text on a 36-high row
// whose fill shows the pointer over it and the selected row.

#include "client/core/identity/PhoneNumbers.h"

#include <QWidget>

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Install {

class CountryDialListItem : public QWidget {
    Q_OBJECT
public:
    CountryDialListItem(const Core::Util::CountryDialOption &option, Rendering::ZoomMetrics &zoom,
                        QWidget *parent = nullptr);

    const Core::Util::CountryDialOption &Option() const { return m_option; }
    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected);
    bool IsPointerOver() const { return m_pointerOver; }
    // The fill in force: selected, else the pointer over it, else none.
    QString Background() const;

signals:
    // A click on the row.
    void Picked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void InitializeComponent();

    Core::Util::CountryDialOption m_option;
    Rendering::ZoomMetrics &m_zoom;
    bool m_selected = false;
    bool m_pointerOver = false;
    bool m_pressed = false;
};

} // namespace Quelvan::Controls::Install
