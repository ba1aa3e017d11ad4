// The safety number card over the chat thread: the peer's username, the hint of the verification
// state, the QR code and the digits the view model prepared, and copy, mark-as-verified and close.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/LeftPress.h"
#include "client/ui/overlays/OverlayShell.h"

#include <QResizeEvent>

#include <memory>

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;

namespace {

// Text that wraps at its spaces within the width it is given: the digits are far wider than the card.
class WrappingText : public O::TextBlock {
public:
    WrappingText(Rendering::ZoomMetrics &zoom, float fontSize) : O::TextBlock(zoom, QString(), fontSize)
    {
        setWordWrap(true);
    }
    // Keeps the text's own width but answers with the height it needs when wrapped at the present
    // width. If its own hint is 300 x 40 and the text is 60 high at a width of 200, the hint is
    // 300 x 60.
    QSize sizeHint() const override
    {
        const QSize own = O::TextBlock::sizeHint();
        return width() > 0 ? QSize(own.width(), heightForWidth(width())) : own;
    }

protected:
    // A new width changes the wrapped height, so the layout is asked to read the hint again. A
    // change of height alone must not ask, or each layout pass could set off the next.
    void resizeEvent(QResizeEvent *event) override
    {
        O::TextBlock::resizeEvent(event);
        if (event->size().width() != event->oldSize().width())
            updateGeometry();
    }
};

// Gives the text back so that a new block can be styled and kept in one statement; bottom is the
// gap to the next element.
O::TextBlock *line(Rendering::ZoomMetrics &zoom, O::TextBlock *text, const QString &foreground, float bottom)
{
    text->SetForeground(foreground);
    O::SetMargin(text, zoom, 0, 0, 0, bottom);
    return text;
}

} // namespace

QWidget *RovoziAppView::BuildSafetyNumberOverlay()
{
    auto *vm = _viewModel.data();
    // The bindings take the plain pointer, while the press handler keeps this tracked one, which
    // turns null if the view model is destroyed first.
    QPointer<ViewModels::MainViewModel> model(vm);
    std::unique_ptr<QWidget> content(O::StackPanel(Qt::Vertical));
    content->setObjectName(QStringLiteral("SafetyNumberContent"));
    O::SetWidth(content.get(), _zoom, Length::Percent(100));

    auto *username = line(_zoom, new O::TextBlock(_zoom, QString(), 13), QStringLiteral("#3A76F0"), 8);
    username->setObjectName(QStringLiteral("SafetyNumberUsername"));
    username->SetBold(true);
    username->BindText(vm, QStringLiteral("SafetyNumberPeerUsername"));
    // The line is shown only while there is a username, so no empty text is left to be pressed.
    O::BindVisibility(username, vm, QStringLiteral("HasSafetyNumberPeerUsername"));
    new O::LeftPress(username, [model] { return model && model->TryCopySafetyNumberPeerUsername(); });
    O::OverlayShell::AddContent(content.get(), username);

    auto *hint = line(_zoom, new O::TextBlock(_zoom, QString(), 13), QStringLiteral("#5E5E5E"), 12);
    hint->setObjectName(QStringLiteral("SafetyNumberHint"));
    hint->BindText(vm, QStringLiteral("SafetyNumberHint"));
    O::OverlayShell::AddContent(content.get(), hint);

    auto *qr = new O::ImageBox;
    qr->setObjectName(QStringLiteral("SafetyNumberQr"));
    // Equal sides keep the code square, and the Start alignment holds it at the left instead of
    // stretching it.
    O::Place(qr, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(160);
        p.Height = Length::Px(160);
        p.Margin = QMarginsF(0, 0, 0, 8);
        p.Horizontal = O::Align::Start;
    });
    // A value that holds no image converts to a null QImage; whether the box is shown is decided
    // by the separate property below.
    O::BindValue(qr, vm, QStringLiteral("SafetyNumberQrImage"),
                 [qr](const QVariant &v) { qr->SetSource(v.value<QImage>()); });
    O::BindVisibility(qr, vm, QStringLiteral("HasSafetyNumberQr"));
    O::OverlayShell::AddContent(content.get(), qr);

    auto *caption = line(_zoom, new O::TextBlock(_zoom, QStringLiteral("对方可用手机扫描二维码核对。"), 12),
                         QStringLiteral("#5E5E5E"), 8);
    caption->setObjectName(QStringLiteral("SafetyNumberQrCaption"));
    // Bound to the same property as the picture, so the sentence about scanning never stands
    // without a code.
    O::BindVisibility(caption, vm, QStringLiteral("HasSafetyNumberQr"));
    O::OverlayShell::AddContent(content.get(), caption);

    auto *number = new WrappingText(_zoom, 16);
    number->setObjectName(QStringLiteral("SafetyNumberDigits"));
    number->SetForeground(QStringLiteral("#1B1B1B"));
    // The literal colour serves until the binding supplies the theme's: this card changes with the
    // theme, and dark digits would be lost on a dark ground.
    number->BindForeground(vm, QStringLiteral("ThemeText"));
    // The full width is what the digits wrap at; WrappingText derives its height from it.
    O::SetWidth(number, _zoom, Length::Percent(100));
    number->BindText(vm, QStringLiteral("SafetyNumberText"));
    O::OverlayShell::AddContent(content.get(), number);

    QWidget *buttons = O::StackPanel(Qt::Horizontal);
    buttons->setObjectName(QStringLiteral("SafetyNumberButtons"));
    O::SetMargin(buttons, _zoom, 0, 16, 0, 0);
    struct Button {
        const char *name;
        QString text;
        float width;
        float right;
        QString background;
        QString foreground;
        QString command;
        // Empty means shown at all times; only the button that marks the number as verified names
        // a property.
        QString shownBy;
    };
    // The widths and gaps, 88 + 8 + 120 + 8 + 88, make 312 before zoom and have to fit within the
    // card's 360 less its padding. The last button has no gap on its right.
    const Button rows[] = {
        {"SafetyNumberCopy", QStringLiteral("复制"), 88, 8, QStringLiteral("#E7E7E7"), QStringLiteral("#1B1B1B"),
         QStringLiteral("CopySafetyNumberCommand"), {}},
        {"SafetyNumberMark", QStringLiteral("标记为已核对"), 120, 8, QStringLiteral("#E7E7E7"),
         QStringLiteral("#1B1B1B"), QStringLiteral("MarkIdentityVerifiedCommand"),
         QStringLiteral("CanMarkIdentityVerified")},
        {"SafetyNumberClose", QStringLiteral("关闭"), 88, 0, QStringLiteral("#3A76F0"), QStringLiteral("#FFFFFF"),
         QStringLiteral("CloseSafetyNumberCommand"), {}},
    };
    for (const Button &b : rows) {
        // The radius of 18 is half the height of 36, which rounds the ends fully.
        auto *button = O::TextButton(b.text,
                                     O::ButtonLook{.Width = b.width,
                                                   .Height = 36,
                                                   .Background = b.background,
                                                   .Foreground = b.foreground,
                                                   .BorderFill = QStringLiteral("Transparent"),
                                                   .CornerRadius = QStringLiteral("18")},
                                     _zoom);
        button->setObjectName(QString::fromLatin1(b.name));
        O::SetMargin(button, _zoom, 0, 0, b.right, 0);
        O::RunOnClick(button, CommandAction(b.command));
        if (!b.shownBy.isEmpty())
            O::BindVisibility(button, vm, b.shownBy);
        O::OverlayShell::AddContent(buttons, button);
    }
    O::OverlayShell::AddContent(content.get(), buttons);

    // Unlike the group card this one takes the theme's colours, so texts with a literal colour
    // must be readable on both a light and a dark ground.
    const O::OverlayShape shape{
        .Id = OverlayId::SafetyNumber,
        .VisibleProperty = QStringLiteral("IsSafetyNumberOpen"),
        .ZIndex = 52,
        .Backdrop = O::BackdropShape{.Color = QStringLiteral("#66000000"), .ClickCloses = true},
        .Card = O::DialogCard(O::CardShape{.Width = Length::Px(360), .MarginTop = 80.0f}, O::CardColours::Theme),
        .Title =
            O::TitleShape{
                .Text = QStringLiteral("安全码"),
                // The theme's text colour: the literal dark one vanishes on the dark card.
                .ThemeForeground = true,
            },
        .Content = content.get(),
    };
    QWidget *layer = O::OverlayShell::Build(
        &shape,
        O::CloseOverlayAction(*vm, OverlayId::SafetyNumber), vm, _zoom);
    // The layer holds the content from here on; letting go any later would delete it on return.
    content.release();
    layer->setObjectName(QStringLiteral("SafetyNumberOverlay"));
    return layer;
}

} // namespace Quelvan::Controls
