// The steps after a code request: the captcha block, the verification code with "重新发送短信" and
// "继续", and the registration-lock PIN panel.

#include "client/ui/install/InstallElements.h"
#include "client/ui/install/InstallScreen.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/rendering/ZoomMetrics.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace Quelvan::Controls::Install {

using namespace Overlays;
using namespace Elements;

namespace {

// These stand at namespace scope, so the lambda that recolours the continue button can use Accent
// without capturing it.
const QString Accent = QStringLiteral("#3B45FD");
const QString White = QStringLiteral("#FFFFFF");

// The white frame around a borderless input.
BorderBox *InputFrame(ZoomMetrics &zoom, QWidget *input, float height)
{
    // Frame and input get the same size, so the input fills the frame. The frame draws the only
    // border and background, so callers pass an input that has been stripped of its own; otherwise
    // two edges would show.
    auto *frame = new BorderBox(zoom);
    frame->SetBackground(White);
    frame->SetBorderFill(QStringLiteral("#6B7280"));
    frame->SetBorderStroke(QStringLiteral("1.5"));
    frame->SetCornerRadius(QStringLiteral("4"));
    SetSize(frame, zoom, Length::Px(320), Length::Px(height));
    SetSize(input, zoom, Length::Px(320), Length::Px(height));
    frame->SetChild(input);
    return frame;
}

// Returns the element it was given, so a call can be nested inside Add. It writes all four
// margins, which means a left, right or bottom margin set earlier is reset to 0.
QWidget *Spaced(QWidget *element, ZoomMetrics &zoom, float top)
{
    SetMargin(element, zoom, 0, top, 0, 0);
    return element;
}

// The block sits inside the follow-up steps, so it is seen only while both
// IsShowingRegisterVerifyStep and its own captcha flag are true. Its controls follow the order of
// use: open the page, paste the copied link, submit it.
QWidget *CaptchaBlock(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *block = StackPanel(Qt::Vertical);
    block->setObjectName(QStringLiteral("captchaBlock"));
    VisibleWhen(block, vm, QStringLiteral("IsShowingRegisterCaptchaStep"));
    Add(block, Text(zoom, QStringLiteral("需要完成 Captcha 后才会发送短信"), 13, QStringLiteral("#374151"), 320, true));
    Add(block, Spaced(Text(zoom, QStringLiteral("浏览器完成验证后，右键「Open Rovozi」复制链接，粘贴到下方并提交"), 12,
                           QStringLiteral("#6B7280"), 320, true),
                      zoom, 6));

    ContentButton *open =
        FlatButton(zoom, QStringLiteral("在浏览器中打开 Captcha"), 320, 36, Accent, White, QStringLiteral("4"));
    open->setObjectName(QStringLiteral("openCaptcha"));
    Runs(open, vm, QStringLiteral("OpenCaptchaPageCommand"));
    Add(block, Spaced(open, zoom, 10));

    auto *token = new QPlainTextEdit;
    token->setObjectName(QStringLiteral("captchaToken"));
    token->setFrameShape(QFrame::NoFrame);
    token->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    // The text area paints in a viewport of its own, which would otherwise fill itself over the
    // frame's white background. The style sheet above handles the widget, this line the viewport.
    token->viewport()->setAutoFillBackground(false);
    // The property is "plainText" because QPlainTextEdit has no "text" property, unlike the line
    // inputs elsewhere in these panels.
    BindTyped(token, "plainText", vm, QStringLiteral("RegisterCaptchaToken"));
    BorderBox *tokenFrame = InputFrame(zoom, token, 56);
    tokenFrame->setObjectName(QStringLiteral("captchaTokenFrame"));
    Add(block, Spaced(tokenFrame, zoom, 10));

    ContentButton *submit = FlatButton(zoom, QStringLiteral("提交 Captcha（提交后发送短信）"), 320, 36, Accent, White,
                                       QStringLiteral("4"));
    submit->setObjectName(QStringLiteral("submitCaptcha"));
    // Locked while a request is running, so a second click cannot submit the same token again.
    EnabledWhen(submit, vm, QStringLiteral("IsRegisterBusy"), true);
    Runs(submit, vm, QStringLiteral("SubmitRegistrationCaptchaCommand"));
    Add(block, Spaced(submit, zoom, 8));
    return block;
}

} // namespace

QWidget *InstallScreen::BuildRegisterFollowUpSteps(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *steps = StackPanel(Qt::Vertical);
    steps->setObjectName(QStringLiteral("followUpSteps"));
    VisibleWhen(steps, vm, QStringLiteral("IsShowingRegisterVerifyStep"));
    // The captcha comes first in the stack, so when it is shown it stands above the code input, in
    // the order the user has to work through them.
    Add(steps, CaptchaBlock(vm, zoom));
    Add(steps, Spaced(Text(zoom, QStringLiteral("验证码"), 13, QStringLiteral("#374151"), 320, true), zoom, 16));

    auto *code = new TextBox(zoom);
    code->setObjectName(QStringLiteral("codeBox"));
    code->SetBackground(QStringLiteral("Transparent"));
    code->SetFontSize(14);
    code->SetPadding(QStringLiteral("4,0,4,0"));
    code->setMaxLength(10);
    BindTyped(code, "text", vm, QStringLiteral("RegisterVerificationCode"));
    // The code box was made transparent above because its white background and border come from
    // this frame.
    Add(steps, Spaced(InputFrame(zoom, code, 40), zoom, 8));

    ContentButton *resend = FlatButton(zoom, QStringLiteral("重新发送短信"), 320, 36, QStringLiteral("#E5E7EB"),
                                       QStringLiteral("#1B1B1B"), QStringLiteral("4"));
    resend->setObjectName(QStringLiteral("resendCode"));
    // Two separate conditions apply: the button appears only once a code has been sent, and even
    // then it is disabled while a request is running.
    EnabledWhen(resend, vm, QStringLiteral("IsRegisterBusy"), true);
    VisibleWhen(resend, vm, QStringLiteral("RegisterCodeSent"));
    Runs(resend, vm, QStringLiteral("RequestRegistrationCodeCommand"));
    Add(steps, Spaced(resend, zoom, 8));

    ContentButton *next = FlatButton(zoom, QStringLiteral("继续"), 320, 44, QStringLiteral("#C5C8CE"), White,
                                     QStringLiteral("4"));
    next->setObjectName(QStringLiteral("completeRegistration"));
    // Colour and enabled state come from one flag, as on the "Send SMS" button: the accent colour
    // when registration can be completed, grey and disabled when it cannot.
    BindValue(next, &vm, QStringLiteral("CanCompleteRegistration"), [next](const QVariant &v) {
        next->SetBackground(v.toBool() ? Accent : QStringLiteral("#C5C8CE"));
        next->setEnabled(v.toBool());
    });
    Runs(next, vm, QStringLiteral("CompletePhoneRegistrationCommand"));
    Add(steps, Spaced(next, zoom, 12));

    // The steps place themselves, which is why BuildRegisterPanel adds them without a position. A
    // left offset of 20 centres the width of 320 in its column of 360: 20 + 320 + 20.
    PlaceAt(steps, zoom, 20, 20, 320);
    return steps;
}

QWidget *InstallScreen::BuildRegistrationLockPanel(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *lock = StackPanel(Qt::Vertical);
    lock->setObjectName(QStringLiteral("lockPanel"));
    // The same flag, inverted, hides the register panel's status line, so the explanation below
    // takes over its text for this step.
    VisibleWhen(lock, vm, QStringLiteral("IsShowingRegisterLockStep"));

    TextBlock *title =
        Text(zoom, QStringLiteral("该号码已启用 Registration Lock"), 16, QStringLiteral("#B42318"), 320, true);
    title->setObjectName(QStringLiteral("lockTitle"));
    title->SetBold(true);
    Add(lock, title);

    TextBlock *explanation = Text(zoom, QString(), 13, QStringLiteral("#374151"), 320, true);
    explanation->setObjectName(QStringLiteral("lockStatus"));
    explanation->BindText(&vm, QStringLiteral("StatusText"));
    Add(lock, Spaced(explanation, zoom, 12));

    Add(lock, Spaced(Text(zoom, QStringLiteral("Rovozi PIN"), 12, QStringLiteral("#6B7280")), zoom, 16));

    auto *pin = new QLineEdit;
    pin->setObjectName(QStringLiteral("pinBox"));
    // Password mode masks only what is drawn. The "text" property still holds the typed
    // characters, so the binding below passes on the real PIN.
    pin->setEchoMode(QLineEdit::Password);
    SetSize(pin, zoom, Length::Px(320), Length::Px(40));
    BindTyped(pin, "text", vm, QStringLiteral("RegisterPin"));
    Add(lock, Spaced(pin, zoom, 6));

    ContentButton *unlock = FlatButton(zoom, QStringLiteral("解锁"), 320, 44, Accent, White, QStringLiteral("4"));
    unlock->setObjectName(QStringLiteral("unlock"));
    EnabledWhen(unlock, vm, QStringLiteral("CanUnlockRegistrationLock"));
    Runs(unlock, vm, QStringLiteral("UnlockRegistrationLockCommand"));
    Add(lock, Spaced(unlock, zoom, 12));

    ContentButton *back = FlatButton(zoom, QStringLiteral("返回改号码"), 320, 44, Accent, White, QStringLiteral("4"));
    back->setObjectName(QStringLiteral("dismissLock"));
    // Unlike the unlock button this one has no enabling condition, so the user can return to the
    // number without entering a PIN.
    Runs(back, vm, QStringLiteral("DismissRegistrationLockCommand"));
    Add(lock, Spaced(back, zoom, 16));

    // The same placement as the follow-up steps, so the content does not jump sideways when one
    // gives way to the other.
    PlaceAt(lock, zoom, 20, 20, 320);
    return lock;
}

} // namespace Quelvan::Controls::Install
