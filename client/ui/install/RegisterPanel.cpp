// The register panel and its phone-number step: the phone field with the country button and list,
// "Send SMS", "Call", the panel's status line and the way back to linking.

#include "client/ui/install/CountryDialListItem.h"
#include "client/ui/install/InstallElements.h"
#include "client/ui/install/InstallScreen.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/rendering/ZoomMetrics.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <vector>

namespace Quelvan::Controls::Install {

using namespace Overlays;
using namespace Elements;

namespace {

// A triangle pointing down through (0, 1), (18, 1) and (9, 15), filled and outlined.
class Chevron : public QWidget {
public:
    // Keeps a reference to the zoom, not a copy, so the zoom object must outlive the widget.
    explicit Chevron(ZoomMetrics &zoom) : m_zoom(zoom) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The scale is read on each paint, so a repaint after a zoom change draws the right size
        // without stored geometry. At a scale of 1.5 the corners are (0, 1.5), (27, 1.5) and
        // (13.5, 22.5). The pen stays 1 wide at any scale.
        const float s = m_zoom.Scale();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour(0x4B, 0x55, 0x63);
        painter.setPen(QPen(colour, 1));
        painter.setBrush(colour);
        const QPointF points[] = {{0, 1 * s}, {18 * s, 1 * s}, {9 * s, 15 * s}};
        painter.drawPolygon(points, 3);
    }

private:
    ZoomMetrics &m_zoom;
};

// The list of countries: one row each, the view model's selection shown and set by a click.
QWidget *CountryList(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *frame = new BorderBox(zoom);
    frame->setObjectName(QStringLiteral("countryList"));
    frame->SetBackground(QStringLiteral("#FFFFFF"));
    frame->SetBorderFill(QStringLiteral("#D1D5DB"));
    frame->SetBorderStroke(QStringLiteral("1"));
    frame->SetCornerRadius(QStringLiteral("4"));
    // Keeps the square scroll area from painting over the frame's rounded corners.
    frame->SetClipToBounds(true);
    SetSize(frame, zoom, Length::Px(320), Length::Px(220));
    SetMargin(frame, zoom, 0, 4, 0, 0);
    SetZIndex(frame, zoom, 20);
    // The list does not hide itself after a click. It goes away only when the view model clears
    // this flag or the phone field around it is hidden.
    VisibleWhen(frame, vm, QStringLiteral("IsCountryPickerOpen"));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("countryScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The second selector reaches through the viewport to the rows' container, so the area behind
    // the rows is white as well as the scroll area itself.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: #FFFFFF; }"));
    SetSize(scroll, zoom, Length::Percent(100), Length::Percent(100));

    QWidget *rows = StackPanel(Qt::Vertical);
    rows->setObjectName(QStringLiteral("countryRows"));
    // The row pointers sit behind a shared pointer because showSelection is copied into the
    // connection below and both copies must see the same list. The vector does not own the rows;
    // they belong to the scroll area's widget tree.
    auto items = std::make_shared<std::vector<CountryDialListItem *>>();
    // The countries are read once, while the list is built; a later change to them adds or removes
    // no rows.
    for (const Core::Util::CountryDialOption &option : vm.Countries()) {
        auto *row = new CountryDialListItem(option, zoom);
        // The option is captured by value, because the loop's reference is gone by the time a row
        // is clicked. The click only writes the selection to the view model; this function moves
        // the highlight when the change is reported back.
        QObject::connect(row, &CountryDialListItem::Picked, &vm, [&vm, option] { vm.setSelectedCountry(option); });
        Add(rows, row);
        items->push_back(row);
    }
    scroll->setWidget(rows);
    frame->SetChild(scroll);

    // Goes over all rows instead of remembering the previous one, so the old highlight is cleared
    // in the same pass that sets the new one. With no selection each row is switched off and the
    // scroll position stays. Options that compare equal would all be highlighted.
    const auto showSelection = [&vm, items, scroll] {
        const auto selected = vm.SelectedCountry();
        for (CountryDialListItem *row : *items) {
            const bool on = selected && row->Option() == *selected;
            row->SetSelected(on);
            if (on)
                scroll->ensureWidgetVisible(row, 0, 0);
        }
    };
    // The signal reports only later changes, so a selection that already exists has to be shown
    // here.
    showSelection();
    // The frame is the connection's context object: when it is destroyed the connection goes too,
    // and the row pointers held by the lambda are not used after their rows are gone.
    QObject::connect(&vm, &Corvanti::ObservableObject::PropertyChanged, frame, [showSelection](const QString &name) {
        if (name == QLatin1String("SelectedCountry"))
            showSelection();
    });
    return frame;
}

} // namespace

QWidget *InstallScreen::BuildCountryChevron(ZoomMetrics &zoom)
{
    auto *chevron = new Chevron(zoom);
    chevron->setObjectName(QStringLiteral("countryChevron"));
    // Mouse events pass through to what lies beneath, so a click on the triangle still reaches the
    // country button.
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The box of 18 by 16 has to hold the triangle, whose lowest point is at 15. The numbers in
    // paintEvent do not follow this size, so change both together.
    SetSize(chevron, zoom, Length::Px(18), Length::Px(16));
    return chevron;
}

// The frame is 320 by 44 and its parts are laid over each other at fixed offsets: country button
// from 2 to 98, divider at 100, number box from 108 to 316. Widening one part means moving the
// ones to its right. The country list is stacked under the frame in the same field, so hiding the
// field hides the list too.
QWidget *InstallScreen::BuildPhoneNumberField(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *field = StackPanel(Qt::Vertical);
    field->setObjectName(QStringLiteral("phoneField"));
    SetWidth(field, zoom, Length::Px(320));

    auto *frame = new BorderBox(zoom);
    frame->setObjectName(QStringLiteral("phoneFrame"));
    frame->SetBackground(QStringLiteral("#FFFFFF"));
    frame->SetBorderFill(QStringLiteral("#3B45FD"));
    frame->SetBorderStroke(QStringLiteral("1.5"));
    frame->SetCornerRadius(QStringLiteral("4"));
    SetSize(frame, zoom, Length::Px(320), Length::Px(44));
    QWidget *inside = LayerPanel();
    SetSize(inside, zoom, Length::Px(320), Length::Px(44));

    auto *country = new ContentButton(zoom);
    country->setObjectName(QStringLiteral("countryButton"));
    country->SetBorderStroke(QStringLiteral("0"));
    country->setCursor(Qt::PointingHandCursor);
    QWidget *face = LayerPanel();
    SetSize(face, zoom, Length::Px(96), Length::Px(40));
    TextBlock *dial = Text(zoom, QString(), 14, QStringLiteral("#1B1B1B"));
    dial->setObjectName(QStringLiteral("dialCode"));
    dial->BindText(&vm, QStringLiteral("RegisterCountryCode"));
    Add(face, dial);
    PlaceAt(dial, zoom, 12, 10);
    QWidget *chevron = BuildCountryChevron(zoom);
    Add(face, chevron);
    // Centres the triangle in the face's height of 40, (40 - 16) / 2 = 12, and leaves 96 - 70 - 18
    // = 8 pixels to its right.
    PlaceAt(chevron, zoom, 70, 12);
    country->SetContent(face);
    Runs(country, vm, QStringLiteral("ToggleCountryPickerCommand"));
    // The country and the number are both locked while a registration request is running, so the
    // number cannot change under it.
    EnabledWhen(country, vm, QStringLiteral("IsRegisterBusy"), true);
    Add(inside, country);
    PlaceAt(country, zoom, 2, 2, 96, 40);

    auto *divider = new BorderBox(zoom);
    divider->setObjectName(QStringLiteral("phoneDivider"));
    divider->SetBackground(QStringLiteral("#D1D5DB"));
    Add(inside, divider);
    PlaceAt(divider, zoom, 100, 11, 1, 22);

    TextBlock *placeholder = Text(zoom, QStringLiteral("Phone Number"), 14, QStringLiteral("#9CA3AF"));
    placeholder->setObjectName(QStringLiteral("phonePlaceholder"));
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Has to come before the binding below: setVisible(true) on a widget that has no parent opens
    // it as a window of its own.
    Add(inside, placeholder);
    PlaceAt(placeholder, zoom, 114, 13);
    // Bound once it has its parent: shown only inside the field, while the number is empty.
    BindValue(placeholder, &vm, QStringLiteral("RegisterNationalNumber"),
              [placeholder](const QVariant &v) { placeholder->setVisible(v.toString().isEmpty()); });

    auto *number = new TextBox(zoom);
    number->setObjectName(QStringLiteral("numberBox"));
    // The box is added after the placeholder and covers it, so it needs a transparent background
    // for the placeholder to show through.
    number->SetBackground(QStringLiteral("Transparent"));
    number->SetPadding(QStringLiteral("4,12,4,12"));
    number->SetFontSize(14);
    number->setMaxLength(15);
    // The placeholder is bound to the same property, so typing hides it by way of the view model
    // and not through a direct link between the two widgets.
    BindTyped(number, "text", vm, QStringLiteral("RegisterNationalNumber"));
    EnabledWhen(number, vm, QStringLiteral("IsRegisterBusy"), true);
    Add(inside, number);
    PlaceAt(number, zoom, 108, 0, 208, 44);

    frame->SetChild(inside);
    Add(field, frame);
    Add(field, CountryList(vm, zoom));
    return field;
}

QWidget *InstallScreen::BuildSendSmsButton(MainViewModel &vm, ZoomMetrics &zoom)
{
    ContentButton *send = FlatButton(zoom, QStringLiteral("Send SMS"), 320, 44, QStringLiteral("#C5C8CE"),
                                     QStringLiteral("#FFFFFF"), QStringLiteral("4"));
    send->setObjectName(QStringLiteral("sendSms"));
    // One flag drives both colour and enabled state, so the two cannot disagree: true gives the
    // blue fill and a clickable button, false the grey fill it was also built with.
    BindValue(send, &vm, QStringLiteral("CanSendRegistrationCode"), [send](const QVariant &v) {
        send->SetBackground(v.toBool() ? QStringLiteral("#3B45FD") : QStringLiteral("#C5C8CE"));
        send->setEnabled(v.toBool());
    });
    Runs(send, vm, QStringLiteral("SendSmsRegistrationCommand"));
    return send;
}

// The column is 360 wide and its parts are centred by hand through their left offsets: 20 for a
// width of 320, 150 for "Call" at 60, 80 for the back button at 200. A part with a new width needs
// a new offset, (360 - width) / 2. The second offset is the gap to the part above, not a position
// in the panel.
QWidget *InstallScreen::BuildRegisterPanel(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *panel = new BorderBox(zoom);
    panel->setObjectName(QStringLiteral("registerPanel"));
    panel->SetBackground(QStringLiteral("#F6F6F6"));
    SetSize(panel, zoom, Length::Percent(100), Length::Percent(100));
    VisibleWhen(panel, vm, QStringLiteral("IsShowingRegisterMode"));

    QWidget *column = StackPanel(Qt::Vertical);
    column->setObjectName(QStringLiteral("registerColumn"));
    SetWidth(column, zoom, Length::Px(360));

    auto *logo = new Rendering::RovoziHeroLogo;
    logo->setObjectName(QStringLiteral("registerLogo"));
    Add(column, logo);
    PlaceAt(logo, zoom, 120, 64);

    TextBlock *heading =
        Text(zoom, QStringLiteral("Create your Rovozi Account"), 22, QStringLiteral("#1B1B1B"), 360, true);
    heading->SetBold(true);
    SetMargin(heading, zoom, 0, 28, 0, 0);
    Add(column, heading);

    QWidget *phone = BuildPhoneNumberField(vm, zoom);
    // Phone field, "Send SMS" and "Call" stand directly in the column, so each needs this binding
    // itself. A new control for the number step needs it too, or it stays visible in the later
    // steps.
    VisibleWhen(phone, vm, QStringLiteral("IsShowingRegisterIdentityFields"));
    Add(column, phone);
    PlaceAt(phone, zoom, 20, 28);

    QWidget *send = BuildSendSmsButton(vm, zoom);
    VisibleWhen(send, vm, QStringLiteral("IsShowingRegisterIdentityFields"));
    Add(column, send);
    PlaceAt(send, zoom, 20, 18);

    ContentButton *call =
        FlatButton(zoom, QStringLiteral("Call"), 60, 28, QStringLiteral("Transparent"), QStringLiteral("#AEB3FF"), {});
    call->setObjectName(QStringLiteral("call"));
    // Shares its condition with "Send SMS", so both ways of requesting a code open and close
    // together.
    EnabledWhen(call, vm, QStringLiteral("CanSendRegistrationCode"));
    VisibleWhen(call, vm, QStringLiteral("IsShowingRegisterIdentityFields"));
    Runs(call, vm, QStringLiteral("CallRegistrationCommand"));
    Add(column, call);
    PlaceAt(call, zoom, 150, 10);

    // Both parts bring their own visibility flag and their own offsets, so they are added here
    // without either.
    Add(column, BuildRegisterFollowUpSteps(vm, zoom));
    Add(column, BuildRegistrationLockPanel(vm, zoom));

    TextBlock *status = Text(zoom, QString(), 12, QStringLiteral("#6B7280"), 360, true);
    status->setObjectName(QStringLiteral("registerStatus"));
    status->BindText(&vm, QStringLiteral("StatusText"));
    // The trailing true inverts the flag. The lock panel shows the same StatusText itself, so
    // without this the message would appear twice in the lock step.
    VisibleWhen(status, vm, QStringLiteral("IsShowingRegisterLockStep"), true);
    SetMargin(status, zoom, 0, 16, 0, 0);
    Add(column, status);

    ContentButton *back = FlatButton(zoom, QStringLiteral("Link an existing device"), 200, 28,
                                     QStringLiteral("Transparent"), QStringLiteral("#3B45FD"), {});
    back->setObjectName(QStringLiteral("linkExisting"));
    // No visibility or busy flag is bound to this button, so the way back to linking is also
    // offered in the later steps.
    Runs(back, vm, QStringLiteral("SwitchToLinkModeCommand"));
    Add(column, back);
    PlaceAt(back, zoom, 80, 8);

    // The column is centred across the panel and stacks from the panel's top.
    Place(column, zoom, [](Placement &p) {
        p.Horizontal = Align::Center;
        p.Vertical = Align::Stretch;
    });
    panel->SetChild(column);
    return panel;
}

} // namespace Quelvan::Controls::Install
