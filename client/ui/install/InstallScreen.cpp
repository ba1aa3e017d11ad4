// The install screen and its link panel: the mode switch, the QR column with its loading and
// linking layers, and the instructions with the server line, the device name and the status.

#include "client/ui/install/InstallScreen.h"

#include "client/ui/install/InstallElements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "common/viewmodel/Binding.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace Quelvan::Controls::Install {

using namespace Overlays;
using namespace Elements;

namespace {

// The bar is returned without a parent, so each caller must add it to a layer or stack.
QProgressBar *Spinner(ZoomMetrics &zoom, float width, float height)
{
    auto *bar = new QProgressBar;
    bar->setRange(0, 0); // indeterminate
    bar->setTextVisible(false);
    SetSize(bar, zoom, Length::Px(width), Length::Px(height));
    return bar;
}

// The card's widest inside (760 less its padding) less the QR column with its margins and the
// column's own right margin: the instructions take what is left.
constexpr float InstructionsWidth = 760 - 2 * 22 - (8 + 256 + 38) - 8;
// Room the card keeps on its left for the logo in the top left corner (32 in, 112 wide) and a gap.
constexpr float LogoClearance = 32 + 112 + 8;

} // namespace

QString InstallScreen::ServerLineText(const QString &profileDisplay)
{
    // The whole name is compared with only letter case ignored: "Staging" gives the staging line,
    // while "staging-2" or a name with a trailing space falls through to the self-hosted line.
    if (profileDisplay.compare(QLatin1String("official"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("OFFICIAL ROVOZI SERVER");
    if (profileDisplay.compare(QLatin1String("staging"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("STAGING ROVOZI SERVER");
    return QStringLiteral("SELF-HOSTED / CONFIGURABLE SERVER");
}

// Both panels are built at once and stay in the tree, each filling the screen. Changing the mode
// builds nothing; it only flips the two visibility bindings, so widget pointers and bindings stay
// good across a switch.
QWidget *InstallScreen::BuildInstallScreen(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *screen = LayerPanel();
    screen->setObjectName(QStringLiteral("installScreen"));
    SetSize(screen, zoom, Length::Percent(100), Length::Percent(100));
    Add(screen, BuildLinkInstallPanel(vm, zoom));
    Add(screen, BuildRegisterPanel(vm, zoom));
    return screen;
}

QWidget *InstallScreen::BuildLinkInstallPanel(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *panel = LayerPanel();
    panel->setObjectName(QStringLiteral("linkPanel"));
    SetSize(panel, zoom, Length::Percent(100), Length::Percent(100));
    // The register panel is bound to a different property, IsShowingRegisterMode. Nothing here
    // couples the two, so the view model must keep them from being true together.
    VisibleWhen(panel, vm, QStringLiteral("IsShowingLinkMode"));

    auto *card = new BorderBox(zoom);
    card->setObjectName(QStringLiteral("linkCard"));
    card->SetBackground(QStringLiteral("#FFFFFF"));
    card->SetBorderFill(QStringLiteral("#E5E7EB"));
    card->SetBorderStroke(QStringLiteral("1"));
    card->SetCornerRadius(QStringLiteral("8"));
    card->SetPadding(QStringLiteral("22"));
    // The 760 here and the padding of 22 above are repeated as plain numbers in InstructionsWidth.
    // Change them together, or the instructions no longer fit beside the QR column.
    zoom.MaximumWidth(card, 760);
    Place(card, zoom, [](Placement &p) {
        p.Horizontal = Align::Center;
        p.Vertical = Align::Center;
        // Centred beside the logo: in a narrow room the logo lay over the card's mode buttons.
        p.Margin = QMarginsF(LogoClearance, 0, 0, 0);
    });

    QWidget *stack = StackPanel(Qt::Vertical);
    Add(stack, BuildInstallModeToggle(vm, zoom));
    QWidget *grid = StackPanel(Qt::Horizontal);
    SetMargin(grid, zoom, 0, 16, 0, 0);
    Add(grid, BuildQrColumn(vm, zoom));
    Add(grid, BuildInstructionsColumn(vm, zoom));
    Add(stack, grid);
    card->SetChild(stack);
    Add(panel, card);

    auto *logo = new Rendering::RovoziLogo;
    logo->setObjectName(QStringLiteral("linkLogo"));
    Add(panel, logo);
    // The left offset of 32 is the first term of LogoClearance, which gives the card a left margin
    // of 32 + 112 + 8 = 152. Moving the logo sideways means changing that constant too.
    PlaceAt(logo, zoom, 32, 36);
    SetZIndex(logo, zoom, 1);
    return panel;
}

// This row lives inside the link panel and disappears with it in register mode. The way back from
// there is the register panel's own "Link an existing device" button, which runs the same
// SwitchToLinkModeCommand.
QWidget *InstallScreen::BuildInstallModeToggle(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *row = StackPanel(Qt::Horizontal);
    row->setObjectName(QStringLiteral("modeToggle"));
    SetHeight(row, zoom, Length::Px(32));
    // Left is the gap before a button: 0 for the first and 8 for the second, so the row takes 128
    // + 8 + 128 = 264 pixels. A further entry needs its own gap, an object name in Latin-1 and the
    // name of a view model command.
    const struct {
        const char *Name;
        QString Text;
        float Left;
        QString Command;
    } buttons[] = {
        {"linkMode", QStringLiteral("关联设备"), 0, QStringLiteral("SwitchToLinkModeCommand")},
        {"registerMode", QStringLiteral("注册账户"), 8, QStringLiteral("SwitchToRegisterModeCommand")},
    };
    for (const auto &b : buttons) {
        auto *button = new QPushButton(b.Text);
        button->setObjectName(QString::fromLatin1(b.Name));
        SetSize(button, zoom, Length::Px(128), Length::Px(30));
        SetMargin(button, zoom, b.Left, 0, 0, 0);
        Runs(button, vm, b.Command);
        Add(row, button);
    }
    return row;
}

// Three layers share one 256-pixel square: the loading bar, the QR picture and the linking
// progress. Each follows its own view model flag and none looks at the others, so which of them
// are seen together is decided entirely by those flags.
QWidget *InstallScreen::BuildQrColumn(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *column = new BorderBox(zoom);
    column->setObjectName(QStringLiteral("qrColumn"));
    column->SetBorderStroke(QStringLiteral("0"));
    column->SetBackground(QStringLiteral("#FFFFFF"));
    SetSize(column, zoom, Length::Px(256), Length::Px(256));
    // Across, the column takes 8 + 256 + 38 = 302 pixels, the amount InstructionsWidth subtracts
    // for it. A change to the size or to the side margins belongs in that constant as well.
    SetMargin(column, zoom, 8, 8, 38, 8);

    QWidget *layers = LayerPanel();
    SetSize(layers, zoom, Length::Px(256), Length::Px(256));

    QProgressBar *loading = Spinner(zoom, 120, 4);
    loading->setObjectName(QStringLiteral("qrLoading"));
    VisibleWhen(loading, vm, QStringLiteral("IsQrLoading"));
    Add(layers, loading);
    // Centres the bar of 120 by 4 in the square: (256 - 120) / 2 = 68 and (256 - 4) / 2 = 126.
    PlaceAt(loading, zoom, 68, 126);

    QWidget *card = LayerPanel();
    card->setObjectName(QStringLiteral("qrCard"));
    SetSize(card, zoom, Length::Px(256), Length::Px(256));
    VisibleWhen(card, vm, QStringLiteral("IsShowingQrCard"));
    auto *picture = new ImageBox;
    picture->setObjectName(QStringLiteral("qrImage"));
    SetSize(picture, zoom, Length::Px(256), Length::Px(256));
    // A value that holds no image converts to a null QImage, so the picture's source is then set
    // to a null image instead of keeping the previous code.
    BindValue(picture, &vm, QStringLiteral("QrCodeImage"),
              [picture](const QVariant &v) { picture->SetSource(v.value<QImage>()); });
    Add(card, picture);
    Add(layers, card);

    QWidget *linking = StackPanel(Qt::Vertical);
    linking->setObjectName(QStringLiteral("linkProgress"));
    // The same flag locks the device name and the regenerate button in the instructions column, so
    // neither can be used while this progress is up.
    VisibleWhen(linking, vm, QStringLiteral("IsLinkInProgress"));
    Add(linking, Spinner(zoom, 140, 4));
    TextBlock *linkingText = Text(zoom, QStringLiteral("正在关联设备…"), 13, QStringLiteral("#4B5563"));
    SetMargin(linkingText, zoom, 0, 12, 0, 0);
    Add(linking, linkingText);
    Add(layers, linking);
    PlaceAt(linking, zoom, 40, 100);

    column->SetChild(layers);
    return column;
}

QWidget *InstallScreen::BuildInstructionsColumn(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *column = StackPanel(Qt::Vertical);
    column->setObjectName(QStringLiteral("instructions"));
    SetMargin(column, zoom, 0, 8, 8, 8);
    // Works out to 760 - 44 - 302 - 8 = 406 pixels. The last 8 is the right margin set just above.
    SetWidth(column, zoom, Length::Px(InstructionsWidth));

    TextBlock *heading = Text(zoom, QStringLiteral("扫描您手机上的 Rovozi 应用中的此二维码"), 22,
                              QStringLiteral("#000000"), InstructionsWidth);
    heading->SetBold(true);
    Add(column, heading);
    const struct {
        QString Text;
        float Top;
    } steps[] = {
        {QStringLiteral("1. 在您的手机上打开 Rovozi"), 16},
        {QStringLiteral("2. 点击设置，然后点击已关联的设备"), 6},
        {QStringLiteral("3. 点击链接新设备"), 6},
    };
    for (const auto &step : steps) {
        TextBlock *line = Text(zoom, step.Text, 15, QStringLiteral("#000000"));
        SetMargin(line, zoom, 0, step.Top, 0, 0);
        Add(column, line);
    }

    // An empty name matches neither known profile, so the label starts with the self-hosted line.
    // The binding below goes through the same function, which keeps the first text and later ones
    // under one rule.
    TextBlock *server = Text(zoom, ServerLineText({}), 12, QStringLiteral("#6B7280"));
    server->setObjectName(QStringLiteral("serverLine"));
    SetMargin(server, zoom, 0, 16, 0, 0);
    BindValue(server, &vm, QStringLiteral("ServerProfileDisplay"),
              [server](const QVariant &v) { server->setText(ServerLineText(v.toString())); });
    Add(column, server);

    QWidget *device = LayerPanel();
    device->setObjectName(QStringLiteral("deviceRow"));
    SetHeight(device, zoom, Length::Px(32));
    SetMargin(device, zoom, 0, 12, 0, 0);
    auto *name = new QLineEdit;
    name->setObjectName(QStringLiteral("deviceName"));
    BindTyped(name, "text", vm, QStringLiteral("DeviceName"));
    // The trailing true inverts the flag: the field is enabled while no linking is in progress.
    EnabledWhen(name, vm, QStringLiteral("IsLinkInProgress"), true);
    Add(device, name);
    Place(name, zoom, [](Placement &p) {
        p.Width = Length::Px(180);
        p.Height = Length::Px(28);
        p.Horizontal = Align::Start;
    });
    auto *regenerate = new QPushButton(QStringLiteral("重新生成"));
    regenerate->setObjectName(QStringLiteral("regenerate"));
    // Runs the command that starts provisioning, and is locked during linking like the name field,
    // so a link under way is not restarted from here.
    Runs(regenerate, vm, QStringLiteral("StartProvisioningCommand"));
    EnabledWhen(regenerate, vm, QStringLiteral("IsLinkInProgress"), true);
    Add(device, regenerate);
    Place(regenerate, zoom, [](Placement &p) {
        // The left margin of 188 is the name field's width of 180 plus a gap of 8, since both
        // widgets share one layer and would otherwise overlap. The button ends at 188 + 88 = 276,
        // well inside the 406 of the column.
        p.Margin = QMarginsF(188, 0, 0, 0);
        p.Width = Length::Px(88);
        p.Height = Length::Px(28);
        p.Horizontal = Align::Start;
    });
    Add(column, device);

    TextBlock *status = Text(zoom, QString(), 12, QStringLiteral("#6B7280"), InstructionsWidth);
    status->setObjectName(QStringLiteral("linkStatus"));
    SetMargin(status, zoom, 0, 10, 0, 0);
    // StatusText also feeds the register panel's status line and the explanation in the lock
    // panel, so a message set for one step can be read in whichever of the three is visible.
    status->BindText(&vm, QStringLiteral("StatusText"));
    Add(column, status);
    return column;
}

} // namespace Quelvan::Controls::Install
