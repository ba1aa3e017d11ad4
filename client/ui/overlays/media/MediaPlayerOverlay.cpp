#include "client/ui/overlays/media/MediaPlayerOverlay.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/stories/StoriesTab.h"
#include "client/ui/views/composer/ComposerBindings.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace Quelvan::Controls::Overlays {

using ViewModels::MainViewModel;

namespace {

// The username line: a left press copies it; the press is taken only when it copied.
class UsernameLine : public TextBlock {
public:
    UsernameLine(MainViewModel &vm, ZoomMetrics &zoom) : TextBlock(zoom, QString(), 14), m_vm(&vm) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_vm && m_vm->TryCopyMediaPlayerUsername()) {
            event->accept();
            return;
        }
        event->ignore();
    }

private:
    QPointer<MainViewModel> m_vm;
};

// Marks a part of the body whose empty spots are its own (a press there does not close the player).
const char *const KeepsPresses = "mediaPlayerKeepsPresses";

// The body's panels have no fill of their own: a press on an empty spot of one lands on the
// backdrop beneath, which closes the player. Presses on texts, buttons and the picture do not.
class PressThroughToBackdrop : public QObject {
public:
    PressThroughToBackdrop(QWidget *body, std::function<void()> close) : QObject(body), m_close(std::move(close))
    {
        body->installEventFilter(this);
        for (QWidget *panel : body->findChildren<QWidget *>())
            if (panel->metaObject() == &QWidget::staticMetaObject)
                panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto *panel = static_cast<QWidget *>(watched);
        auto *press = static_cast<QMouseEvent *>(event);
        for (const QWidget *w = panel; w; w = w->parentWidget())
            if (w->property(KeepsPresses).toBool())
                return false;
        // A press a child let go of comes up here as well: only the panel's own empty spots count.
        if (panel->childAt(press->position().toPoint()))
            return false;
        press->accept();
        m_close();
        return true;
    }

private:
    std::function<void()> m_close;
};

// Keeps the player's story reply bar on the screen spot of the stories tab's own, which it covers:
// a reply box the user found on one story is where they look for it on the next.
class OverTheTabsReplyBar : public QObject {
public:
    OverTheTabsReplyBar(QWidget *reply, ZoomMetrics &zoom) : QObject(reply), m_reply(reply), m_zoom(zoom)
    {
        reply->installEventFilter(this);
        reply->parentWidget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Move && event->type() != QEvent::Resize && event->type() != QEvent::Show)
            return false;
        // The nearest one: each account's view has a stories tab of its own.
        for (QWidget *w = m_reply->parentWidget(); w && !m_tabs; w = w->parentWidget())
            if ((m_tabs = w->findChild<QWidget *>(QStringLiteral("storyReplyBar"))))
                m_tabs->installEventFilter(this);
        if (!m_tabs || !m_tabs->isVisible() || !m_reply->isVisible())
            return false;
        // The reply docks to the bottom of the body: its slot is the body's width.
        const QWidget *body = m_reply->parentWidget();
        const QRect slot(body->mapToGlobal(body->contentsRect().topLeft()), body->contentsRect().size());
        const QRect tabs(m_tabs->mapToGlobal(QPoint()), m_tabs->size());
        const int left = std::max(0, tabs.left() - slot.left()), right = std::max(0, slot.right() - tabs.right());
        const QMargins now = MarginPixels(m_reply);
        if (left != now.left() || right != now.right())
            SetMargin(m_reply, m_zoom, left / m_zoom.Scale(), 0, right / m_zoom.Scale(), 0);
        return false;
    }

private:
    QWidget *m_reply;
    ZoomMetrics &m_zoom;
    QPointer<QWidget> m_tabs;
};

ButtonLook roundLook(const QString &background)
{
    return ButtonLook{.Width = 64, .Height = 32, .Background = background, .CornerRadius = QStringLiteral("16")};
}

ButtonLook stepLook()
{
    return ButtonLook{.Width = 32, .Height = 32};
}

} // namespace

OverlayShape MediaPlayerOverlay::Shape(QWidget *content)
{
    return OverlayShape{
        .Id = OverlayId::MediaPlayer,
        .VisibleProperty = QStringLiteral("IsMediaPlayerOpen"),
        .ZIndex = 90,
        .Backdrop = BackdropShape{.Color = QStringLiteral("#E6000000"), .ClickCloses = true},
        .Content = content,
    };
}

QWidget *MediaPlayerOverlay::BuildBody(MainViewModel &vm, ZoomMetrics &zoom)
{
    std::unique_ptr<QWidget> body(DockPanel());
    body->setObjectName(QStringLiteral("mediaPlayerBody"));
    SetSize(body.get(), zoom, Length::Percent(100), Length::Percent(100));
    QPointer<MainViewModel> model(&vm);

    // Header: four elements docked right (the first rightmost), the title filling the rest.
    QWidget *header = Add(body.get(), DockPanel());
    header->setObjectName(QStringLiteral("mediaPlayerHeader"));
    SetDock(header, zoom, DockSide::Top);
    SetSize(header, zoom, Length::Percent(100), Length::Px(48));
    SetMargin(header, zoom, 16, 0, 16, 0);

    auto *close = Add(header, TextButton(QStringLiteral("关闭"), roundLook(QStringLiteral("#3A76F0")), zoom));
    close->setObjectName(QStringLiteral("mediaPlayerClose"));
    SetDock(close, zoom, DockSide::Right);
    RunOnClick(close, vm, QStringLiteral("CloseMediaPlayerCommand"));

    auto *details = Add(header, TextButton(QStringLiteral("详情"), roundLook(QStringLiteral("#424242")), zoom));
    details->setObjectName(QStringLiteral("mediaPlayerDetails"));
    SetDock(details, zoom, DockSide::Right);
    SetMargin(details, zoom, 0, 0, 8, 0);
    BindVisibility(details, &vm, QStringLiteral("CanShowStoryDetails"));
    RunOnClick(details, vm, QStringLiteral("ShowStoryDetailsCommand"));

    auto *pause = Add(header, TextButton(QString(), roundLook(QStringLiteral("#424242")), zoom));
    pause->setObjectName(QStringLiteral("mediaPlayerPause"));
    SetDock(pause, zoom, DockSide::Right);
    SetMargin(pause, zoom, 0, 0, 8, 0);
    BindButtonText(pause, &vm, QStringLiteral("MediaPlayerPauseButtonLabel"));
    BindVisibility(pause, &vm, QStringLiteral("CanToggleMediaPlayerPause"));
    RunOnClick(pause, [model] {
        if (model)
            model->TryToggleMediaPlayerPause();
    });

    QWidget *nav = Add(header, StackPanel(Qt::Horizontal));
    nav->setObjectName(QStringLiteral("mediaPlayerNav"));
    SetDock(nav, zoom, DockSide::Right);
    SetMargin(nav, zoom, 0, 0, 12, 0);
    BindVisibility(nav, &vm, QStringLiteral("HasMediaPlayerNav"));
    auto *older = Add(nav, TextButton(QStringLiteral("◀"), stepLook(), zoom));
    older->setObjectName(QStringLiteral("mediaPlayerOlder"));
    BindEnabled(older, &vm, QStringLiteral("CanStepMediaPlayerOlder"));
    RunOnClick(older, [model] {
        if (model)
            model->TryStepMediaPlayer(false);
    });
    auto *position = Add(nav, Text(QString(), 12, QStringLiteral("#FFFFFF"), zoom));
    position->setObjectName(QStringLiteral("mediaPlayerPosition"));
    SetSize(position, zoom, Length::Px(56), Length::Px(32));
    position->setAlignment(Qt::AlignCenter);
    position->BindText(&vm, QStringLiteral("MediaPlayerNavLabel"));
    auto *newer = Add(nav, TextButton(QStringLiteral("▶"), stepLook(), zoom));
    newer->setObjectName(QStringLiteral("mediaPlayerNewer"));
    BindEnabled(newer, &vm, QStringLiteral("CanStepMediaPlayerNewer"));
    RunOnClick(newer, [model] {
        if (model)
            model->TryStepMediaPlayer(true);
    });

    QWidget *titles = Add(header, StackPanel(Qt::Horizontal));
    auto *title = Add(titles, Text(QString(), 16, QStringLiteral("#FFFFFF"), zoom));
    title->setObjectName(QStringLiteral("mediaPlayerTitle"));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->BindText(&vm, QStringLiteral("MediaPlayerTitle"));
    auto *sender = Add(titles, Text(QString(), 14, QStringLiteral("#D6E4FF"), zoom));
    sender->setObjectName(QStringLiteral("mediaPlayerSender"));
    sender->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetMargin(sender, zoom, 12, 0, 0, 0);
    sender->BindText(&vm, QStringLiteral("MediaPlayerSenderLabel"));
    BindVisibility(sender, &vm, QStringLiteral("HasMediaPlayerSender"));
    auto *username = Add(titles, new UsernameLine(vm, zoom));
    username->setObjectName(QStringLiteral("mediaPlayerUsername"));
    username->SetForeground(QStringLiteral("#8AB4F8"));
    username->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetMargin(username, zoom, 8, 0, 0, 0);
    username->BindText(&vm, QStringLiteral("MediaPlayerUsernameLine"));
    BindVisibility(username, &vm, QStringLiteral("HasMediaPlayerUsername"));

    // A story's reply bar at the very bottom, over the stories tab's own that the player covers: a
    // reply is written while the picture or video shows. Presses on it stay its own.
    QWidget *reply = Add(body.get(), DockPanel());
    reply->setObjectName(QStringLiteral("mediaPlayerStoryReply"));
    reply->setProperty(KeepsPresses, true);
    SetDock(reply, zoom, DockSide::Bottom);
    SetSize(reply, zoom, Length::Percent(100), Length::Px(StoryReplyHeight));
    Add(reply, Stories::StoriesTab::BuildReplyBar(vm, zoom, QStringLiteral("mediaPlayerStory")));
    new OverTheTabsReplyBar(reply, zoom);
    Composer::ShowWhile(reply, &vm, {QStringLiteral("MediaPlayerShowsStory"), QStringLiteral("CanReplyToStory")},
                        [model] { return model && model->MediaPlayerShowsStory() && model->CanReplyToStory(); });

    // A story's caption, docked to the bottom and centred.
    QWidget *caption = Add(body.get(), StackPanel(Qt::Vertical));
    caption->setObjectName(QStringLiteral("mediaPlayerCaption"));
    SetDock(caption, zoom, DockSide::Bottom);
    SetWidth(caption, zoom, Length::Px(560));
    CentreHorizontally(caption, zoom);
    SetMargin(caption, zoom, 0, 0, 0, 24);
    BindVisibility(caption, &vm, QStringLiteral("HasStoryCaption"));
    auto *captionText = Add(caption, Text(QString(), 16, QStringLiteral("#FFFFFF"), zoom));
    captionText->setObjectName(QStringLiteral("mediaPlayerCaptionText"));
    SetWidth(captionText, zoom, Length::Px(560));
    captionText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    captionText->setWordWrap(true);
    captionText->BindText(&vm, QStringLiteral("StoryCaptionDisplay"));
    auto *readMore = Add(caption, TextButton(QStringLiteral("阅读更多"),
                                             ButtonLook{.Width = 88,
                                                        .Height = 28,
                                                        .BorderFill = QStringLiteral("#66FFFFFF"),
                                                        .CornerRadius = QStringLiteral("8")},
                                             zoom));
    readMore->setObjectName(QStringLiteral("mediaPlayerReadMore"));
    SetMargin(readMore, zoom, 0, 8, 0, 0);
    CentreHorizontally(readMore, zoom);
    BindVisibility(readMore, &vm, QStringLiteral("HasStoryCaptionReadMore"));
    RunOnClick(readMore, vm, QStringLiteral("ExpandStoryCaptionCommand"));

    // The picture fills the centre: 90 % of it each way, scaled to fit. Its holder always fills
    // what the header and caption leave, so that the header stays at the top without a picture.
    QWidget *centre = Add(body.get(), LayerPanel());
    SetSize(centre, zoom, Length::Percent(100), Length::Percent(100));
    auto *picture = Add(centre, new FitImage);
    picture->setObjectName(QStringLiteral("mediaPlayerPicture"));
    Place(picture, zoom, [](Placement &p) {
        p.Width = Length::Percent(90);
        p.Height = Length::Percent(90);
        p.Horizontal = Align::Center;
        p.Vertical = Align::Center;
    });
    BindValue(picture, &vm, QStringLiteral("MediaPlayerImage"),
              [picture](const QVariant &v) { picture->SetSource(v.value<QImage>()); });
    BindVisibility(picture, &vm, QStringLiteral("HasMediaPlayerImage"));
    return body.release();
}

QWidget *MediaPlayerOverlay::BuildMediaPlayerOverlay(MainViewModel &vm, ZoomMetrics &zoom)
{
    std::unique_ptr<QWidget> body(BuildBody(vm, zoom));
    const OverlayShape shape = Shape(body.get());
    QPointer<MainViewModel> model(&vm);
    // A press beside a story while its reply is being written is not meant to close it.
    const auto close = [model] {
        if (model && !(model->MediaPlayerShowsStory() && model->IsStoryReplyBeingWritten()))
            model->CloseOverlay(OverlayId::MediaPlayer);
    };
    QWidget *layer = OverlayShell::Build(&shape, close, &vm, zoom);
    new PressThroughToBackdrop(body.release(), close);
    layer->setObjectName(QStringLiteral("mediaPlayerOverlay"));
    return layer;
}

// ----- FitImage

void FitImage::SetSource(const QImage &image)
{
    m_source = image;
    update();
}

QRect FitImage::PictureRect() const
{
    if (m_source.isNull() || width() <= 0 || height() <= 0)
        return {};
    const QSize fit = m_source.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
}

void FitImage::paintEvent(QPaintEvent *)
{
    if (m_source.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), m_source);
}

} // namespace Quelvan::Controls::Overlays
