#pragma once
// A one-line label that shows a text with every hit of a search query marked like a highlighter
// pen: the message snippets of the global search results. Clicks go to the row under it.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

namespace Quelvan::Controls::Rendering {

class SearchHighlightLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString Query READ Query WRITE SetQuery)
    Q_PROPERTY(double FontSize READ FontSize WRITE SetFontSize)
    Q_PROPERTY(QString FontFamily READ FontFamily WRITE SetFontFamily)
    Q_PROPERTY(QString Foreground READ Foreground WRITE SetForeground)
public:
    static inline const QString HighlightBackground = QStringLiteral("#FFF59D");
    static inline const QString HighlightForeground = QStringLiteral("#1B1B1B");

    // One run as it was made: its text and the look it was given.
    struct Run {
        QString Text;
        bool Highlighted = false;
        QFont Font;
        QColor Foreground;
        QColor Background; // transparent for a plain run
        QRectF Rect;       // where it is drawn
    };

    explicit SearchHighlightLabel(QWidget *parent = nullptr);

    QString Text() const { return m_text; }
    void SetText(const QString &text);
    QString Query() const { return m_query; }
    void SetQuery(const QString &query);
    // The label's font size in pixels (its font's).
    double FontSize() const;
    void SetFontSize(double size);
    // Reaches the runs at their next rebuild.
    QString FontFamily() const;
    void SetFontFamily(const QString &family);
    QString Foreground() const;
    void SetForeground(const QString &colour);

    const QList<Run> &Runs() const { return m_runs; }
    Run MakeRun(const QString &text, bool highlighted) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Rebuild();

    QString m_text;
    QString m_query;
    QList<Run> m_runs;
    QSize m_contentSize;
};

} // namespace Quelvan::Controls::Rendering
