// The install screen over the session view model on the fake facade, shown in a window: the
// server line, the linking states, the phone step, the captcha and code steps, a resend asked too
// early, the registration lock, and a completed registration.

#include "client/core/account/RegistrationLock.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/ui/install/CountryDialListItem.h"

#include "tests/client/ui/install/InstallFixture.h"

#include <QEnterEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>

using namespace Quelvan;
using Controls::Install::CountryDialListItem;
using Controls::Install::InstallScreen;
using Controls::Overlays::ImageBox;
using Core::Models::AccountStatus;
using Core::Models::ProvisioningProgress;
using Core::Models::ProvisioningProgressKind;
using Core::Models::ProvisioningQr;
using Core::Models::RegistrationProgressKind;
using Core::Models::RegistrationSessionStatus;
using Quelvan::Testing::InstallFixture;

namespace {

const QString LinkUrl = QStringLiteral("rvzi://linkdevice?uuid=abc&pub_key=def");

CountryDialListItem *rowOf(const InstallFixture &f, const QString &display)
{
    for (auto *row : f.screen->findChildren<CountryDialListItem *>())
        if (row->Option().Display() == display)
            return row;
    ADD_FAILURE() << "no row " << display.toStdString();
    return nullptr;
}

RegistrationSessionStatus codeSent(qint64 nextRequestAt = 0)
{
    RegistrationSessionStatus status;
    status.Kind = RegistrationProgressKind::CodeRequested;
    status.SessionId = QStringLiteral("s-1");
    status.Message = QStringLiteral("验证码已发送");
    status.NextRequestAtUnixMs = nextRequestAt;
    return status;
}

// Register mode with 13812345678 typed under +86.
void toPhoneStep(InstallFixture &f)
{
    f.Click(QStringLiteral("registerMode"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("registerPanel")); }));
    f.Type(QStringLiteral("numberBox"), QStringLiteral("13812345678"));
    ASSERT_TRUE(f.Enabled(QStringLiteral("sendSms")));
}

} // namespace

TEST(InstallServerLine, NamesTheProfileInAnyCaseAndNothingElseIsOfficial)
{
    const struct {
        QString Display;
        QString Line;
    } cases[] = {
        {QStringLiteral("Official"), QStringLiteral("OFFICIAL ROVOZI SERVER")},
        {QStringLiteral("OFFICIAL"), QStringLiteral("OFFICIAL ROVOZI SERVER")},
        {QStringLiteral("Staging"), QStringLiteral("STAGING ROVOZI SERVER")},
        {QStringLiteral("staging"), QStringLiteral("STAGING ROVOZI SERVER")},
        {QString(), QStringLiteral("SELF-HOSTED / CONFIGURABLE SERVER")},
        {QStringLiteral("x"), QStringLiteral("SELF-HOSTED / CONFIGURABLE SERVER")},
        {QStringLiteral("SelfHosted"), QStringLiteral("SELF-HOSTED / CONFIGURABLE SERVER")},
        {QStringLiteral(" Official"), QStringLiteral("SELF-HOSTED / CONFIGURABLE SERVER")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InstallScreen::ServerLineText(c.Display), c.Line) << c.Display.toStdString();

    // On the screen: before the settings are read, and when they name no profile, the line never
    // claims the official server; a named profile shows as named.
    InstallFixture f;
    EXPECT_EQ(f.TextOf(QStringLiteral("serverLine")), QStringLiteral("SELF-HOSTED / CONFIGURABLE SERVER"));
    f.client->Settings.ServerProfile = QStringLiteral("  ");
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    EXPECT_EQ(f.TextOf(QStringLiteral("serverLine")), QStringLiteral("SELF-HOSTED / CONFIGURABLE SERVER"));
    f.client->Settings.ServerProfile = QStringLiteral("Staging");
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    EXPECT_EQ(f.TextOf(QStringLiteral("serverLine")), QStringLiteral("STAGING ROVOZI SERVER"));
}

TEST(InstallLinkPanel, FollowsTheLinkingStates)
{
    InstallFixture f;
    EXPECT_TRUE(f.Shown(QStringLiteral("linkPanel")));
    EXPECT_FALSE(f.Shown(QStringLiteral("registerPanel")));

    // Starting: the spinner alone in the QR area.
    f.client->Hold(QStringLiteral("StartProvisioningAsync"));
    f.client->AnswerValue(QStringLiteral("StartProvisioningAsync"), ProvisioningQr{LinkUrl});
    f.Click(QStringLiteral("regenerate"));
    ASSERT_TRUE(f.WaitFor([&] { return f.client->Waiting(QStringLiteral("StartProvisioningAsync")) == 1; }));
    EXPECT_TRUE(f.Shown(QStringLiteral("qrLoading")));
    EXPECT_FALSE(f.Shown(QStringLiteral("qrCard")));
    EXPECT_FALSE(f.Shown(QStringLiteral("linkProgress")));
    EXPECT_EQ(f.TextOf(QStringLiteral("linkStatus")), QStringLiteral("正在连接配钥服务…"));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("StartProvisioningAsync")), QStringList({QStringLiteral("Desktop")}));

    // Ready: the code, 256 x 256 at the column's corner, the column 8 from the grid's left.
    f.client->Release(QStringLiteral("StartProvisioningAsync"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("qrCard")); }));
    f.Settle();
    EXPECT_FALSE(f.Shown(QStringLiteral("qrLoading")));
    auto *qr = f.Find<ImageBox>(QStringLiteral("qrImage"));
    ASSERT_TRUE(qr);
    EXPECT_FALSE(qr->Source().isNull());
    EXPECT_EQ(qr->size(), QSize(256, 256));
    QWidget *column = f.Find(QStringLiteral("qrColumn"));
    EXPECT_EQ(qr->mapTo(column, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(column->size(), QSize(256, 256));
    EXPECT_EQ(column->geometry().left(), 8);
    EXPECT_GE(column->geometry().top(), 8);
    EXPECT_EQ(f.TextOf(QStringLiteral("linkStatus")), QStringLiteral("请使用手机 Rovozi 扫描二维码"));
    EXPECT_TRUE(f.Enabled(QStringLiteral("deviceName")) && f.Enabled(QStringLiteral("regenerate")));
    const QImage shownCode = qr->Source();
    f.Shot(QStringLiteral("install-link"));

    // "关联设备" in link mode changes nothing.
    const int starts = f.client->CallCount(QStringLiteral("StartProvisioningAsync"));
    f.Click(QStringLiteral("linkMode"));
    Quelvan::Testing::Settle();
    EXPECT_EQ(f.client->CallCount(QStringLiteral("StartProvisioningAsync")), starts);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("CancelRegistrationAsync")), 0);
    EXPECT_EQ(f.TextOf(QStringLiteral("linkStatus")), QStringLiteral("请使用手机 Rovozi 扫描二维码"));
    EXPECT_TRUE(f.Shown(QStringLiteral("qrCard")));

    // The phone scanned: the progress row only, the name and "重新生成" disabled.
    f.vm->HandleProvisioningProgress(ProvisioningProgress{ProvisioningProgressKind::Linked});
    EXPECT_TRUE(f.Shown(QStringLiteral("linkProgress")));
    EXPECT_FALSE(f.Shown(QStringLiteral("qrCard")));
    EXPECT_FALSE(f.Shown(QStringLiteral("qrLoading")));
    const QList<QLabel *> progressTexts = f.Find(QStringLiteral("linkProgress"))->findChildren<QLabel *>();
    ASSERT_EQ(progressTexts.size(), 1);
    EXPECT_EQ(progressTexts[0]->text(), QStringLiteral("正在关联设备…"));
    EXPECT_FALSE(f.Enabled(QStringLiteral("deviceName")));
    EXPECT_FALSE(f.Enabled(QStringLiteral("regenerate")));
    EXPECT_EQ(f.TextOf(QStringLiteral("linkStatus")), QStringLiteral("正在完成关联…"));

    // The running session fails: the last code stays.
    f.vm->HandleProvisioningProgress(ProvisioningProgress{ProvisioningProgressKind::Failed});
    EXPECT_TRUE(f.Shown(QStringLiteral("qrCard")));
    EXPECT_EQ(qr->Source(), shownCode);
    EXPECT_EQ(f.TextOf(QStringLiteral("linkStatus")), QStringLiteral("关联失败"));
    EXPECT_TRUE(f.Enabled(QStringLiteral("regenerate")));

    // A refused start leaves no code and names the reason.
    f.client->Fail(QStringLiteral("StartProvisioningAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("需要原生库")));
    f.Click(QStringLiteral("regenerate"));
    ASSERT_TRUE(f.WaitFor([&] { return f.TextOf(QStringLiteral("linkStatus")) == QStringLiteral("关联失败：需要原生库"); }));
    EXPECT_TRUE(qr->Source().isNull());
}

TEST(InstallRegisterPanel, PhoneStepDefaultsTypingAndTheCountryList)
{
    InstallFixture f;
    f.Click(QStringLiteral("registerMode"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("registerPanel")); }));
    EXPECT_FALSE(f.Shown(QStringLiteral("linkPanel")));
    EXPECT_FALSE(f.Shown(QStringLiteral("modeToggle")));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("CancelProvisioningAsync")), 1);

    // Defaults.
    EXPECT_EQ(f.TextOf(QStringLiteral("dialCode")), QStringLiteral("+86"));
    CountryDialListItem *china = rowOf(f, QStringLiteral("China (+86)"));
    ASSERT_TRUE(china);
    EXPECT_TRUE(china->IsSelected());
    EXPECT_EQ(china->Background(), QStringLiteral("#DBEAFE"));
    EXPECT_TRUE(f.Shown(QStringLiteral("phonePlaceholder")));
    EXPECT_EQ(f.TextOf(QStringLiteral("phonePlaceholder")), QStringLiteral("Phone Number"));
    EXPECT_FALSE(f.Enabled(QStringLiteral("sendSms")));
    EXPECT_FALSE(f.Enabled(QStringLiteral("call")));
    EXPECT_EQ(f.FillOf(QStringLiteral("sendSms")), QStringLiteral("#C5C8CE"));
    EXPECT_FALSE(f.Shown(QStringLiteral("followUpSteps")));
    EXPECT_FALSE(f.Shown(QStringLiteral("lockPanel")));
    EXPECT_TRUE(f.Shown(QStringLiteral("linkExisting")));

    // A space into the empty box is dropped at once; the placeholder stays.
    f.Type(QStringLiteral("numberBox"), QStringLiteral(" "));
    EXPECT_EQ(f.TextOf(QStringLiteral("numberBox")), QString());
    EXPECT_TRUE(f.Shown(QStringLiteral("phonePlaceholder")));

    // Digits only stay; 11 of them under +86 enable both buttons.
    f.Type(QStringLiteral("numberBox"), QStringLiteral("138 1234 5678"));
    EXPECT_EQ(f.TextOf(QStringLiteral("numberBox")), QStringLiteral("13812345678"));
    EXPECT_EQ(f.vm->RegisterNationalNumber(), QStringLiteral("13812345678"));
    EXPECT_FALSE(f.Shown(QStringLiteral("phonePlaceholder")));
    EXPECT_TRUE(f.Enabled(QStringLiteral("sendSms")));
    EXPECT_TRUE(f.Enabled(QStringLiteral("call")));
    EXPECT_EQ(f.FillOf(QStringLiteral("sendSms")), QStringLiteral("#3B45FD"));
    const QString e164 = f.vm->RegisterPhoneNumber();
    EXPECT_EQ(e164, QStringLiteral("+8613812345678"));
    f.Shot(QStringLiteral("install-phone"));

    // The country code typed in front is the same number; 5 digits are none.
    f.Type(QStringLiteral("numberBox"), QStringLiteral("8613812345678"));
    EXPECT_EQ(f.vm->RegisterPhoneNumber(), e164);
    EXPECT_TRUE(f.Enabled(QStringLiteral("sendSms")));
    f.Type(QStringLiteral("numberBox"), QStringLiteral("12345"));
    EXPECT_FALSE(f.Enabled(QStringLiteral("sendSms")));
    EXPECT_FALSE(f.Enabled(QStringLiteral("call")));
    EXPECT_EQ(f.FillOf(QStringLiteral("sendSms")), QStringLiteral("#C5C8CE"));
    // The box takes at most 15 characters.
    f.Type(QStringLiteral("numberBox"), QStringLiteral("12345678901234567890"));
    EXPECT_EQ(f.TextOf(QStringLiteral("numberBox")), QStringLiteral("123456789012345"));
    f.Type(QStringLiteral("numberBox"), QString());
    EXPECT_TRUE(f.Shown(QStringLiteral("phonePlaceholder")));

    // The list opens in the column: what is below moves down by 224.
    f.Settle();
    const int sendTop = f.TopOf(QStringLiteral("sendSms"));
    const int linkTop = f.TopOf(QStringLiteral("linkExisting"));
    f.Click(QStringLiteral("countryButton"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("countryList")); }));
    f.Settle();
    EXPECT_EQ(f.TopOf(QStringLiteral("sendSms")) - sendTop, 224);
    EXPECT_EQ(f.TopOf(QStringLiteral("linkExisting")) - linkTop, 224);
    EXPECT_EQ(f.Find(QStringLiteral("countryList"))->size(), QSize(320, 220));

    // A row under the pointer is lit unless selected; a click picks it and closes the list.
    CountryDialListItem *uk = rowOf(f, QStringLiteral("United Kingdom (+44)"));
    ASSERT_TRUE(uk);
    EXPECT_EQ(uk->Background(), QStringLiteral("Transparent"));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(uk, &enter);
    EXPECT_EQ(uk->Background(), QStringLiteral("#EEF2FF"));
    QCoreApplication::sendEvent(china, &enter);
    EXPECT_EQ(china->Background(), QStringLiteral("#DBEAFE"));
    qobject_cast<QScrollArea *>(f.Find(QStringLiteral("countryScroll")))->ensureWidgetVisible(uk);
    f.Settle();
    QTest::mouseClick(uk, Qt::LeftButton, {}, uk->rect().center());
    EXPECT_EQ(f.TextOf(QStringLiteral("dialCode")), QStringLiteral("+44"));
    EXPECT_FALSE(f.Shown(QStringLiteral("countryList")));
    EXPECT_TRUE(uk->IsSelected());
    EXPECT_FALSE(china->IsSelected());
    f.Settle();
    EXPECT_EQ(f.TopOf(QStringLiteral("sendSms")), sendTop);

    // While a request runs the country button and the box are disabled.
    f.Type(QStringLiteral("numberBox"), QStringLiteral("7700900123"));
    f.client->Hold(QStringLiteral("StartPhoneRegistrationAsync"));
    f.Click(QStringLiteral("sendSms"));
    ASSERT_TRUE(f.WaitFor([&] { return f.client->Waiting(QStringLiteral("StartPhoneRegistrationAsync")) == 1; }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("StartPhoneRegistrationAsync")),
              QStringList({QStringLiteral("+447700900123"), QStringLiteral("null"), QStringLiteral("sms")}));
    EXPECT_FALSE(f.Enabled(QStringLiteral("countryButton")));
    EXPECT_FALSE(f.Enabled(QStringLiteral("numberBox")));
    EXPECT_FALSE(f.Enabled(QStringLiteral("sendSms")));
    EXPECT_FALSE(f.Enabled(QStringLiteral("call")));
    EXPECT_EQ(f.FillOf(QStringLiteral("sendSms")), QStringLiteral("#C5C8CE"));
    f.client->Release(QStringLiteral("StartPhoneRegistrationAsync"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Enabled(QStringLiteral("numberBox")); }));

    // "Link an existing device" goes back to linking.
    f.Click(QStringLiteral("linkExisting"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("linkPanel")); }));
    EXPECT_FALSE(f.Shown(QStringLiteral("registerPanel")));
}

TEST(InstallRegisterSteps, CaptchaThenCodeWithTheirLimits)
{
    InstallFixture f;
    toPhoneStep(f);
    RegistrationSessionStatus captcha;
    captcha.Kind = RegistrationProgressKind::CaptchaRequired;
    captcha.CaptchaRequired = true;
    captcha.SessionId = QStringLiteral("s-1");
    captcha.ChallengeUrl = QStringLiteral("https://captcha.example/registration");
    captcha.Message = QStringLiteral("请点「打开验证」。完成后会自动提交，不要再点下一步。");
    f.client->AnswerValue(QStringLiteral("StartPhoneRegistrationAsync"), captcha);
    f.Click(QStringLiteral("sendSms"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("captchaBlock")); }));

    // The demand opened the page once; the button opens it again.
    EXPECT_EQ(f.openedPages, QList<QUrl>({QUrl(QStringLiteral("https://captcha.example/registration"))}));
    EXPECT_TRUE(f.Shown(QStringLiteral("followUpSteps")));
    EXPECT_FALSE(f.Shown(QStringLiteral("resendCode")));
    EXPECT_TRUE(f.Shown(QStringLiteral("phoneField")));
    f.Click(QStringLiteral("openCaptcha"));
    EXPECT_EQ(f.openedPages.size(), 2);
    EXPECT_EQ(f.TextOf(QStringLiteral("registerStatus")),
              QStringLiteral("已在浏览器打开 Captcha：完成后右键「Open Rovozi」复制链接，粘贴到下方并提交"));

    // The token box takes several lines.
    f.Type(QStringLiteral("captchaToken"), QStringLiteral("rovozicaptcha://"));
    QTest::keyClick(f.Find(QStringLiteral("captchaToken")), Qt::Key_Return);
    QTest::keyClicks(f.Find(QStringLiteral("captchaToken")), QStringLiteral("tok"));
    EXPECT_EQ(f.vm->RegisterCaptchaToken(), QStringLiteral("rovozicaptcha://\ntok"));

    // The code: five characters after the trim are not enough, six are; ten at most.
    f.Type(QStringLiteral("codeBox"), QStringLiteral(" 12345 "));
    EXPECT_FALSE(f.Enabled(QStringLiteral("completeRegistration")));
    EXPECT_EQ(f.FillOf(QStringLiteral("completeRegistration")), QStringLiteral("#C5C8CE"));
    f.Type(QStringLiteral("codeBox"), QStringLiteral(" 12a45b "));
    EXPECT_TRUE(f.Enabled(QStringLiteral("completeRegistration")));
    EXPECT_EQ(f.FillOf(QStringLiteral("completeRegistration")), QStringLiteral("#3B45FD"));
    f.Type(QStringLiteral("codeBox"), QStringLiteral("12345678901234"));
    EXPECT_EQ(f.TextOf(QStringLiteral("codeBox")), QStringLiteral("1234567890"));
    EXPECT_EQ(f.vm->RegisterVerificationCode(), QStringLiteral("1234567890"));

    // Submitting the token sends the code: the captcha block goes, the token box is emptied and
    // "重新发送短信" shows.
    f.client->AnswerValue(QStringLiteral("SubmitRegistrationCaptchaAsync"), codeSent());
    f.Click(QStringLiteral("submitCaptcha"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("resendCode")); }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SubmitRegistrationCaptchaAsync")),
              QStringList({QStringLiteral("rovozicaptcha://\ntok")}));
    EXPECT_FALSE(f.Shown(QStringLiteral("captchaBlock")));
    EXPECT_EQ(f.Find<QPlainTextEdit>(QStringLiteral("captchaToken"))->toPlainText(), QString());
    EXPECT_EQ(f.TextOf(QStringLiteral("registerStatus")), QStringLiteral("验证码已发送"));
    f.Shot(QStringLiteral("install-code"));
}

TEST(InstallRegisterSteps, ResendTooEarlyAsksNothingAndALockAnswerShowsThePinPanel)
{
    InstallFixture f;
    toPhoneStep(f);
    f.client->AnswerValue(QStringLiteral("StartPhoneRegistrationAsync"), codeSent(f.now + 42'100));
    f.Click(QStringLiteral("sendSms"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("resendCode")); }));

    // Within the service's wait: the message only, rounded up, and no request.
    f.now += 100;
    f.Click(QStringLiteral("resendCode"));
    EXPECT_EQ(f.TextOf(QStringLiteral("registerStatus")),
              QStringLiteral("上一次发送已被服务器记下，大约 42 秒后才能重新发送。现在重发会被拒绝。"));
    f.now += 1;
    f.Click(QStringLiteral("resendCode"));
    EXPECT_EQ(f.TextOf(QStringLiteral("registerStatus")),
              QStringLiteral("上一次发送已被服务器记下，大约 42 秒后才能重新发送。现在重发会被拒绝。"));
    f.now -= 2;
    f.Click(QStringLiteral("resendCode"));
    EXPECT_EQ(f.TextOf(QStringLiteral("registerStatus")),
              QStringLiteral("上一次发送已被服务器记下，大约 43 秒后才能重新发送。现在重发会被拒绝。"));
    Quelvan::Testing::Settle();
    EXPECT_EQ(f.client->CallCount(QStringLiteral("RequestRegistrationCodeAsync")), 0);

    // After the wait the service answers 423: the lock panel with the default text.
    f.now += 43'000;
    f.client->Fail(QStringLiteral("RequestRegistrationCodeAsync"), Net::Http::RovoziApiException(423, QStringLiteral("{}")));
    f.Click(QStringLiteral("resendCode"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("lockPanel")); }));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("RequestRegistrationCodeAsync")), 1);
    EXPECT_EQ(f.TextOf(QStringLiteral("lockTitle")), QStringLiteral("该号码已启用 Registration Lock"));
    EXPECT_EQ(f.TextOf(QStringLiteral("lockStatus")), Core::Account::RegistrationLock::Body);
    EXPECT_FALSE(f.Shown(QStringLiteral("registerStatus")));
    for (const char *gone : {"phoneField", "sendSms", "call", "followUpSteps"})
        EXPECT_FALSE(f.Shown(QString::fromLatin1(gone))) << gone;
    EXPECT_TRUE(f.Shown(QStringLiteral("linkExisting")));
    EXPECT_TRUE(f.Shown(QStringLiteral("registerLogo")));

    // Four PIN characters unlock, three do not.
    EXPECT_EQ(f.Find<QLineEdit>(QStringLiteral("pinBox"))->echoMode(), QLineEdit::Password);
    f.Type(QStringLiteral("pinBox"), QStringLiteral("123"));
    EXPECT_FALSE(f.Enabled(QStringLiteral("unlock")));
    f.Type(QStringLiteral("pinBox"), QStringLiteral("1234"));
    EXPECT_TRUE(f.Enabled(QStringLiteral("unlock")));
    f.Shot(QStringLiteral("install-lock"));

    // Back to the number: the phone step, an empty status line.
    f.Click(QStringLiteral("dismissLock"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("phoneField")); }));
    EXPECT_FALSE(f.Shown(QStringLiteral("lockPanel")));
    EXPECT_FALSE(f.Shown(QStringLiteral("followUpSteps")));
    EXPECT_TRUE(f.Shown(QStringLiteral("registerStatus")));
    EXPECT_EQ(f.TextOf(QStringLiteral("registerStatus")), QString());
    EXPECT_EQ(f.Find<QLineEdit>(QStringLiteral("pinBox"))->text(), QString());
}

TEST(InstallRegisterSteps, ACompletedRegistrationLeavesNothingOfTheScreen)
{
    InstallFixture f;
    toPhoneStep(f);
    f.client->AnswerValue(QStringLiteral("StartPhoneRegistrationAsync"), codeSent());
    f.Click(QStringLiteral("sendSms"));
    ASSERT_TRUE(f.WaitFor([&] { return f.Shown(QStringLiteral("completeRegistration")); }));
    AccountStatus account;
    account.IsRegistered = true;
    account.ServiceId = QStringLiteral("aci-new");
    account.DeviceId = 1;
    account.Number = QStringLiteral("+8613812345678");
    f.client->AnswerValue(QStringLiteral("CompletePhoneRegistrationAsync"), account);
    f.Type(QStringLiteral("codeBox"), QStringLiteral("246810"));
    f.Click(QStringLiteral("completeRegistration"));
    ASSERT_TRUE(f.WaitFor([&] { return f.vm->IsRegistered(); }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("CompletePhoneRegistrationAsync")),
              QStringList({QStringLiteral("246810"), QStringLiteral("Desktop")}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已注册：+8613812345678"));
    EXPECT_FALSE(f.Shown(QStringLiteral("linkPanel")));
    EXPECT_FALSE(f.Shown(QStringLiteral("registerPanel")));
}
