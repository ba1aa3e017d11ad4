/*
 * Builds the call card with all its controls at once and leaves it to bindings on the view model
 * to show, hide and label them as the call goes on. Clicks run view-model commands looked up by
 * name. BuildCallOverlay makes the body, wraps it in the description from Shape and has
 * OverlayShell turn that into a layer. FitToRoom is a separate step on the finished layer: it
 * attaches a RoomFit, which finds the card's parts by the object names given while building and
 * adjusts the top margin and the video height.
 */
#include "client/ui/calls/CallOverlay.h"

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace Quelvan::Controls::Calls {

using namespace Overlays;
using ViewModels::MainViewModel;

namespace {

// The video's height in the card's design, the least it is lowered to, and the own preview's.
constexpr float VideoHeight = 266;
// At this height the own preview still fits: 72 and its inset of 8 take 80, which leaves 40 above
// it.
constexpr float LeastVideoHeight = 120;
// These two repeat the size and corner distance that BuildCallOverlay gives the own preview, and
// have to change along with it.
constexpr float PreviewHeight = 72;
constexpr float PreviewInset = 8;
// The card's distance from the top in its design, and the least it gives way to.
constexpr float CardTop = 80;
constexpr float LeastCardTop = 12;
// Kept free under the card.
constexpr float RoomBelowCard = 12;

// The panel, the frame and the remote picture each have a fixed height of their own, so all three
// must be set; one left out would stay at its old height. Names that aren't found are passed over.
void setVideoHeight(QWidget *layer, ZoomMetrics &zoom, float height)
{
    for (const char *name : {"callVideo", "callVideoFrame", "remoteVideo"})
        if (auto *w = layer->findChild<QWidget *>(QString::fromLatin1(name)))
            SetSize(w, zoom, Length::Percent(100), Length::Px(height));
    // The preview is placed from the top, so its margin must follow the height to keep it in the
    // lower corner: 266 - 72 - 8 = 186 in full size, 120 - 72 - 8 = 40 at the least. The max keeps
    // the margin from going negative at heights under 80.
    if (auto *local = layer->findChild<QWidget *>(QStringLiteral("localVideo")))
        SetMargin(local, zoom, 0, std::max(0.0f, height - PreviewHeight - PreviewInset), 8, 0);
}

// Watches the room and the card, and lays the card out to what the room leaves it: in a room lower
// than the card, the empty space above the card gives way first, then the video (so the card's
// controls and its lower edge stay in view); the page scrolls only below both.
class RoomFit : public QObject {
public:
    // The layer is the QObject parent and deletes this object with itself. The room may go first,
    // hence the guarded pointers. The zoom is a plain reference and must outlive the layer.
    RoomFit(QWidget *layer, QWidget *room, ZoomMetrics &zoom) : QObject(layer), m_layer(layer), m_room(room), m_zoom(zoom)
    {
        room->installEventFilter(this);
        layer->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // LayoutRequest covers changes inside the card, such as buttons or the video being shown
        // or hidden, which alter its height without resizing the room. Show is needed because
        // fit() does nothing while the layer is invisible.
        if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::LayoutRequest)
            soon();
        // The filter merely observes; returning true would keep the event from the widget.
        return false;
    }

private:
    // Gathers a burst of events into one pass. The zero timer runs after control is back in the
    // event loop, not in the middle of the event being handled, and with this object as its
    // context it is dropped if the object is deleted first.
    void soon()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before fit(), so that layout events caused by the fitting can ask for
            // another pass.
            m_pending = false;
            fit();
        });
    }
    void fit()
    {
        if (!m_room || !m_layer || !m_layer->isVisible())
            return;
        auto *video = m_layer->findChild<QWidget *>(QStringLiteral("callVideo"));
        auto *buttons = m_layer->findChild<QWidget *>(QStringLiteral("callButtons"));
        // The card itself isn't looked up by name: it is the direct child of the layer found by
        // climbing from the buttons. If the climb ends without meeting the layer, card is null and
        // nothing is fitted.
        QWidget *card = buttons ? buttons->parentWidget() : nullptr;
        while (card && card->parentWidget() != m_layer)
            card = card->parentWidget();
        if (!video || !card)
            return;
        // A scale of zero or less counts as 1, as the heights below are divided by it.
        const float scale = m_zoom.Scale() > 0 ? m_zoom.Scale() : 1.0f;
        // isHidden() asks about the panel's own state, which its visibility binding sets, and not
        // about that of its parents.
        const bool showsVideo = !video->isHidden();
        // The card without its video, as laid out now; what the room holds, both unscaled.
        const float videoNow = showsVideo ? float(video->height()) / scale : 0.0f;
        const float rest = float(card->height()) / scale - videoNow;
        const float room = float(m_room->height()) / scale - RoomBelowCard;
        // At scale 1 with 300 for the rest of the card: a room of 600 leaves 588 - 300 - 266 = 22
        // for the top and the video stays whole. A room of 500 gives -78, so the top stops at 12
        // and the video gets 488 - 300 - 12 = 176. A room of 400 would leave it 76, so it stops at
        // 120 and the card is higher than the room.
        const float top = std::clamp(room - rest - (showsVideo ? VideoHeight : 0.0f), LeastCardTop, CardTop);
        // Setting the margin causes layout events that lead back here. Ignoring changes under one
        // unit lets the passes settle instead of chasing rounding differences.
        if (std::abs(top - m_top) >= 1.0f) {
            m_top = top;
            SetMargin(card, m_zoom, 0, m_top, 0, 0);
        }
        if (!showsVideo)
            return;
        // Uses m_top, the margin really applied, which may differ from top by less than one unit.
        const float wanted = std::clamp(room - rest - m_top, LeastVideoHeight, VideoHeight);
        if (std::abs(wanted - m_height) < 1.0f)
            return;
        m_height = wanted;
        setVideoHeight(m_layer, m_zoom, m_height);
    }

    QPointer<QWidget> m_layer;
    QPointer<QWidget> m_room;
    ZoomMetrics &m_zoom;
    // Both start at the values the card is built with, 266 and 80. They must agree with those,
    // because a wanted value equal to the remembered one is taken as already applied.
    float m_height = VideoHeight;
    float m_top = CardTop;
    bool m_pending = false;
};

// The caption is either fixed, in label, or follows the property named by labelProperty; callers
// leave the other one empty. The view model is captured by reference and must outlive the button.
ContentButton *controlButton(MainViewModel &vm, ZoomMetrics &zoom, const char *name, float width, float left,
                             const QString &background, const QString &label, const QString &labelProperty,
                             const QString &visibleProperty, bool inverse, const QString &command)
{
    auto *button = new ContentButton(zoom);
    button->setObjectName(QString::fromLatin1(name));
    SetSize(button, zoom, Length::Px(width), Length::Px(40));
    SetMargin(button, zoom, left, 0, 0, 0);
    button->SetBackground(background);
    button->SetForeground(QStringLiteral("#FFFFFF"));
    button->SetBorderFill(QStringLiteral("Transparent"));
    button->SetCornerRadius(QStringLiteral("8"));
    button->SetFontSize(13);
    button->setText(label);
    if (!labelProperty.isEmpty())
        BindValue(button, &vm, labelProperty, [button](const QVariant &v) {
            button->setText(v.toString());
            button->update();
        });
    BindVisibility(button, &vm, visibleProperty, inverse);
    QObject::connect(button, &QAbstractButton::clicked, button, [&vm, command] {
        // The command is looked up at the time of the click; a name the view model doesn't know
        // makes the click do nothing.
        if (auto *c = vm.Command(command))
            c->Execute();
    });
    return button;
}

} // namespace

// To be called once for a layer, since each call attaches another RoomFit. Without a layer or a
// room nothing is attached. The new object isn't leaked: the layer owns it.
void CallOverlay::FitToRoom(QWidget *layer, QWidget *room, ZoomMetrics &zoom)
{
    if (layer && room)
        new RoomFit(layer, room, zoom);
}

// Describes the card without making widgets. The top margin of 80 is the same number as CardTop,
// from which RoomFit starts, so the two must change together.
OverlayShape CallOverlay::Shape(QWidget *content)
{
    return OverlayShape{
        .Id = OverlayId::Call,
        .VisibleProperty = QStringLiteral("IsCallOverlayOpen"),
        .ZIndex = 80,
        .Backdrop = BackdropShape{.Color = QStringLiteral("#99000000"), .ClickCloses = false},
        .Card = DialogCard(CardShape{.WidthBinding = QStringLiteral("CallOverlayCardWidth"), .MarginTop = 80.0f},
                           CardColours::Theme, QStringLiteral("24,20,24,20")),
        .Title =
            TitleShape{
                .FontSize = 22,
                .Bold = true,
                // The card takes the theme's fill: its title and subtitle take the theme's text
                // colours, or the dark card would carry dark text.
                .ThemeForeground = true,
                .SubtitleBinding = QStringLiteral("CallOverlaySubtitle"),
                .SubtitleMarginBottom = 0.0f,
                .SubtitleTextAlignment = TextAlignment::Center,
                .SubtitleThemeForeground = true,
                .TextBinding = QStringLiteral("CallOverlayTitleShown"),
                .TextAlignment = TextAlignment::Center,
                .Wraps = true,
            },
        .Content = content,
    };
}

// The property name serves three times: for the object name, for the emoji shown and for the emoji
// sent.
ContentButton *CallOverlay::BuildCallReactionButton(const QString &property, MainViewModel &viewModel,
                                                    ZoomMetrics &zoom)
{
    auto *button = new ContentButton(zoom);
    button->setObjectName(QStringLiteral("reaction:") + property);
    SetSize(button, zoom, Length::Px(48), Length::Px(40));
    SetMargin(button, zoom, 8, 0, 0, 0);
    button->SetBackground(QStringLiteral("#37474F"));
    button->SetForeground(QStringLiteral("#FFFFFF"));
    button->SetBorderFill(QStringLiteral("Transparent"));
    button->SetCornerRadius(QStringLiteral("8"));
    button->SetFontSize(16);
    BindValue(button, &viewModel, property, [button](const QVariant &v) {
        button->setText(v.toString());
        button->update();
    });
    BindVisibility(button, &viewModel, QStringLiteral("CanSendCallReaction"));
    QObject::connect(button, &QAbstractButton::clicked, button, [&viewModel, property] {
        if (auto *c = viewModel.Command(QStringLiteral("SendCallReactionCommand")))
            c->Execute(viewModel.GetValue(property));
    });
    return button;
}

QWidget *CallOverlay::BuildCallOverlay(MainViewModel &viewModel, ZoomMetrics &zoom)
{
    MainViewModel &vm = viewModel;
    // Held by a unique_ptr until the finished layer has taken it over, so an exception on the way
    // doesn't leak the widgets already made. It is released after OverlayShell::Build.
    std::unique_ptr<QWidget> body(StackPanel(Qt::Vertical));
    body->setObjectName(QStringLiteral("callBody"));
    SetWidth(body.get(), zoom, Length::Percent(100));

    // The video: the remote picture fills the dark frame, the own preview sits in its corner.
    QWidget *video = LayerPanel();
    // This name and those of the frame and the two pictures below are looked up by RoomFit and
    // setVideoHeight; a rename here alone would stop the fitting without an error.
    video->setObjectName(QStringLiteral("callVideo"));
    // The 266 here, on the frame and on the remote picture equals VideoHeight, which RoomFit
    // assumes to be in force before its first change.
    SetSize(video, zoom, Length::Percent(100), Length::Px(266));
    SetMargin(video, zoom, 0, 16, 0, 0);
    BindVisibility(video, &vm, QStringLiteral("ShowCallVideo"));
    auto *frame = new BorderBox(zoom);
    frame->setObjectName(QStringLiteral("callVideoFrame"));
    SetSize(frame, zoom, Length::Percent(100), Length::Px(266));
    frame->SetBackground(QStringLiteral("#111111"));
    frame->SetCornerRadius(QStringLiteral("8"));
    auto *remote = new ImageBox;
    remote->setObjectName(QStringLiteral("remoteVideo"));
    SetSize(remote, zoom, Length::Percent(100), Length::Px(266));
    BindValue(remote, &vm, QStringLiteral("RemoteCallVideo"),
              [remote](const QVariant &v) { remote->SetSource(v.value<QImage>()); });
    BindVisibility(remote, &vm, QStringLiteral("HasRemoteCallVideo"));
    frame->SetChild(remote);
    OverlayShell::AddContent(video, frame);
    auto *local = new ImageBox;
    local->setObjectName(QStringLiteral("localVideo"));
    SetSize(local, zoom, Length::Px(128), Length::Px(72));
    // The top margin puts the preview 8 above the video's lower edge: 266 - 72 - 8 = 186.
    SetMargin(local, zoom, 0, 186, 8, 0);
    Place(local, zoom, [](Placement &p) {
        p.Horizontal = Align::End;
        p.Vertical = Align::Start;
    });
    BindValue(local, &vm, QStringLiteral("LocalCallVideo"),
              [local](const QVariant &v) { local->SetSource(v.value<QImage>()); });
    BindVisibility(local, &vm, QStringLiteral("HasLocalCallVideo"));
    OverlayShell::AddContent(video, local);
    OverlayShell::AddContent(body.get(), video);

    // The controls, in the order the call's state shows them; collapsed ones take no room.
    // As many to a line as the card holds, each line centred: every control stays inside the card.
    QWidget *row = WrapPanel(zoom, 40, 8, true);
    // RoomFit starts from this name when it looks for the card.
    row->setObjectName(QStringLiteral("callButtons"));
    SetMargin(row, zoom, 0, 24, 0, 0);
    const auto add = [&](QWidget *button) { OverlayShell::AddContent(row, button); };
    // The first control has no left margin and the later ones bring their own gap, so an incoming
    // call's pair takes 110 + 12 + 140 = 262. Both depend on IsIncomingCall and therefore come and
    // go together.
    add(controlButton(vm, zoom, "decline", 110, 0, QStringLiteral("#E53935"), {}, QStringLiteral("DeclineCallLabel"),
                      QStringLiteral("IsIncomingCall"), false, QStringLiteral("DeclineIncomingCallCommand")));
    add(controlButton(vm, zoom, "accept", 140, 12, QStringLiteral("#2E7D32"), {}, QStringLiteral("AcceptCallLabel"),
                      QStringLiteral("IsIncomingCall"), false, QStringLiteral("AcceptIncomingCallCommand")));
    add(controlButton(vm, zoom, "mute", 110, 12, QStringLiteral("#455A64"), {}, QStringLiteral("CallMuteLabel"),
                      QStringLiteral("CanMuteCall"), false, QStringLiteral("ToggleCallMuteCommand")));
    add(controlButton(vm, zoom, "camera", 110, 12, QStringLiteral("#455A64"), {}, QStringLiteral("CallCameraLabel"),
                      QStringLiteral("CanToggleCallCamera"), false, QStringLiteral("ToggleCallCameraCommand")));
    add(controlButton(vm, zoom, "screen", 110, 12, QStringLiteral("#455A64"), {},
                      QStringLiteral("CallScreenShareLabel"), QStringLiteral("CanShareCallScreen"), false,
                      QStringLiteral("ToggleCallScreenShareCommand")));
    add(controlButton(vm, zoom, "hand", 110, 12, QStringLiteral("#455A64"), {}, QStringLiteral("CallHandLabel"),
                      QStringLiteral("CanRaiseCallHand"), false, QStringLiteral("ToggleCallHandCommand")));
    for (const char *reaction : {"PreferredReaction0", "PreferredReaction1", "PreferredReaction2"})
        add(BuildCallReactionButton(QString::fromLatin1(reaction), vm, zoom));
    add(controlButton(vm, zoom, "approve", 110, 12, QStringLiteral("#2E7D32"), {},
                      QStringLiteral("CallLinkPendingJoinerLabel"), QStringLiteral("CanApproveCallLinkJoiner"), false,
                      QStringLiteral("ApproveCallLinkJoinerCommand")));
    // Denying shares its condition with approving, so the two appear as a pair; the caption here
    // is fixed, while the approving button's follows the view model.
    add(controlButton(vm, zoom, "deny", 90, 12, QStringLiteral("#C62828"), QStringLiteral("拒绝"), {},
                      QStringLiteral("CanApproveCallLinkJoiner"), false, QStringLiteral("DenyCallLinkJoinerCommand")));
    add(controlButton(vm, zoom, "remove", 110, 12, QStringLiteral("#6A1B9A"), {},
                      QStringLiteral("CallLinkActivePeerLabel"), QStringLiteral("CanRemoveCallLinkParticipant"), false,
                      QStringLiteral("RemoveCallLinkParticipantCommand")));
    add(controlButton(vm, zoom, "block", 90, 12, QStringLiteral("#4A148C"), QStringLiteral("拉黑"), {},
                      QStringLiteral("CanRemoveCallLinkParticipant"), false,
                      QStringLiteral("BlockCallLinkParticipantCommand")));
    add(controlButton(vm, zoom, "remoteMute", 110, 12, QStringLiteral("#1565C0"), {},
                      QStringLiteral("CallRemoteMuteLabel"), QStringLiteral("CanRemoteMuteCall"), false,
                      QStringLiteral("RemoteMuteCallParticipantCommand")));
    add(controlButton(vm, zoom, "hangup", 120, 12, QStringLiteral("#E53935"), QStringLiteral("挂断"), {},
                      QStringLiteral("ShowCallHangup"), false, QStringLiteral("HangupCallCommand")));
    add(controlButton(vm, zoom, "closeNotice", 110, 12, QStringLiteral("#455A64"), QStringLiteral("关闭"), {},
                      QStringLiteral("HasCallEndNotice"), false, QStringLiteral("DismissCallEndNoticeCommand")));
    OverlayShell::AddContent(body.get(), row);

    const OverlayShape shape = Shape(body.get());
    // The lambda refers to the view model itself, not to the local name vm, so it stays valid
    // after this function returns for as long as the view model lives.
    QWidget *layer = OverlayShell::Build(
        &shape, [&vm] { vm.CloseOverlay(OverlayId::Call); }, &vm, zoom);
    layer->setObjectName(QStringLiteral("callOverlay"));
    body.release();
    return layer;
}

} // namespace Quelvan::Controls::Calls
