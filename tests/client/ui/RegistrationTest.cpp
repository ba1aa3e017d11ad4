// The install screen: phone-number rules, registration statuses and steps, device-linking
// progress with its QR code, and the captcha page.

#include "tests/client/ui/SessionFixture.h"

#include "common/Errors.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Quelvan::Testing;
using namespace Quelvan::Core::Models;
using Corvanti::Testing::waitUntil;
using Quelvan::Controls::ViewModels::MainViewModel;

namespace {

// Decodes the one QR code of an image with zbarimg; "" when none is found.
QString decodeQr(const QImage &image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    if (!image.save(path, "PNG"))
        return QString();
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(PhoneNumbers, DialCodes)
{
    EXPECT_EQ(MainViewModel::NormalizeDialCode(QStringLiteral(" 86 ")), QStringLiteral("+86"));
    EXPECT_EQ(MainViewModel::NormalizeDialCode(QStringLiteral("")), QStringLiteral("+1"));
    EXPECT_EQ(MainViewModel::NormalizeDialCode(QStringLiteral("+4 4")), QStringLiteral("+44"));
}

TEST(PhoneNumbers, CompositionAndValidity)
{
    EXPECT_EQ(MainViewModel::ComposeE164(QStringLiteral("+86"), QStringLiteral("008613812345678")),
              QStringLiteral("+8613812345678"));
    EXPECT_EQ(MainViewModel::ComposeE164(QStringLiteral("86"), QStringLiteral("138-1234-5678")),
              QStringLiteral("+8613812345678"));
    struct Case {
        QString Code;
        QString National;
        int Length;
        bool Valid;
    };
    const Case cases[] = {
        {QStringLiteral("+1"), QStringLiteral("2345678"), 9, false},
        {QStringLiteral("+1"), QStringLiteral("23456789"), 10, true},
        {QStringLiteral("+86"), QStringLiteral("1381234567890"), 16, true},
        {QStringLiteral("+86"), QStringLiteral("13812345678901"), 17, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MainViewModel::ComposeE164(c.Code, c.National).size(), c.Length);
        EXPECT_EQ(MainViewModel::LooksLikeValidPhone(c.Code, c.National), c.Valid) << c.National.toStdString();
    }
}

TEST(PhoneNumbers, CodeAndPinLengths)
{
    SessionFixture f;
    struct Case {
        QString Code;
        bool Enabled;
    };
    for (const Case &c : {Case{QStringLiteral("12345"), false}, Case{QStringLiteral("123456"), true},
                          Case{QStringLiteral(" 12345 "), false}}) {
        f.vm->setRegisterVerificationCode(c.Code);
        EXPECT_EQ(f.vm->CanCompleteRegistration(), c.Enabled) << c.Code.toStdString();
    }
    f.vm->setIsRegistrationLocked(true);
    f.vm->setRegisterPin(QStringLiteral("123"));
    EXPECT_FALSE(f.vm->CanUnlockRegistrationLock());
    f.vm->setRegisterPin(QStringLiteral("1234"));
    EXPECT_TRUE(f.vm->CanUnlockRegistrationLock());
    f.vm->setIsRegisterBusy(true);
    EXPECT_FALSE(f.vm->CanUnlockRegistrationLock());
    EXPECT_FALSE(f.vm->CanCompleteRegistration());
}

TEST(RegistrationStatus, WaitingFailureKeepsTheSentCode)
{
    SessionFixture f;
    f.vm->setIsRegisterMode(true);
    RegistrationSessionStatus sent;
    sent.Kind = RegistrationProgressKind::CodeRequested;
    sent.SessionId = QStringLiteral("s-1");
    f.vm->ApplyRegistrationStatus(sent);
    ASSERT_TRUE(f.vm->RegisterCodeSent());
    ASSERT_TRUE(f.vm->RegisterSessionOpen());
    RegistrationSessionStatus refused;
    refused.Kind = RegistrationProgressKind::Failed;
    refused.SessionId = QStringLiteral("s-1");
    refused.Message = QStringLiteral("请稍后再试");
    refused.NextRequestAtUnixMs = f.now + 20'200;
    f.vm->ApplyRegistrationStatus(refused);
    EXPECT_TRUE(f.vm->RegisterCodeSent());
    EXPECT_TRUE(f.vm->RegisterSessionOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请稍后再试"));
    // Asking again too early is refused with the remaining whole seconds, and nothing is sent.
    Corvanti::Testing::waitFor(f.vm->RequestRegistrationCodeAsync());
    EXPECT_EQ(f.vm->StatusText(),
              QStringLiteral("上一次发送已被服务器记下，大约 21 秒后才能重新发送。现在重发会被拒绝。"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("RequestRegistrationCodeAsync")), 0);
    // The same failure once the time has passed closes the code step.
    refused.NextRequestAtUnixMs = f.now - 1;
    f.vm->ApplyRegistrationStatus(refused);
    EXPECT_FALSE(f.vm->RegisterCodeSent());
    EXPECT_FALSE(f.vm->RegisterSessionOpen());
}

TEST(RegistrationStatus, ChangingTheCountryOrNumberDropsTheSession)
{
    for (const bool changeCountry : {true, false}) {
        SessionFixture f;
        f.vm->setIsRegisterMode(true);
        RegistrationSessionStatus status;
        status.Kind = RegistrationProgressKind::CodeRequested;
        status.SessionId = QStringLiteral("s-1");
        status.CaptchaRequired = true;
        OpenedUrls opened({QStringLiteral("https")});
        f.vm->ApplyRegistrationStatus(status);
        ASSERT_TRUE(f.vm->RegisterCodeSent() && f.vm->RegisterSessionOpen() && f.vm->RegisterCaptchaRequired());
        if (changeCountry) {
            f.vm->setRegisterCountryCode(QStringLiteral("+44"));
            EXPECT_EQ(f.vm->SelectedCountry()->Iso, QStringLiteral("GB"));
        } else {
            f.vm->setRegisterNationalNumber(QStringLiteral("138-0000"));
            EXPECT_EQ(f.vm->RegisterNationalNumber(), QStringLiteral("1380000"));
        }
        EXPECT_FALSE(f.vm->RegisterCodeSent());
        EXPECT_FALSE(f.vm->RegisterSessionOpen());
        EXPECT_FALSE(f.vm->RegisterCaptchaRequired());
    }
}

TEST(RegistrationSteps, InvalidNumberSendsNothingAndSmsRequestsOnce)
{
    SessionFixture f;
    f.vm->setIsRegisterMode(true);
    f.vm->setRegisterNationalNumber(QStringLiteral("123"));
    Corvanti::Testing::waitFor(f.vm->SendSmsRegistrationAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请输入有效手机号"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("StartPhoneRegistrationAsync")), 0);

    f.vm->setRegisterNationalNumber(QStringLiteral("13812345678"));
    RegistrationSessionStatus sent;
    sent.Kind = RegistrationProgressKind::CodeRequested;
    sent.SessionId = QStringLiteral("s-1");
    f.client->AnswerValue(QStringLiteral("StartPhoneRegistrationAsync"), sent);
    Corvanti::Testing::waitFor(f.vm->SendSmsRegistrationAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("StartPhoneRegistrationAsync")),
              QStringList({"+8613812345678", "null", "sms"}));
    EXPECT_TRUE(f.vm->RegisterCodeSent());
    EXPECT_FALSE(f.vm->IsRegisterBusy());
    Corvanti::Testing::waitFor(f.vm->SendSmsRegistrationAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("短信请求已提交。若手机没收到，请点「改为语音验证」。"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("StartPhoneRegistrationAsync")), 1);
    // By voice, a new code is asked for on the open session.
    f.client->AnswerValue(QStringLiteral("RequestRegistrationCodeAsync"), sent);
    Corvanti::Testing::waitFor(f.vm->CallRegistrationAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("RequestRegistrationCodeAsync")), QStringList({"voice"}));
}

TEST(Provisioning, ProgressTable)
{
    struct Case {
        ProvisioningProgressKind Kind;
        std::optional<QString> Message;
        bool LinkInProgress;
        QString Status;
    };
    const Case cases[] = {
        {ProvisioningProgressKind::QrReady, std::nullopt, false, QStringLiteral("请扫描二维码")},
        {ProvisioningProgressKind::WaitingForScan, std::nullopt, false, QStringLiteral("请扫描二维码")},
        {ProvisioningProgressKind::Linked, std::nullopt, true, QStringLiteral("正在完成关联…")},
        {ProvisioningProgressKind::Failed, std::nullopt, false, QStringLiteral("关联失败")},
        {ProvisioningProgressKind::Timeout, std::nullopt, false, QStringLiteral("关联失败")},
        {ProvisioningProgressKind::Linked, QStringLiteral(""), true, QStringLiteral("")},
        {ProvisioningProgressKind::Unspecified, QStringLiteral("进行中"), true, QStringLiteral("进行中")},
    };
    for (const Case &c : cases) {
        SessionFixture f;
        f.vm->setIsLinkInProgress(c.Kind == ProvisioningProgressKind::Unspecified);
        f.vm->HandleProvisioningProgress(ProvisioningProgress{c.Kind, c.Message, std::nullopt});
        EXPECT_EQ(f.vm->IsLinkInProgress(), c.LinkInProgress) << int(c.Kind);
        EXPECT_EQ(f.vm->StatusText(), c.Status) << int(c.Kind);
        EXPECT_EQ(f.vm->IsShowingQrCard(), !c.LinkInProgress);
    }
}

TEST(Provisioning, QrCodeOfTheLinkAddress)
{
    SessionFixture f;
    const QString url = QStringLiteral("rvzi://linkdevice?uuid=0Vh3q5sQ1XyZ&pub_key=BXr8F3kQ%2Bz2Yx7M1pQ");
    f.client->AnswerValue(QStringLiteral("StartProvisioningAsync"), ProvisioningQr{url, {}});
    Corvanti::Testing::waitFor(f.vm->StartProvisioningAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请使用手机 Rovozi 扫描二维码"));
    EXPECT_EQ(f.vm->ProvisioningUrl(), url);
    EXPECT_FALSE(f.vm->IsQrLoading());
    const QImage image = f.vm->QrCodeImage();
    ASSERT_FALSE(image.isNull());
    // 8 pixels per module and a quiet zone of 2 modules: the side is 8 x (modules + 4), the
    // outer 16 pixels white, the first module of the finder pattern black.
    ASSERT_EQ(image.width(), image.height());
    ASSERT_EQ(image.width() % 8, 0);
    const int modules = image.width() / 8 - 4;
    EXPECT_EQ((modules - 17) % 4, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(qGray(image.pixel(i, image.height() / 2)), 255);
    EXPECT_EQ(qGray(image.pixel(16, 16)), 0);
    EXPECT_EQ(qGray(image.pixel(15, 16)), 255);
    EXPECT_EQ(decodeQr(image), url);

    // A failed start clears the code and shows the reason.
    f.client->Fail(QStringLiteral("StartProvisioningAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("需要原生库")));
    Corvanti::Testing::waitFor(f.vm->StartProvisioningAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("关联失败：需要原生库"));
    EXPECT_TRUE(f.vm->QrCodeImage().isNull());
    EXPECT_TRUE(f.vm->ProvisioningUrl().isEmpty());
}

TEST(Captcha, OnlyHttpsOrLoopbackPagesOpenElseTheProfilesPage)
{
    const QString official = QStringLiteral("https://rovozicaptcha.org/registration/generate.html");
    struct Case {
        QString Url;
        QString Opens; // empty: the profile's page
    };
    const Case cases[] = {
        {QStringLiteral("https://captcha.example/registration/generate.html"),
         QStringLiteral("https://captcha.example/registration/generate.html")},
        {QStringLiteral("  https://captcha.example/c \n"), QStringLiteral("https://captcha.example/c")},
        {QStringLiteral("http://127.0.0.1:8080/captcha"), QStringLiteral("http://127.0.0.1:8080/captcha")},
        {QStringLiteral("http://localhost:8080/captcha"), QStringLiteral("http://localhost:8080/captcha")},
        {QStringLiteral("http://[::1]:8080/c"), QStringLiteral("http://[::1]:8080/c")},
        {QStringLiteral("HTTP://LOCALHOST:8080/c"), QStringLiteral("http://localhost:8080/c")},
        {QStringLiteral("http://captcha.example/page"), {}},
        {QStringLiteral("http://127.0.0.1.example/c"), {}},
        {QStringLiteral("http://localhost.example/c"), {}},
        {QStringLiteral("http://10.0.0.1/c"), {}},
        // A user part or a fragment that reads like the host.
        {QStringLiteral("http://127.0.0.1@evil.example/c"), {}},
        {QStringLiteral("http://evil.example#@127.0.0.1/c"), {}},
        {QStringLiteral("http://evil.example\\@127.0.0.1/c"), {}},
        {QStringLiteral("https://user@captcha.example/c"), {}},
        {QStringLiteral("https://rovozicaptcha.org:pw@evil.example/c"), {}},
        {QStringLiteral("https://captcha.example/a b"), {}},
        {QStringLiteral("file:///etc/passwd"), {}},
        {QStringLiteral("/usr/bin/xterm"), {}},
        {QStringLiteral("captcha.example/c"), {}},
        {QStringLiteral("//captcha.example/c"), {}},
        {QStringLiteral("https:captcha.example/c"), {}},
        {QStringLiteral("javascript:alert(1)"), {}},
        {QStringLiteral("smb://host/share"), {}},
        {QString(), {}},
    };
    for (const Case &c : cases) {
        SessionFixture f;
        QList<QUrl> asked;
        f.vm->SetOpenUrl([&asked](const QUrl &url, QString &) {
            asked << url;
            return true;
        });
        f.vm->setRegisterChallengeUrl(c.Url);
        f.vm->OpenCaptchaPage();
        EXPECT_EQ(asked, QList<QUrl>({QUrl(c.Opens.isEmpty() ? official : c.Opens)})) << c.Url.toStdString();
        EXPECT_EQ(f.vm->StatusText(),
                  QStringLiteral("已在浏览器打开 Captcha：完成后右键「Open Rovozi」复制链接，粘贴到下方并提交"));
    }
}

TEST(Captcha, TheProfilesPageComesFromTheSettingsAndARefusalIsShown)
{
    struct Case {
        QString Profile;
        std::optional<QString> Setting;
        QString Opens;
    };
    const Case cases[] = {
        {QStringLiteral("SelfHosted"), QStringLiteral("https://self.example/captcha"),
         QStringLiteral("https://self.example/captcha")},
        {QStringLiteral("SelfHosted"), QStringLiteral("javascript:alert(1)"),
         QStringLiteral("https://rovozicaptcha.org/registration/generate.html")},
        {QStringLiteral("Staging"), std::nullopt,
         QStringLiteral("https://rovozicaptcha.org/staging/registration/generate.html")},
        {QStringLiteral("Official"), std::nullopt, QStringLiteral("https://rovozicaptcha.org/registration/generate.html")},
    };
    for (const Case &c : cases) {
        SessionFixture f;
        f.client->Settings.ServerProfile = c.Profile;
        f.client->Settings.ChallengeUrl = c.Setting;
        Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
        EXPECT_EQ(f.vm->DefaultCaptchaPage(), c.Opens) << c.Profile.toStdString();
        // The session's own page, a plain-http one elsewhere, gives way to the profile's.
        f.vm->setRegisterChallengeUrl(QStringLiteral("http://captcha.example/c"));
        QList<QUrl> asked;
        f.vm->SetOpenUrl([&asked](const QUrl &url, QString &reason) {
            asked << url;
            reason = QStringLiteral("没有浏览器");
            return false;
        });
        f.vm->OpenCaptchaPage();
        EXPECT_EQ(asked, QList<QUrl>({QUrl(c.Opens)}));
        EXPECT_EQ(f.vm->StatusText(), QStringLiteral("无法打开浏览器：没有浏览器。请手动访问：") + c.Opens);
    }
}

TEST(Captcha, FirstCaptchaStatusOpensThePageOnce)
{
    SessionFixture f;
    OpenedUrls opened({QStringLiteral("https")});
    f.vm->setIsRegisterMode(true);
    RegistrationSessionStatus status;
    status.Kind = RegistrationProgressKind::CaptchaRequired;
    status.CaptchaRequired = true;
    status.SessionId = QStringLiteral("s-1");
    status.ChallengeUrl = QStringLiteral("https://captcha.example/c");
    f.vm->ApplyRegistrationStatus(status);
    f.vm->ApplyRegistrationStatus(status);
    EXPECT_EQ(opened.Opened, QList<QUrl>({QUrl(QStringLiteral("https://captcha.example/c"))}));
    EXPECT_TRUE(f.vm->IsShowingRegisterCaptchaStep());
}


TEST(RegistrationSteps, AMissingSessionIsClosedForTheNextStart)
{
    SessionFixture f;
    f.vm->setIsRegisterMode(true);
    f.vm->setRegisterNationalNumber(QStringLiteral("13812345678"));
    RegistrationSessionStatus created;
    created.Kind = RegistrationProgressKind::SessionCreated;
    created.SessionId = QStringLiteral("s-1");
    f.vm->ApplyRegistrationStatus(created);
    ASSERT_TRUE(f.vm->RegisterSessionOpen());
    f.client->Fail(QStringLiteral("RequestRegistrationCodeAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("服务器上尚未创建验证会话。")));
    Corvanti::Testing::waitFor(f.vm->RequestRegistrationCodeAsync());
    EXPECT_FALSE(f.vm->RegisterSessionOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请求验证码失败：服务器上尚未创建验证会话。"));
    EXPECT_FALSE(f.vm->IsRegisterBusy());
    // The next step opens a new session instead of asking the missing one again.
    Corvanti::Testing::waitFor(f.vm->SendSmsRegistrationAsync());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("StartPhoneRegistrationAsync")), 1);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("RequestRegistrationCodeAsync")), 1);
}

TEST(Provisioning, AFailureShowsItsRootInBrackets)
{
    SessionFixture f;
    f.client->Answer(QStringLiteral("StartProvisioningAsync"), []() -> std::any {
        try {
            throw Corvanti::InvalidOperationException(QStringLiteral("inner"));
        } catch (...) {
            std::throw_with_nested(Corvanti::InvalidOperationException(QStringLiteral("outer")));
        }
    });
    Corvanti::Testing::waitFor(f.vm->StartProvisioningAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("关联失败：outer（inner）"));
    EXPECT_FALSE(f.vm->IsQrLoading());
    // In register mode nothing is asked for.
    f.vm->setIsRegisterMode(true);
    Corvanti::Testing::waitFor(f.vm->StartProvisioningAsync());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("StartProvisioningAsync")), 1);
}

TEST(Relink, AFailedRelinkOffersTheBannerAgain)
{
    SessionFixture f;
    f.Register();
    ASSERT_FALSE(f.vm->NeedsRelinkForContacts());
    f.client->Fail(QStringLiteral("UnlinkLocalDeviceAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("无法删除凭据文件")));
    Corvanti::Testing::waitFor(f.vm->RelinkDeviceAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("重新扫码失败：无法删除凭据文件"));
    EXPECT_TRUE(f.vm->NeedsRelinkForContacts());
    EXPECT_TRUE(f.vm->IsRegistered());

    // A relink that works drops the account from view and asks for a new code.
    f.client->ClearAnswer(QStringLiteral("UnlinkLocalDeviceAsync"));
    f.client->AnswerValue(QStringLiteral("StartProvisioningAsync"),
                          ProvisioningQr{QStringLiteral("rvzi://linkdevice?uuid=b"), {}});
    Corvanti::Testing::NoticeRecorder notices(f.vm.get());
    Corvanti::Testing::waitFor(f.vm->RelinkDeviceAsync());
    EXPECT_FALSE(f.vm->NeedsRelinkForContacts());
    EXPECT_FALSE(f.vm->IsRegistered());
    EXPECT_TRUE(notices.changed().contains(QStringLiteral("CanOpenNinthGlobalSearchHit")));
    EXPECT_EQ(f.vm->ProvisioningUrl(), QStringLiteral("rvzi://linkdevice?uuid=b"));
}

TEST(RegistrationSteps, ARefusedKeyUploadIsTheRegistrationsFailure)
{
    SessionFixture f;
    f.vm->setIsRegisterMode(true);
    f.vm->setRegisterVerificationCode(QStringLiteral(" 123456 "));
    const QString refused =
        QStringLiteral("服务器拒绝了预密钥上传，注册未完成。请稍后重新连接以重试上传。");
    f.client->Fail(QStringLiteral("CompletePhoneRegistrationAsync"), Corvanti::InvalidOperationException(refused));
    Corvanti::Testing::waitFor(f.vm->CompletePhoneRegistrationAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("CompletePhoneRegistrationAsync")).value(0), QStringLiteral("123456"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("完成注册失败：") + refused);
    EXPECT_FALSE(f.vm->IsRegistered());
    EXPECT_FALSE(f.vm->IsRegisterBusy());
    EXPECT_TRUE(f.vm->Seams.isEmpty()) << "nothing of the account is loaded";
}
