// The service's pinned root: which profiles and hosts use it, and what a TLS handshake against a
// local server accepts with it.

#include "client/net/rest/RovoziCertificateAuthority.h"
#include "client/net/rest/RovoziRestClient.h"
#include "tests/client/net/rest/RestTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace Quelvan::Net::Http;
using namespace RestTesting;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;
using Corvanti::Testing::TestCertificate;
using Quelvan::Core::RovoziServerProfile;

TEST(TrustRoot, ThePinnedRootIsUsedForTheServicesProfilesAndHosts)
{
    const QSslCertificate root = RovoziCertificateAuthority::RootCertificate();
    ASSERT_FALSE(root.isNull());
    // A root is issued by itself, so both names have to be the same.
    EXPECT_EQ(root.issuerInfo(QSslCertificate::CommonName), root.subjectInfo(QSslCertificate::CommonName));
    EXPECT_FALSE(RovoziCertificateAuthority::Pem().endsWith('\n'));

    struct Case {
        RovoziServerProfile profile;
        QString url;
        bool pinned;
    };
    // For Official and Staging the profile alone decides, whatever the URL, even an empty one. For
    // SelfHosted the host decides: case is ignored and deeper subdomains count, but the bare
    // domain does not. A name that merely ends in the same letters, or has the domain in the
    // middle, is no match. Without a scheme, "chat.rovozi.org/v1" has no host to compare.
    const Case cases[] = {
        {RovoziServerProfile::Official, QStringLiteral("https://self.example.test"), true},
        {RovoziServerProfile::Staging, QString(), true},
        {RovoziServerProfile::SelfHosted, QStringLiteral("https://CHAT.ROVOZI.ORG/v1"), true},
        {RovoziServerProfile::SelfHosted, QStringLiteral("https://cdn3.rovozi.org"), true},
        {RovoziServerProfile::SelfHosted, QStringLiteral("https://chat.staging.Rovozi.org"), true},
        {RovoziServerProfile::SelfHosted, QStringLiteral("https://rovozi.org"), false},
        {RovoziServerProfile::SelfHosted, QStringLiteral("https://notrovozi.org"), false},
        {RovoziServerProfile::SelfHosted, QStringLiteral("https://rovozi.org.evil.test"), false},
        {RovoziServerProfile::SelfHosted, QStringLiteral("chat.rovozi.org/v1"), false},
        {RovoziServerProfile::SelfHosted, QStringLiteral("https://"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        Quelvan::Core::RovoziServerOptions options;
        options.Profile = c.profile;
        options.ApiBaseUrl = c.url;
        EXPECT_EQ(RovoziCertificateAuthority::ShouldUseRovoziCa(options), c.pinned);
    }
}

namespace {

// A local server with the given certificate, and whether a client of the REST layer on these
// options completes a request to it. The failure text comes back for a refused handshake.
struct Handshake {
    // True only when the reply text arrived intact. The error stays empty unless the request
    // threw.
    bool accepted = false;
    QString error;
};

// Each call has a server and a client of its own, so no connection or request count carries over
// from one case to the next.
Handshake handshake(const TestCertificate &certificate, RovoziServerProfile profile, bool allowInsecure)
{
    LocalHttpServer server;
    server.start(certificate);
    server.setHandler([](const Corvanti::Testing::HttpRequest &) { return HttpResponse::text(200, "hello"); });
    auto options = optionsFor(server.origin(), profile);
    options->AllowInsecureTls = allowInsecure;
    RovoziRestClient client(options);
    try {
        const bool ok = Testing::waitFor(client.GetStringAsync(QStringLiteral("v1/x"))) == QStringLiteral("hello");
        return {ok, {}};
    } catch (const Corvanti::HttpRequestException &e) {
        // A refusal has to come during the handshake, before the request and its headers reach a
        // server that was not accepted.
        EXPECT_EQ(server.requestCount(), 0);
        return {false, e.message()};
    }
}

} // namespace

TEST(TrustRoot, AServerChainingToThePinnedRootIsAcceptedOnlyUnderItsOwnName)
{
    // Called for its effect, before any client of this test exists. The certificate it also holds
    // is fetched further down.
    SystemTrust::installed();
    const TestCertificate pinnedRoot = TestCertificate::createAuthority("Corvanti Test Pinned Root");
    // The setter is static, so the new root applies beyond this test's own objects. The check
    // after it requires RootCertificate() to follow the new text, even if another test has already
    // asked for the root.
    RovoziCertificateAuthority::SetPem(pinnedRoot.certificatePem);
    ASSERT_EQ(RovoziCertificateAuthority::RootCertificate(), pinnedRoot.certificate);

    const TestCertificate named = TestCertificate::issue(pinnedRoot);
    const TestCertificate misnamed = TestCertificate::issue(pinnedRoot, "DNS:other.example.test", "other.example.test");
    const TestCertificate stranger = TestCertificate::create();
    const TestCertificate platformTrusted = SystemTrust::installed().server;

    // The certificate is held by reference, so the four certificates above must outlive the table.
    struct Case {
        const char *name;
        const TestCertificate &certificate;
        RovoziServerProfile profile;
        bool accepted;
    };
    // On a pinned profile the pinned root is added to the platform's roots and does not replace
    // them, which is why the platform row is accepted there. On a self-hosted server only the
    // platform's roots count.
    const Case cases[] = {
        {"pinned root, matching name", named, RovoziServerProfile::Official, true},
        {"pinned root, other name", misnamed, RovoziServerProfile::Official, false},
        {"unknown self-signed", stranger, RovoziServerProfile::Official, false},
        {"platform root on a pinned profile", platformTrusted, RovoziServerProfile::Official, true},
        // The pinned root vouches only for the service's hosts.
        {"pinned root on a self-hosted server", named, RovoziServerProfile::SelfHosted, false},
        {"platform root on a self-hosted server", platformTrusted, RovoziServerProfile::SelfHosted, true},
        {"unknown self-signed, self-hosted", stranger, RovoziServerProfile::SelfHosted, false},
    };
    for (const Case &c : cases) {
        // Both values share one expected result: AllowInsecureTls must neither open a refused case
        // nor close an accepted one. Seven rows therefore make fourteen handshakes.
        for (const bool insecure : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (insecure ? ", AllowInsecureTls" : ""));
            const Handshake result = handshake(c.certificate, c.profile, insecure);
            EXPECT_EQ(result.accepted, c.accepted) << result.error.toStdString();
        }
    }
    // Shows that the misnamed server was turned away for its name and not for an unknown issuer,
    // even with AllowInsecureTls on.
    EXPECT_TRUE(handshake(misnamed, RovoziServerProfile::Official, true).error.contains(QStringLiteral("host name")));
}
