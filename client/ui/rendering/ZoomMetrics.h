#pragma once
// The one way a client view sets its sizes, margins and font sizes: from their unscaled values,
// remembered per widget, so that a change of the zoom re-applies every one of them in place without
// rebuilding a view. One instance per account view; entries go with the widgets they size.

#include <QHash>
#include <QMargins>
#include <QObject>

#include <functional>
#include <map>
#include <vector>

class QLayout;
class QWidget;

namespace Quelvan::Controls::Rendering {

class ZoomMetrics : public QObject {
    Q_OBJECT
public:
    explicit ZoomMetrics(QObject *parent = nullptr);

    // The zoom in percent, kept within 75..200 (100 is unscaled).
    int ZoomPercent() const { return m_percent; }
    float Scale() const { return m_scale; }
    void SetZoomPercent(int percent);

    // An unscaled length in pixels at the zoom in force (at least 1 for a positive length).
    int Px(float unscaled) const;

    void FixedSize(QWidget *widget, float width, float height);
    void FixedWidth(QWidget *widget, float width);
    void FixedHeight(QWidget *widget, float height);
    void MinimumSize(QWidget *widget, float width, float height);
    void MaximumWidth(QWidget *widget, float width);
    // The widget's contents margins (left, top, right, bottom).
    void Margins(QWidget *widget, float left, float top, float right, float bottom);
    void Margins(QLayout *layout, float left, float top, float right, float bottom);
    void Spacing(QLayout *layout, float spacing);
    // The font's pixel size; the rest of the widget's font stays as it is.
    void FontPixelSize(QWidget *widget, float pixelSize);
    // Anything else a view sizes: apply runs now and again at every zoom change while owner lives.
    void Apply(QObject *owner, std::function<void(const ZoomMetrics &)> apply);

signals:
    void ZoomChanged(int percent);

private:
    struct Owned {
        std::map<int, std::function<void(const ZoomMetrics &)>> ByKind; // setting a kind again replaces it
        std::vector<std::function<void(const ZoomMetrics &)>> Custom;
    };
    Owned &ownedBy(QObject *owner);
    void add(QObject *owner, int kind, std::function<void(const ZoomMetrics &)> apply);

    int m_percent = 100;
    float m_scale = 1.0f;
    QHash<QObject *, Owned> m_owners; // an owner leaves when it is destroyed
};

} // namespace Quelvan::Controls::Rendering
