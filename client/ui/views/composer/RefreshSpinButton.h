#pragma once
// The compose float's refresh glyph "↻": a flat button that draws its glyph turned by Angle about
// its centre.

#include <QAbstractButton>

namespace Quelvan::Controls::Composer {

class RefreshSpinButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double Angle READ Angle WRITE SetAngle)
public:
    explicit RefreshSpinButton(QWidget *parent = nullptr);

    double Angle() const { return m_angle; }
    void SetAngle(double degrees);
    QString Foreground() const { return m_foreground; }
    void SetForeground(const QString &colour);
    void SetFontPixels(int pixels);

    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_angle = 0;
    QString m_foreground = QStringLiteral("#5B8DEF");
};

} // namespace Quelvan::Controls::Composer
