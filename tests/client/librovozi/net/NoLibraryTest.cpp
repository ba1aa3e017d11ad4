// Without librovozi every networking entry refuses with its own message, before any native call.
// The library is probed once per process, so these run in a child started without it.

#include "client/librovozi/net/AuthenticatedApiSocket.h"
#include "client/librovozi/net/AuthenticatedMessageSocket.h"
#include "client/librovozi/net/CdsiNative.h"
#include "client/librovozi/net/FfiChatConnection.h"
#include "client/librovozi/net/FfiRegistrationService.h"
#include "client/librovozi/net/ProvisioningSocket.h"
#include "client/librovozi/net/UnauthenticatedApiSocket.h"
#include "tests/client/librovozi/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace Testing = Corvanti::Testing;
using NetTesting::officialOptions;

namespace {

// The message of the invalid-operation (or argument) error the task ends with; anything else is reported.
template <typename T>
QString refusal(QCoro::Task<T> &&task)
{
    try {
        Testing::waitFor(std::move(task));
        return QStringLiteral("<no failure>");
    } catch (const Corvanti::UserFacingException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("<other failure: %1>").arg(QString::fromUtf8(e.what()));
    }
}

int mismatches()
{
    using namespace Quelvan::Net;
    const QString connect = QString::fromUtf8("FFI 聊天连接需要 rovozi_ffi（native/rovozi_ffi.dll）。");
    const QString send = QString::fromUtf8("FFI 聊天连接需要 rovozi_ffi。");
    int failed = 0;
    const auto expect = [&](const char *what, const QString &actual, const QString &wanted) {
        if (actual != wanted) {
            std::fprintf(stderr, "%s: %s\n", what, actual.toUtf8().constData());
            ++failed;
        }
    };
    expect("authenticated connect",
           refusal(Ffi::FfiChatConnection::ConnectAuthenticatedAsync(officialOptions(), "a", 1, "p")), connect);
    expect("anonymous connect", refusal(Ffi::FfiChatConnection::ConnectUnauthenticatedAsync(officialOptions())),
           connect);
    Ffi::FfiChatConnection unconnected(officialOptions(), true);
    expect("send", refusal(unconnected.SendAsync("GET", "/x", std::nullopt)), send);

    WebSocket::AuthenticatedApiSocket device(officialOptions());
    device.SetCredentials(QStringLiteral("a"), 1, QStringLiteral("p"));
    expect("device socket", refusal(device.SendAsync("GET", "/x", std::nullopt, {}, {})), connect);
    WebSocket::UnauthenticatedApiSocket anonymous(officialOptions());
    expect("anonymous socket",
           refusal(anonymous.SendAsync("GET", "/x", std::nullopt, std::nullopt, {}, std::nullopt, {})), connect);
    Messaging::AuthenticatedMessageSocket messages(officialOptions(), "a", 1, "p");
    expect("message socket", refusal(messages.StartAsync()), connect);

    Provisioning::ProvisioningSocket provisioning(officialOptions());
    expect("provisioning", refusal(provisioning.RunAsync({})),
           QString::fromUtf8("FFI 配钥连接需要 rovozi_ffi（native/rovozi_ffi.dll）。"));
    expect("registration", refusal(Ffi::FfiRegistrationService::CreateAsync(officialOptions(), "+15551234567")),
           connect);
    expect("contact discovery",
           refusal(Quelvan::LibRovozi::Native::CdsiNative::LookupAsync(
               Quelvan::LibRovozi::Native::CdsiNative::EnvironmentProduction, std::nullopt, "", "", {})),
           QString::fromUtf8("CDSI 需要 rovozi_ffi。"));

    // Disposal never needs the library.
    Testing::waitFor(device.DisposeAsync());
    Testing::waitFor(anonymous.DisposeAsync());
    Testing::waitFor(messages.DisposeAsync());
    Testing::waitFor(provisioning.DisposeAsync());
    Testing::waitFor(unconnected.DisposeAsync());
    return failed;
}

} // namespace

TEST(NetworkingWithoutLibraryDeathTest, EveryEntryRefusesWithItsOwnMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("ROVOZI_FFI_PATH");
            const bool absent = !Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable();
            std::_Exit(absent && mismatches() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
