#pragma once
// The client's icons, asked for by one glyph text ("☰", "🔍", "⚙" …): a stroked vector drawing
// from the icon table (24-unit grid, scaled to the size asked), else the glyph's emoji image, else
// the glyph as text in the emoji family. Every icon lets clicks through to the button around it.

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QSvgRenderer;

namespace Quelvan::Controls::Rendering {

// A stroked path drawn through an SVG document of the scaled path data. Without a stroke colour of
// its own it uses the theme's icon colour and follows a switch of the theme.
class VectorIcon : public QWidget {
    Q_OBJECT
public:
    VectorIcon(const QString &pathData, double size, const std::optional<QString> &stroke, QWidget *parent = nullptr);
    ~VectorIcon() override;

    double IconSize() const { return m_size; }
    // The path data on the icon's own size (ScalePathData of the table's data).
    QString PathData() const { return m_pathData; }
    QString Stroke() const { return m_stroke; }
    double StrokeWidth() const;
    bool FollowsTheme() const { return m_followsTheme; }
    // The SVG document the icon is painted from.
    QString SvgDocument() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    QString m_pathData;
    double m_size;
    QString m_stroke;
    bool m_followsTheme;
    std::unique_ptr<QSvgRenderer> m_renderer;
};

// An emoji image drawn size by size, scaled uniformly and centred.
class PictureIcon : public QWidget {
    Q_OBJECT
public:
    PictureIcon(QImage image, double size, QWidget *parent = nullptr);

    const QImage &Image() const { return m_image; }
    double IconSize() const { return m_size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    double m_size;
};

class UiIcon {
public:
    // The icon table in its fixed order: glyph and path data on the 24-unit grid.
    static const QList<QPair<QString, QString>> &IconPaths();

    // stroke: a colour text, or none for the theme's icon colour; it matters only for vector icons.
    static QWidget *Create(const QString &glyph, double size, const std::optional<QString> &stroke = std::nullopt,
                           QWidget *parent = nullptr);
    static bool HasVector(const QString &glyph);
    // The table's path data of the glyph; empty when the table lacks it.
    static QString PathOf(const QString &glyph);
    static VectorIcon *Vector(const QString &path, double size, const std::optional<QString> &stroke = std::nullopt,
                              QWidget *parent = nullptr);
    // max(1.4, size / 11).
    static double StrokeWidth(double size);
    // Every coordinate multiplied by factor, written "0.###" and followed by one space; the rotation
    // and the two flags of an arc are copied unchanged.
    static QString ScalePathData(const QString &path, double factor);
};

// The large mark of the welcome pane and the registration screen: a dashed ring, a disc and a tail.
class RovoziHeroLogo : public QWidget {
    Q_OBJECT
public:
    explicit RovoziHeroLogo(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The mark with the service's name, for the device-linking screen.
class RovoziLogo : public QWidget {
    Q_OBJECT
public:
    explicit RovoziLogo(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The messenger's blue; the logos keep it in both themes.
inline constexpr char16_t RovoziBlue[] = u"#3B45FD";

} // namespace Quelvan::Controls::Rendering
