#pragma once
// The shell's button family: caption buttons with an icon glyph, round icon tiles, an outlined round
// icon button and an image radio tile.

#include "shell/controls/ControlBase.h"

#include <QPushButton>
#include <QRadioButton>

class QFrame;
class QHBoxLayout;

namespace Corvanti::Controls {
Q_NAMESPACE

class Picture;

enum class IconPostion { None = 0, Left = 1, Right = 2 };
Q_ENUM_NS(IconPostion)

// A button whose content (the caption, the button's own text) stands between two glyph blocks; the
// glyph is `Text`, shown before the caption for Left, after it for Right, and not at all for None.
class GlyphButton : public Templated<QPushButton> {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY TextChanged)
    Q_PROPERTY(
        Corvanti::Controls::IconPostion IconPostion READ IconPostion WRITE SetIconPostion NOTIFY IconPostionChanged)
public:
    QString Text() const { return m_text; }
    void SetText(const QString &glyph);
    Controls::IconPostion IconPostion() const { return m_iconPostion; }
    void SetIconPostion(Controls::IconPostion position);

    // The caption; also keeps the content presenter in step.
    void setText(const QString &caption);
    // An image as the content, in place of a caption.
    void SetContentImage(const QImage &image);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void TextChanged(const QString &glyph);
    void IconPostionChanged(Corvanti::Controls::IconPostion position);

protected:
    GlyphButton(const char *glyphClass, QWidget *parent);
    void InitializeComponent() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateGlyphs();

    const char *m_glyphClass;
    QString m_text;
    Controls::IconPostion m_iconPostion = Controls::IconPostion::None;
    TextBlock *m_before = nullptr;
    TextBlock *m_content = nullptr;
    TextBlock *m_after = nullptr;
};

// Glyphs of the 'element_icons' font (class "el-icon"); colour variants "primary", "success",
// "info", "warning" and "danger" come from buttons.css.
class ElButton : public GlyphButton {
    Q_OBJECT
public:
    explicit ElButton(QWidget *parent = nullptr);
};

// The same button with Font Awesome glyphs (class "icon_free").
class FaButton : public GlyphButton {
    Q_OBJECT
public:
    explicit FaButton(QWidget *parent = nullptr);
};

// The round, selectable icon tile of the main window's button strip: `Text` is the Font Awesome glyph
// in the tile, the caption stands under it; `IsSelected` switches the colours without a rebuild.
class TopIconButton : public Templated<QPushButton> {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY TextChanged)
    Q_PROPERTY(bool IsSelected READ IsSelected WRITE SetIsSelected NOTIFY IsSelectedChanged)
public:
    explicit TopIconButton(QWidget *parent = nullptr);

    QString Text() const { return m_text; }
    void SetText(const QString &glyph);
    bool IsSelected() const { return m_isSelected; }
    void SetIsSelected(bool selected);
    void setText(const QString &caption);

    QSize sizeHint() const override;

signals:
    void TextChanged(const QString &glyph);
    void IsSelectedChanged(bool selected);

protected:
    void InitializeComponent() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_isSelected = false;
    TextBlock *m_glyph = nullptr;
    TextBlock *m_content = nullptr;
};

// An outlined round icon button. Only `Text` follows later changes; its colours, size and font
// are copied from the control when the template is built.
class CircleButton : public Templated<QPushButton> {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY TextChanged)
public:
    explicit CircleButton(QWidget *parent = nullptr);

    QString Text() const { return m_text; }
    void SetText(const QString &glyph);

signals:
    void TextChanged(const QString &glyph);

protected:
    void InitializeComponent() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    TextBlock *m_glyph = nullptr;
};

// A radio button drawn as an image tile with a caption. The caption is copied once, when the
// template is built; the tile and caption colours follow checking.
class AppRadio : public Templated<QRadioButton> {
    Q_OBJECT
    Q_PROPERTY(QString Source READ Source WRITE SetSource NOTIFY SourceChanged)
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY TextChanged)
public:
    explicit AppRadio(QWidget *parent = nullptr);

    // The tile image: a "res://" address, a resource or a file path.
    QString Source() const { return m_source; }
    void SetSource(const QString &source);
    QString Text() const { return m_text; }
    void SetText(const QString &caption);

signals:
    void SourceChanged(const QString &source);
    void TextChanged(const QString &caption);

protected:
    void InitializeComponent() override;
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_source;
    QString m_text;
    Picture *m_picture = nullptr;
};

// Declared for the reply tools; no view places it.
class ReplyItem : public QWidget {
    Q_OBJECT
public:
    explicit ReplyItem(QWidget *parent = nullptr) : QWidget(parent) {}
};

} // namespace Corvanti::Controls
