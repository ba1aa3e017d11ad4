// The phone install page: linking this client by QR code, or registering a phone number with its
// captcha and code steps. It holds no state of its own; ApplyBindSteps sets what register mode
// shows from the view model.

#include "client/ui/views/phone/RovoziAppMobileView.h"

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/views/phone/PhoneElements.h"
#include "common/viewmodel/Binding.h"

#include <QProgressBar>
#include <QScrollArea>

namespace Quelvan::Controls {

using Rendering::AppTheme;
using ViewModels::MainViewModel;
using namespace Phone;

namespace {

const QString Ink = QStringLiteral("#1B1B1B");
const QString Hint = QStringLiteral("#6B6B70");
const QString Field = QStringLiteral("#F2F2F4");
const QString Blue = QStringLiteral("#2C6BED");
const QString White = QStringLiteral("#FFFFFF");

O::TextBox *inputBox(O::ZoomMetrics &zoom, float height, float fontSize, const QString &padding,
                     const QString &background)
{
    auto *box = new O::TextBox(zoom);
    O::SetSize(box, zoom, Length::Percent(100), Length::Px(height));
    box->SetFontSize(fontSize);
    box->SetBackground(background);
    box->SetBorderFill(QStringLiteral("Transparent"));
    box->SetPadding(padding);
    box->SetForeground(Ink);
    return box;
}

QWidget *fullWidthButton(O::ZoomMetrics &zoom, const QString &text, float height, float top, float fontSize,
                         const QString &background, const QString &foreground, const QString &border,
                         std::function<void()> action)
{
    auto *button = FlatButton(zoom, text, fontSize, background, foreground, QStringLiteral("12"));
    if (!border.isEmpty()) {
        button->SetBorderFill(border);
        button->SetBorderStroke(QStringLiteral("1"));
    }
    O::SetSize(button, zoom, Length::Percent(100), Length::Px(height));
    O::SetMargin(button, zoom, 0, top, 0, 0);
    OnClick(button, std::move(action));
    return button;
}

O::TextBlock *centred(O::ZoomMetrics &zoom, const QString &text, float size, const QString &colour, bool bold,
                      float top)
{
    auto *block = Phone::Text(zoom, text, size, colour, bold);
    block->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(block, zoom, Length::Percent(100));
    O::SetMargin(block, zoom, 0, top, 0, 0);
    return block;
}

} // namespace

QWidget *RovoziAppMobileView::BuildInstallPage()
{
    auto *vm = _viewModel.data();
    auto *root = new O::BorderBox(_zoom);
    Fill(root, _zoom);
    root->SetBackground(White);
    QWidget *dock = O::DockPanel();
    Fill(dock, _zoom);
    root->SetChild(dock);

    QWidget *topBar = O::LayerPanel();
    O::SetSize(topBar, _zoom, Length::Percent(100), Length::Px(TopBarHeight));
    O::SetDock(topBar, _zoom, O::DockSide::Top);
    auto *next = FlatButton(_zoom, QStringLiteral("下一步"), 15, QStringLiteral("#E4E4E6"), QStringLiteral("#8E8E93"),
                            QStringLiteral("16"));
    next->setObjectName(QStringLiteral("NextButton"));
    O::Place(next, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(84);
        p.Height = Length::Px(32);
        p.Margin = QMarginsF(0, 0, 16, 0);
        p.Horizontal = O::Align::End;
        p.Vertical = O::Align::Center;
    });
    OnClick(next, CommandAction(QStringLiteral("SendSmsRegistrationCommand")));
    _nextButton = next;
    Add(topBar, next);
    Add(dock, topBar);

    auto *scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    Fill(scroller, _zoom);
    auto *body = new O::BorderBox(_zoom);
    body->SetBorderFill(QStringLiteral("Transparent"));
    body->SetPadding(QStringLiteral("20,0,20,0"));
    QWidget *stack = O::StackPanel(Qt::Vertical);
    O::SetWidth(stack, _zoom, Length::Percent(100));
    Add(stack, BuildModeToggle());

    _linkPanel = BuildLinkPanel();
    _linkPanel->setObjectName(QStringLiteral("LinkPanel"));
    Add(stack, _linkPanel);

    // The phone step with its country list and the captcha step.
    QWidget *phone = O::StackPanel(Qt::Vertical);
    phone->setObjectName(QStringLiteral("PhoneStep"));
    O::SetWidth(phone, _zoom, Length::Percent(100));
    Add(phone, centred(_zoom, QStringLiteral("您的手机号码"), 26, Ink, true, 36));
    Add(phone, centred(_zoom, QStringLiteral("请输入您的手机号以开始操作。"), 15, Hint, false, 10));
    auto *number = new O::BorderBox(_zoom);
    O::SetSize(number, _zoom, Length::Percent(100), Length::Px(48));
    O::SetMargin(number, _zoom, 0, 22, 0, 0);
    number->SetBackground(Field);
    number->SetBorderFill(QStringLiteral("Transparent"));
    number->SetCornerRadius(QStringLiteral("12"));
    QWidget *numberDock = O::DockPanel();
    O::SetSize(numberDock, _zoom, Length::Percent(100), Length::Px(48));
    Add(numberDock, DialButton());
    auto *national = inputBox(_zoom, 48, 17, QStringLiteral("8,12,12,0"), QStringLiteral("Transparent"));
    national->setObjectName(QStringLiteral("NationalNumberBox"));
    Corvanti::Binding::bind(national, "text", vm, QStringLiteral("RegisterNationalNumber"), Corvanti::BindingMode::TwoWay);
    Add(numberDock, national);
    number->SetChild(numberDock);
    Add(phone, number);

    auto *countries = new QScrollArea;
    countries->setObjectName(QStringLiteral("CountryList"));
    countries->setFrameShape(QFrame::NoFrame);
    countries->setWidgetResizable(true);
    countries->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    O::SetSize(countries, _zoom, Length::Percent(100), Length::Px(240));
    O::SetMargin(countries, _zoom, 0, 8, 0, 0);
    QWidget *entries = O::StackPanel(Qt::Vertical);
    QPointer<MainViewModel> weak(vm);
    // The list as the view model offered it when the page was built.
    for (const Core::Util::CountryDialOption &country : vm->Countries()) {
        auto *entry = FlatButton(_zoom, country.Name + QStringLiteral("  ") + country.DialCode, 16, White, Ink);
        entry->setObjectName(QStringLiteral("CountryEntry"));
        entry->setProperty("Iso", country.Iso);
        O::SetSize(entry, _zoom, Length::Percent(100), Length::Px(44));
        OnClick(entry, [weak, country] {
            if (!weak)
                return;
            weak->setSelectedCountry(country);
            weak->setRegisterCountryCode(country.DialCode);
            if (weak->IsCountryPickerOpen())
                weak->setIsCountryPickerOpen(false);
        });
        Add(entries, entry);
    }
    countries->setWidget(entries);
    entries->setAutoFillBackground(false);
    countries->hide();
    _countryList = countries;
    Add(phone, countries);
    _captchaStep = BuildCaptchaStep();
    Add(phone, _captchaStep);
    phone->hide();
    _phoneStep = phone;
    Add(stack, phone);

    // The code step.
    QWidget *verify = O::StackPanel(Qt::Vertical);
    verify->setObjectName(QStringLiteral("VerifyStep"));
    O::SetWidth(verify, _zoom, Length::Percent(100));
    O::SetMargin(verify, _zoom, 0, 48, 0, 0);
    Add(verify, centred(_zoom, QStringLiteral("输入验证码"), 26, Ink, true, 0));
    Add(verify, centred(_zoom, QStringLiteral("已向手机请求验证码。若没收到短信，可改用语音。"), 15, Hint, false, 10));
    auto *code = inputBox(_zoom, 48, 20, QStringLiteral("16,12,12,0"), Field);
    code->setObjectName(QStringLiteral("VerificationCodeBox"));
    O::SetMargin(code, _zoom, 0, 22, 0, 0);
    Corvanti::Binding::bind(code, "text", vm, QStringLiteral("RegisterVerificationCode"), Corvanti::BindingMode::TwoWay);
    Add(verify, code);
    Add(verify, fullWidthButton(_zoom, QStringLiteral("改为语音验证"), 44, 12, 16, White, Blue, Blue,
                                CommandAction(QStringLiteral("CallRegistrationCommand"))));
    Add(verify, fullWidthButton(_zoom, QStringLiteral("完成"), 48, 16, 17, Blue, White, QString(),
                                CommandAction(QStringLiteral("CompletePhoneRegistrationCommand"))));
    verify->hide();
    _verifyStep = verify;
    Add(stack, verify);

    auto *status = centred(_zoom, QString(), 13, QStringLiteral("#D14343"), false, 16);
    status->setObjectName(QStringLiteral("InstallStatus"));
    status->BindText(vm, QStringLiteral("StatusText"));
    Add(stack, status);

    body->SetChild(stack);
    scroller->setWidget(body);
    body->setAutoFillBackground(false);
    Add(dock, scroller);
    return root;
}

QWidget *RovoziAppMobileView::BuildCaptchaStep()
{
    auto *vm = _viewModel.data();
    QWidget *step = O::StackPanel(Qt::Vertical);
    step->setObjectName(QStringLiteral("CaptchaStep"));
    O::SetWidth(step, _zoom, Length::Percent(100));
    O::SetMargin(step, _zoom, 0, 20, 0, 0);
    Add(step, centred(_zoom, QStringLiteral("Rovozi 要求先完成人机验证，通过后才会发送短信。"), 14,
                      QStringLiteral("#3A3A3C"), false, 0));
    QPointer<RovoziAppMobileView> self(this);
    QWidget *open = fullWidthButton(_zoom, QStringLiteral("打开验证"), 44, 12, 16, Blue, White, QString(), [self] {
        if (self)
            self->OpenCaptcha();
    });
    open->setObjectName(QStringLiteral("OpenCaptchaButton"));
    Add(step, open);
    auto *token = inputBox(_zoom, 48, 15, QStringLiteral("12,12,12,0"), Field);
    token->setObjectName(QStringLiteral("CaptchaTokenBox"));
    O::SetMargin(token, _zoom, 0, 12, 0, 0);
    Corvanti::Binding::bind(token, "text", vm, QStringLiteral("RegisterCaptchaToken"), Corvanti::BindingMode::TwoWay);
    Add(step, token);
    Add(step, fullWidthButton(_zoom, QStringLiteral("提交验证"), 44, 12, 16, White, Blue, Blue,
                              CommandAction(QStringLiteral("SubmitRegistrationCaptchaCommand"))));
    step->hide();
    return step;
}

QWidget *RovoziAppMobileView::DialButton()
{
    QPointer<MainViewModel> weak(_viewModel);
    auto *button = new O::ContentButton(_zoom);
    button->setObjectName(QStringLiteral("DialButton"));
    O::SetSize(button, _zoom, Length::Px(108), Length::Px(48));
    O::SetDock(button, _zoom, O::DockSide::Left);
    button->SetBackground(QStringLiteral("Transparent"));
    button->SetBorderFill(QStringLiteral("Transparent"));
    QWidget *panel = O::LayerPanel();
    O::SetSize(panel, _zoom, Length::Px(96), Length::Px(48));
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *label = Phone::Text(_zoom, _viewModel->SelectedCountryLabel(), 17, Ink);
    label->setObjectName(QStringLiteral("DialLabel"));
    O::Place(label, _zoom, [](O::Placement &p) {
        p.Margin = QMarginsF(16, 0, 0, 0);
        p.Vertical = O::Align::Center;
    });
    _dialLabel = label;
    Add(panel, label);
    button->SetContent(panel);
    OnClick(button, [weak] {
        if (weak)
            weak->setIsCountryPickerOpen(!weak->IsCountryPickerOpen());
    });
    return button;
}

QWidget *RovoziAppMobileView::BuildModeToggle()
{
    QWidget *row = O::StackPanel(Qt::Horizontal);
    row->setObjectName(QStringLiteral("ModeToggle"));
    O::Place(row, _zoom, [](O::Placement &p) {
        p.Margin = QMarginsF(0, 8, 0, 0);
        p.Horizontal = O::Align::Center;
    });
    Add(row, ModeButton(QStringLiteral("关联设备"), CommandAction(QStringLiteral("SwitchToLinkModeCommand")), 0));
    Add(row, ModeButton(QStringLiteral("注册账户"), CommandAction(QStringLiteral("SwitchToRegisterModeCommand")), 8));
    return row;
}

QWidget *RovoziAppMobileView::ModeButton(const QString &text, Action action, float left)
{
    auto *button = FlatButton(_zoom, text, 15, Field, Ink, QStringLiteral("8"));
    button->setObjectName(QStringLiteral("ModeButton"));
    O::SetSize(button, _zoom, Length::Px(128), Length::Px(36));
    O::SetMargin(button, _zoom, left, 0, 0, 0);
    OnClick(button, std::move(action));
    return button;
}

QWidget *RovoziAppMobileView::BuildLinkPanel()
{
    auto *vm = _viewModel.data();
    QWidget *panel = O::StackPanel(Qt::Vertical);
    O::SetWidth(panel, _zoom, Length::Percent(100));
    O::SetMargin(panel, _zoom, 0, 20, 0, 0);
    O::BindVisibility(panel, vm, QStringLiteral("IsShowingLinkMode"));
    Add(panel, Title(QStringLiteral("扫描二维码关联设备"), 22, true, 0));

    auto *card = new O::BorderBox(_zoom);
    card->setObjectName(QStringLiteral("QrCard"));
    O::Place(card, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(256);
        p.Height = Length::Px(256);
        p.Margin = QMarginsF(0, 20, 0, 0);
        p.Horizontal = O::Align::Center;
    });
    card->SetBackground(White);
    QWidget *layers = O::LayerPanel();
    Fill(layers, _zoom);
    auto *loading = new QProgressBar;
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    O::Place(loading, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(120);
        p.Height = Length::Px(4);
        p.Margin = QMarginsF(68, 126, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    O::BindVisibility(loading, vm, QStringLiteral("IsQrLoading"));
    Add(layers, loading);
    auto *qr = new O::ImageBox;
    qr->setObjectName(QStringLiteral("QrImage"));
    Fill(qr, _zoom);
    O::BindValue(qr, vm, QStringLiteral("QrCodeImage"), [qr](const QVariant &v) { qr->SetSource(v.value<QImage>()); });
    O::BindVisibility(qr, vm, QStringLiteral("IsShowingQrCard"));
    Add(layers, qr);
    QWidget *linking = O::StackPanel(Qt::Vertical);
    O::Place(linking, _zoom, [](O::Placement &p) {
        p.Margin = QMarginsF(0, 100, 0, 0);
        p.Horizontal = O::Align::Center;
        p.Vertical = O::Align::Start;
    });
    O::BindVisibility(linking, vm, QStringLiteral("IsLinkInProgress"));
    auto *progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    O::SetSize(progress, _zoom, Length::Px(140), Length::Px(4));
    Add(linking, progress);
    Add(linking, Body(QStringLiteral("正在关联设备…"), 13, true, 12));
    Add(layers, linking);
    card->SetChild(layers);
    Add(panel, card);

    Add(panel, Body(QStringLiteral("1. 在手机上打开 Rovozi"), 15, true, 24));
    Add(panel, Body(QStringLiteral("2. 点击设置 → 已关联的设备"), 15, true, 6));
    Add(panel, Body(QStringLiteral("3. 点击「链接新设备」，扫描上方二维码"), 15, true, 6));

    QWidget *row = O::StackPanel(Qt::Horizontal);
    O::Place(row, _zoom, [](O::Placement &p) {
        p.Margin = QMarginsF(0, 24, 0, 0);
        p.Horizontal = O::Align::Center;
    });
    auto *device = inputBox(_zoom, 40, 14, QStringLiteral("8,0,8,0"), Field);
    device->setObjectName(QStringLiteral("DeviceNameBox"));
    O::SetWidth(device, _zoom, Length::Px(180));
    Corvanti::Binding::bind(device, "text", vm, QStringLiteral("DeviceName"), Corvanti::BindingMode::TwoWay);
    O::BindValue(device, vm, QStringLiteral("IsLinkInProgress"), [device](const QVariant &v) {
        device->setEnabled(!(v.typeId() == QMetaType::Bool && v.toBool()));
    });
    Add(row, device);
    Add(row, AccentButton(QStringLiteral("重新生成"), 100, 40, CommandAction(QStringLiteral("StartProvisioningCommand")), 0,
                          8, false));
    Add(panel, row);

    auto *server = centred(_zoom, QString(), 12, AppTheme::Muted(), false, 16);
    server->setObjectName(QStringLiteral("ServerLine"));
    server->BindText(vm, QStringLiteral("ServerUrlDisplay"));
    Add(panel, server);
    Add(panel, StatusBlock(8));
    Add(panel, LinkButton(QStringLiteral("改用手机号注册"), CommandAction(QStringLiteral("SwitchToRegisterModeCommand")), 24));
    return panel;
}

void RovoziAppMobileView::ApplyBindSteps()
{
    if (!_viewModel)
        return;
    auto *vm = _viewModel.data();
    const bool sent = vm->RegisterCodeSent();
    const bool registering = !vm->IsRegistered() && vm->IsRegisterMode();
    const auto show = [](const QPointer<QWidget> &element, bool shown) {
        if (element)
            element->setVisible(shown);
    };
    show(_linkPanel, vm->IsShowingLinkMode());
    show(_phoneStep, registering && !sent);
    show(_captchaStep, vm->IsShowingRegisterCaptchaStep() && !sent);
    show(_verifyStep, sent);
    show(_countryList, vm->IsCountryPickerOpen());
    show(_nextButton, registering && !sent);
    if (auto *label = qobject_cast<QLabel *>(_dialLabel.data()))
        label->setText(vm->SelectedCountryLabel());
    if (auto *next = qobject_cast<O::ContentButton *>(_nextButton.data())) {
        const bool enabled = vm->CanSendRegistrationCode() && !sent;
        next->setEnabled(enabled);
        next->SetBackground(enabled ? Blue : QStringLiteral("#E4E4E6"));
        next->SetForeground(enabled ? White : QStringLiteral("#8E8E93"));
    }
}

void RovoziAppMobileView::OpenCaptcha()
{
    if (_disposed || !_viewModel)
        return;
    auto *vm = _viewModel.data();
    // Only a page the captcha rule accepts leaves the client; anything else takes the default page.
    QString address = vm->RegisterChallengeUrl().trimmed();
    if (!MainViewModel::IsAcceptableCaptchaPage(address))
        address = vm->DefaultCaptchaPage();
    vm->setStatusText(QStringLiteral("请在页面中完成验证"));
    QPointer<RovoziAppMobileView> self(this);
    if (_host->TryShowCaptcha(address, [self](const QString &token) {
            if (self)
                self->OnCaptchaToken(token);
        }))
        return;
    CommandAction(QStringLiteral("OpenCaptchaPageCommand"))();
}

void RovoziAppMobileView::OnCaptchaToken(const QString &token)
{
    if (_disposed || !_viewModel)
        return;
    auto *vm = _viewModel.data();
    vm->setRegisterCaptchaToken(token);
    if (vm->RegisterCaptchaRequired() || vm->RegisterSessionOpen()) {
        CommandAction(QStringLiteral("SubmitRegistrationCaptchaCommand"))();
        return;
    }
    vm->setStatusText(QStringLiteral("人机验证已完成，请点下一步发送短信"));
}

} // namespace Quelvan::Controls
