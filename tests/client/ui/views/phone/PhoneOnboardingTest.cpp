// The phone install page: which register step shows, the "下一步" button's state, the captcha page
// that is opened, and what a delivered captcha token does.

#include "tests/client/ui/views/phone/PhoneFixture.h"

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::ContentButton;

TEST(PhoneOnboarding, EachRegisterStateShowsItsSteps)
{
    PhoneViewFixture f;
    auto view = f.MakeView();
    const struct {
        const char *Name;
        bool RegisterMode, CodeSent, CaptchaRequired;
        bool Link, Phone, Captcha, Verify, Next;
    } cases[] = {
        {"link mode", false, false, false, true, false, false, false, false},
        {"phone number", true, false, false, false, true, false, false, true},
        {"captcha", true, false, true, false, true, true, false, true},
        {"code sent", true, true, true, false, false, false, true, false},
        {"code sent in link mode", false, true, false, true, false, false, true, false},
    };
    for (const auto &c : cases) {
        f.ViewModel->setIsRegisterMode(c.RegisterMode);
        f.ViewModel->setRegisterCaptchaRequired(c.CaptchaRequired);
        f.ViewModel->setRegisterCodeSent(c.CodeSent);
        EXPECT_EQ(Shown(Named(view.get(), "LinkPanel")), c.Link) << c.Name;
        EXPECT_EQ(Shown(Named(view.get(), "PhoneStep")), c.Phone) << c.Name;
        EXPECT_EQ(Shown(Named(view.get(), "CaptchaStep")), c.Captcha) << c.Name;
        EXPECT_EQ(Shown(Named(view.get(), "VerifyStep")), c.Verify) << c.Name;
        EXPECT_EQ(Shown(Named(view.get(), "NextButton")), c.Next) << c.Name;
    }
}

TEST(PhoneOnboarding, NextIsGreyAndDisabledUntilTheNumberCanBeSent)
{
    PhoneViewFixture f;
    auto view = f.MakeView();
    f.ViewModel->setIsRegisterMode(true);
    auto *next = Named<ContentButton>(view.get(), "NextButton");
    ASSERT_NE(next, nullptr);
    ASSERT_FALSE(f.ViewModel->CanSendRegistrationCode());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(next->Background(), QStringLiteral("#E4E4E6"));
    EXPECT_EQ(next->Foreground(), QStringLiteral("#8E8E93"));

    f.ViewModel->setRegisterCountryCode(QStringLiteral("+86"));
    f.ViewModel->setRegisterNationalNumber(QStringLiteral("13812345678"));
    ASSERT_TRUE(f.ViewModel->CanSendRegistrationCode());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(next->Background(), QStringLiteral("#2C6BED"));
    EXPECT_EQ(next->Foreground(), QStringLiteral("#FFFFFF"));
}

TEST(PhoneOnboarding, OnlyASecureCaptchaPageOpensElseTheDefaultOne)
{
    PhoneViewFixture f;
    auto view = f.MakeView();
    const QString fallback = f.ViewModel->DefaultCaptchaPage();
    ASSERT_TRUE(fallback.startsWith(QStringLiteral("https://")));
    const struct {
        const char *Given;
        QString Opened;
    } cases[] = {
        {"  ", fallback},
        {"", fallback},
        {" https://captcha.example.org/registration/generate.html?x=1 ",
         QStringLiteral("https://captcha.example.org/registration/generate.html?x=1")},
        {"http://captcha.example.org/registration", fallback},
        {"http://127.0.0.1:8443/captcha", QStringLiteral("http://127.0.0.1:8443/captcha")},
        {"javascript:alert(1)", fallback},
        {"file:///etc/passwd", fallback},
        {"/registration/generate.html", fallback},
    };
    for (const auto &c : cases) {
        f.Captcha.CaptchaPages.clear();
        f.OpenedPages.clear();
        f.ViewModel->setRegisterChallengeUrl(QString::fromUtf8(c.Given));
        view->OpenCaptcha();
        EXPECT_EQ(f.Captcha.CaptchaPages, QStringList{c.Opened}) << c.Given;
        // The host shows none: the system browser opens the same page.
        EXPECT_EQ(f.OpenedPages, QStringList{c.Opened}) << c.Given;
    }
    // A host that shows the page keeps it: nothing opens outside, and the user is told.
    f.Captcha.ShowsCaptcha = true;
    f.OpenedPages.clear();
    view->OpenCaptcha();
    EXPECT_TRUE(f.OpenedPages.isEmpty());
    EXPECT_EQ(f.ViewModel->StatusText(), QStringLiteral("请在页面中完成验证"));
}

TEST(PhoneOnboarding, ATokenWithoutAnOpenSessionIsKeptForTheNextStep)
{
    PhoneViewFixture f;
    auto view = f.MakeView();
    f.Captcha.ShowsCaptcha = true;
    f.ViewModel->setIsRegisterMode(true);
    view->OpenCaptcha();
    ASSERT_TRUE(f.Captcha.OnToken);
    f.Client->ClearCalls();
    f.Captcha.OnToken(QStringLiteral("signal-hcaptcha.token-1"));
    drainUiLoop();
    EXPECT_EQ(f.ViewModel->StatusText(), QStringLiteral("人机验证已完成，请点下一步发送短信"));
    EXPECT_EQ(f.ViewModel->RegisterCaptchaToken(), QStringLiteral("signal-hcaptcha.token-1"));
    EXPECT_EQ(f.Client->CallCount(QStringLiteral("SubmitRegistrationCaptchaAsync")), 0);

    // With a session open the token goes to the service at once.
    f.ViewModel->setRegisterSessionOpen(true);
    f.Captcha.OnToken(QStringLiteral("signal-hcaptcha.token-2"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.Client->CallCount(QStringLiteral("SubmitRegistrationCaptchaAsync")) == 1; }, 5000));
    EXPECT_EQ(f.Client->LastArgs(QStringLiteral("SubmitRegistrationCaptchaAsync")).value(0),
              QStringLiteral("signal-hcaptcha.token-2"));
}

TEST(PhoneOnboarding, PickingACountrySetsItAndClosesThePicker)
{
    PhoneViewFixture f;
    auto view = f.MakeView();
    f.ViewModel->setIsRegisterMode(true);
    qobject_cast<QAbstractButton *>(Named(view.get(), "DialButton"))->click();
    ASSERT_TRUE(f.ViewModel->IsCountryPickerOpen());
    EXPECT_TRUE(Shown(Named(view.get(), "CountryList")));
    ASSERT_FALSE(f.ViewModel->Countries().isEmpty());
    const auto wanted = f.ViewModel->Countries().last();
    QAbstractButton *entry = ButtonWith(view.get(), "CountryEntry", "Iso", wanted.Iso);
    ASSERT_NE(entry, nullptr);
    entry->click();
    EXPECT_EQ(f.ViewModel->RegisterCountryCode(), wanted.DialCode);
    EXPECT_FALSE(f.ViewModel->IsCountryPickerOpen());
    EXPECT_FALSE(Shown(Named(view.get(), "CountryList")));
    EXPECT_EQ(Named<QLabel>(view.get(), "DialLabel")->text(), f.ViewModel->SelectedCountryLabel());
}

} // namespace
} // namespace Quelvan::Testing
