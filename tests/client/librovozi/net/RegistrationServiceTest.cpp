#include "client/librovozi/native/LibRovoziException.h"
#include "client/librovozi/net/FfiRegistrationService.h"
#include "tests/client/librovozi/net/NetTestSupport.h"

#include <gtest/gtest.h>

using namespace Quelvan::Net::Ffi;
using Quelvan::LibRovozi::Native::ChatConnectionNative;
using Quelvan::LibRovozi::Native::LibRovoziException;
using Quelvan::Net::Http::VerificationSessionResponse;
namespace Testing = Corvanti::Testing;
using NetTesting::officialOptions;

namespace {

class Registration : public NetTesting::NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        FakeRovozi::SetRegistration({});
        FakeRovozi::RegistrationLog();
    }

    static std::shared_ptr<FfiRegistrationService> create()
    {
        return Testing::waitFor(FfiRegistrationService::CreateAsync(officialOptions(), "+8613800138000"));
    }

    // Asks for the other environment and back; says whether the production manager was destroyed,
    // which it is only when nothing holds it any more.
    static bool productionManagerReleased()
    {
        const long before = FakeRovozi::CallCount("rovozi_connection_manager_destroy");
        ChatConnectionNative::EnsureConnectionManager(*officialOptions(Quelvan::Core::RovoziServerProfile::Staging));
        const bool released = FakeRovozi::CallCount("rovozi_connection_manager_destroy") > before;
        ChatConnectionNative::EnsureConnectionManager(*officialOptions()); // the staging one goes at once
        return released;
    }
};

} // namespace

TEST_F(Registration, ReadStateReportsTheSession)
{
    FakeRovozi::SetRegistration({"abc-session", false, true, 0xFFFFFFFFu, 0, 30, QByteArray("\x01\x00\x07", 3)});
    const auto service = create();
    const VerificationSessionResponse state = service->ReadState();
    EXPECT_EQ(state.Id, "abc-session");
    EXPECT_FALSE(state.AllowedToRequestCode);
    EXPECT_TRUE(state.Verified);
    EXPECT_EQ(state.NextSms, std::nullopt);
    EXPECT_EQ(state.NextCall, std::optional<qint64>(0));
    EXPECT_EQ(state.NextVerificationAttempt, std::optional<qint64>(30));
    EXPECT_EQ(state.RequestedInformation, (QList<QString>{"captcha", "pushChallenge", "unknown:7"}));
    // Each read takes its own session handle and gives it back.
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_registration_session_destroy"), 1);
    EXPECT_EQ(FfiRegistrationService::OptionalSeconds(4294967294u), std::optional<qint64>(4294967294));
    Testing::waitFor(service->DisposeAsync());
}

TEST_F(Registration, EachStepPassesItsArgumentsAndReturnsTheNewState)
{
    const auto service = create();
    EXPECT_EQ(FakeRovozi::RegistrationLog(), QStringList({"create number=+8613800138000"}));
    EXPECT_EQ(Testing::waitFor(service->SubmitCaptchaAsync("captcha-token", {})).Id, "session-1");
    FakeRovozi::SetRegistration({"session-1", true, false, 120, 0, 0, QByteArray()});
    const VerificationSessionResponse requested =
        Testing::waitFor(service->RequestCodeAsync("sms", "ios", {"zh-CN", QString::fromUtf8("粤"), "en"}, {}));
    EXPECT_EQ(requested.NextSms, std::optional<qint64>(120));
    EXPECT_EQ(requested.RequestedInformation, QList<QString>());
    Testing::waitFor(service->RequestCodeAsync("voice", "android", {}, {}));
    Testing::waitFor(service->SubmitCodeAsync("123456", {}));
    Testing::waitFor(service->ResumeAsync({}));
    EXPECT_EQ(FakeRovozi::RegistrationLog(),
              QStringList({"captcha=captcha-token",
                           QString::fromUtf8("code transport=sms client=ios languages=[zh-CN,粤,en]"),
                           "code transport=voice client=android languages=[] bytes=null lengths=null",
                           "submit code=123456", "resume session=session-1 number=+8613800138000"}));
    // The resumed service replaced the first one, which is gone with its bridge.
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_registration_service_destroy"), 1);
    Testing::waitFor(service->DisposeAsync());
    Testing::waitFor(service->DisposeAsync());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_registration_service_destroy"), 2);
    EXPECT_THROW(service->ReadState(), Corvanti::ObjectDisposedException);
    try {
        Testing::waitFor(service->SubmitCodeAsync("1", {}));
        ADD_FAILURE() << "a disposed service took a step";
    } catch (const Corvanti::ObjectDisposedException &e) {
        EXPECT_TRUE(e.message().contains("FfiRegistrationService"));
    }
}

TEST_F(Registration, EmptyResultsAreFailuresAndAFailedResumeKeepsTheSession)
{
    FakeRovozi::NextAsync(FakeAsyncNullResult);
    try {
        create();
        ADD_FAILURE() << "created without a service";
    } catch (const LibRovoziException &e) {
        EXPECT_EQ(e.message(), "librovozi returned an empty registration service");
        EXPECT_EQ(e.ErrorType(), 0u);
        EXPECT_EQ(e.RetryAfterSeconds(), std::nullopt);
    }
    const auto service = create();
    FakeRovozi::NextAsync(FakeAsyncNullResult);
    try {
        Testing::waitFor(service->ResumeAsync({}));
        ADD_FAILURE() << "resumed without a service";
    } catch (const LibRovoziException &e) {
        EXPECT_EQ(e.message(), "librovozi returned an empty resumed registration service");
    }
    FakeRovozi::NextAsync(FakeAsyncFail);
    EXPECT_THROW(Testing::waitFor(service->ResumeAsync({})), LibRovoziException);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_registration_service_destroy"), 0);
    EXPECT_EQ(service->ReadState().Id, "session-1");
    Testing::waitFor(service->DisposeAsync());
}

TEST_F(Registration, TheChatBridgeHoldsTheManagerForAsLongAsTheLibraryHoldsIt)
{
    // The start fails before the library took the bridge: freed here, the manager is free to go.
    FakeRovozi::FailNext("rovozi_registration_service_create_session");
    EXPECT_THROW(create(), LibRovoziException);
    EXPECT_EQ(bridgesReleased(), 0);
    EXPECT_TRUE(productionManagerReleased());

    // Started, then failed: the library gave the bridge back.
    FakeRovozi::NextAsync(FakeAsyncFail);
    EXPECT_THROW(create(), LibRovoziException);
    EXPECT_EQ(bridgesReleased(), 1);
    EXPECT_TRUE(productionManagerReleased());

    // A live service keeps its manager across a switch of environment, until it is disposed.
    const auto service = create();
    EXPECT_FALSE(productionManagerReleased());
    Testing::waitFor(service->SubmitCodeAsync("1", {})); // reaches a live manager through the bridge
    Testing::waitFor(service->DisposeAsync());
    EXPECT_EQ(bridgesReleased(), 2);
    // Two managers for each of the three switches but one, and the one the service held.
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 6);
}
