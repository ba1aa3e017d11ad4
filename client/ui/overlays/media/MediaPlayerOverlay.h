#pragma once
// The in-app media player over the whole account view: a near-black layer with a header (title,
// sender, username line, position and stepping, pause, details, close), a story's caption and its
// reply bar at the bottom and a picture in the middle. A video has no element here: the host draws it over the same
// area (VideoHostPlacement), as the account view hands it the player state (its SyncVideoHost).

#include "client/ui/overlays/OverlayShape.h"

#include <QImage>
#include <QWidget>

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Overlays {

class MediaPlayerOverlay {
public:
    static OverlayShape Shape(QWidget *content);
    // The player's layer; its backdrop closes it through the view model's overlay registry.
    static QWidget *BuildMediaPlayerOverlay(ViewModels::MainViewModel &vm, ZoomMetrics &zoom);
    static QWidget *BuildBody(ViewModels::MainViewModel &vm, ZoomMetrics &zoom);
    // The height of a story's reply bar at the player's bottom, before the zoom.
    static constexpr int StoryReplyHeight = 64;
};

// A picture scaled uniformly to fit its box, centred.
class FitImage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QImage Source() const { return m_source; }
    void SetSource(const QImage &image);
    // Where the picture is drawn inside the box.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_source;
};

} // namespace Quelvan::Controls::Overlays
