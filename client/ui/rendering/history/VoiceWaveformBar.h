#pragma once
// The amplitude envelope of a voice note as a row of thin bars standing on the bottom edge of a
// 28-pixel row: one bar per comma-separated peak (0..1), 3 wide and 1 apart, in the foreground colour.

#include <QList>
#include <QString>
#include <QWidget>

namespace Quelvan::Controls::Rendering {

class VoiceWaveformBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString PeaksCsv READ PeaksCsv WRITE SetPeaksCsv NOTIFY PeaksCsvChanged)
    // The bars' colour as a colour text ("#RRGGBB"), for a binding to a theme colour; the widget's
    // foreground (its palette's foreground role) otherwise.
    Q_PROPERTY(QString Foreground READ Foreground WRITE SetForeground NOTIFY ForegroundChanged)
public:
    static constexpr int RowHeight = 28;
    static constexpr int BarWidth = 3;
    static constexpr int BarGap = 1;

    struct Bar {
        int Height = 0;
        int TopMargin = 0;
        QRect Rect;
    };

    explicit VoiceWaveformBar(QWidget *parent = nullptr);

    QString PeaksCsv() const { return m_peaksCsv; }
    void SetPeaksCsv(const QString &peaks);
    const QList<Bar> &Bars() const { return m_bars; }
    QString Foreground() const;
    void SetForeground(const QString &colour);

    // 4 to 24: the peak read as a plain decimal number (anything else, and a value that is not finite,
    // counts as 0), kept within 0..1, times 20 in single precision, rounded half to even, plus 4.
    static int BarHeight(QStringView piece);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void PeaksCsvChanged();
    void ForegroundChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void Rebuild();

    QString m_peaksCsv;
    QList<Bar> m_bars;
};

} // namespace Quelvan::Controls::Rendering
