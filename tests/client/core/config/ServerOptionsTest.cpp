#include "client/core/config/RovoziServerOptions.h"
#include "client/core/config/ServiceHosts.h"
#include "common/Errors.h"

#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core;
using Corvanti::Testing::TempDataDir;

namespace {

RovoziServerOptions fromEnv(QHash<QString, QString> values)
{
    return RovoziServerOptions::FromEnvironment(FixedEnvironment(std::move(values)));
}

void expectEndpointSet(const RovoziServerOptions &o, const ServiceHosts::EndpointSet &set)
{
    EXPECT_EQ(o.ApiBaseUrl, QString(set.ApiBaseUrl));
    EXPECT_EQ(o.CdnUrl, QString(set.CdnUrl));
    EXPECT_EQ(o.Cdn2Url, QString(set.Cdn2Url));
    EXPECT_EQ(o.Cdn3Url, QString(set.Cdn3Url));
    EXPECT_EQ(o.StorageUrl, QString(set.StorageUrl));
    EXPECT_EQ(o.ChallengeUrl, QString(set.ChallengeUrl));
    EXPECT_EQ(o.SfuUrl, QString(set.SfuUrl));
    EXPECT_EQ(o.ResourcesUrl, QString(set.ResourcesUrl));
}

} // namespace

TEST(ServerOptions, EmptyEnvironmentGivesTheOfficialService)
{
    TempDataDir temp;
    const auto o = fromEnv({});
    EXPECT_EQ(o.Profile, RovoziServerProfile::Official);
    EXPECT_TRUE(o.IsOfficialLike());
    expectEndpointSet(o, ServiceHosts::Official);
    EXPECT_TRUE(o.ChallengeUrl->endsWith("/registration/generate.html"));
    EXPECT_EQ(o.UserAgent, "Rovozi-Desktop/8.24.1");
    EXPECT_FALSE(o.AllowInsecureTls);
    EXPECT_TRUE(o.EnablePqKeys);
    EXPECT_EQ(o.DataDirectory, temp.dataHome() + "/Quelvan");
    EXPECT_EQ(o.DeviceName.split(' ').size(), 2);
    EXPECT_EQ(o.DeviceName.split(' ').last(), "Desktop");
    EXPECT_EQ(o.Proxy, SystemProxyConfig::Current());
}

TEST(ServerOptions, ProfileWords)
{
    const std::vector<std::pair<QString, RovoziServerProfile>> cases{
        {" Staging ", RovoziServerProfile::Staging},   {"stage", RovoziServerProfile::Staging},
        {"foo", RovoziServerProfile::SelfHosted},      {"", RovoziServerProfile::Official},
        {"   ", RovoziServerProfile::Official},        {"PROD", RovoziServerProfile::Official},
        {"production", RovoziServerProfile::Official}, {"rovozi", RovoziServerProfile::Official},
        {"Official", RovoziServerProfile::Official},
    };
    for (const auto &[word, profile] : cases) {
        EXPECT_EQ(RovoziServerOptions::ParseProfile(word), profile) << word.toStdString();
        EXPECT_EQ(fromEnv({{"ROVOZI_SERVER_PROFILE", word}}).Profile, profile) << word.toStdString();
    }
    expectEndpointSet(fromEnv({{"ROVOZI_SERVER_PROFILE", " Staging "}}), ServiceHosts::Staging);
    const auto self = fromEnv({{"ROVOZI_SERVER_PROFILE", "foo"}});
    EXPECT_EQ(self.ApiBaseUrl, "https://localhost");
    EXPECT_FALSE(self.CdnUrl || self.SfuUrl || self.ResourcesUrl);
    EXPECT_EQ(self.UserAgent, "Quelvan/0.2.0");
}

TEST(ServerOptions, TheServiceIsRecognisedFromTheApiUrl)
{
    const auto o = fromEnv({{"ROVOZI_SERVER_PROFILE", "selfhosted"},
                            {"ROVOZI_SERVER_URL", " https://chat.rovozi.org/ "},
                            {"ROVOZI_CDN_URL", "https://my-cdn.example"},
                            {"ROVOZI_SERVER_INSECURE_TLS", "1"}});
    EXPECT_EQ(o.Profile, RovoziServerProfile::Official);
    EXPECT_FALSE(o.AllowInsecureTls);
    EXPECT_EQ(o.ApiBaseUrl, "https://chat.rovozi.org/");
    EXPECT_EQ(o.CdnUrl, "https://my-cdn.example");
    EXPECT_EQ(o.StorageUrl, QString(ServiceHosts::Official.StorageUrl));
    EXPECT_EQ(o.SfuUrl, QString(ServiceHosts::Official.SfuUrl));
    EXPECT_EQ(o.UserAgent, "Rovozi-Desktop/8.24.1");

    const auto staging =
        fromEnv({{"ROVOZI_SERVER_PROFILE", "x"}, {"ROVOZI_SERVER_URL", "https://chat.staging.rovozi.org"}});
    EXPECT_EQ(staging.Profile, RovoziServerProfile::Staging);
    EXPECT_EQ(staging.ChallengeUrl, QString(ServiceHosts::Staging.ChallengeUrl));

    // Only endpoints that are none are filled; an empty one is left alone.
    RovoziServerOptions manual;
    manual.ApiBaseUrl = "https://rovozi.org/";
    manual.CdnUrl = QString("");
    manual.UserAgent = "Other/1.0";
    manual.InferMissingEndpointsFromApiHost();
    EXPECT_EQ(manual.Profile, RovoziServerProfile::Official);
    EXPECT_EQ(manual.CdnUrl, QString(""));
    EXPECT_EQ(manual.Cdn2Url, QString(ServiceHosts::Official.Cdn2Url));
    EXPECT_EQ(manual.UserAgent, "Other/1.0");
    EXPECT_EQ(manual.ApiBaseUrl, "https://rovozi.org/");
}

TEST(ServerOptions, OverridesAndFlags)
{
    const auto cdn2 = fromEnv({{"ROVOZI_CDN2_URL", " https://cdn2.mirror.example "}});
    EXPECT_EQ(cdn2.Cdn2Url, "https://cdn2.mirror.example");
    EXPECT_EQ(cdn2.CdnUrl, QString(ServiceHosts::Official.CdnUrl));

    EXPECT_EQ(fromEnv({{"ROVOZI_USER_AGENT", "Quelvan/9.9"}}).UserAgent, "Rovozi-Desktop/8.24.1");
    EXPECT_EQ(fromEnv({{"ROVOZI_USER_AGENT", "MyAgent/1"}}).UserAgent, "MyAgent/1");
    EXPECT_EQ(fromEnv({{"ROVOZI_DATA_DIR", " /tmp/q "}}).DataDirectory, "/tmp/q");

    struct Flag {
        QString value;
        bool insecure;
    };
    for (const auto &[value, insecure] :
         std::vector<Flag>{{"TRUE", true}, {"1", true}, {"true", true}, {" 1", false}, {"yes", false}, {"", false}}) {
        const auto o = fromEnv({{"ROVOZI_SERVER_PROFILE", "self"},
                                {"ROVOZI_SERVER_URL", "https://my.server.example"},
                                {"ROVOZI_SERVER_INSECURE_TLS", value}});
        EXPECT_EQ(o.AllowInsecureTls, insecure) << value.toStdString();
    }
    EXPECT_FALSE(fromEnv({{"ROVOZI_SERVER_INSECURE_TLS", "1"}}).AllowInsecureTls); // official

    for (const auto &[value, pq] :
         std::vector<Flag>{{"0", false}, {"yes", false}, {"   ", true}, {"TRUE", true}, {"1", true}, {" 1", false}}) {
        EXPECT_EQ(fromEnv({{"ROVOZI_ENABLE_PQ_KEYS", value}}).EnablePqKeys, pq) << value.toStdString();
    }
}

TEST(ServerOptions, SealedSenderTrustRoot)
{
    const QByteArray builtIn = QByteArray::fromBase64(RovoziServerOptions::DefaultSealedSenderTrustRoot.data());
    ASSERT_EQ(builtIn.size(), 33);
    for (const char *profile : {"official", "staging", "self"})
        EXPECT_EQ(fromEnv({{"ROVOZI_SERVER_PROFILE", profile}}).SealedSenderTrustRootKey(), builtIn) << profile;

    const QByteArray own = QByteArray(1, '\x05') + QByteArray(32, '\x7f');
    EXPECT_EQ(fromEnv({{"ROVOZI_SEALED_SENDER_TRUST_ROOT", " " + own.toBase64() + " "}}).SealedSenderTrustRootKey(),
              own);
    EXPECT_EQ(fromEnv({{"ROVOZI_SEALED_SENDER_TRUST_ROOT", own.sliced(1).toBase64()}}).SealedSenderTrustRootKey(), own)
        << "the 32 bytes alone";
    QByteArray otherType = own;
    otherType[0] = '\x06';
    for (const QByteArray &bad : {QByteArray("*not base64*"), otherType.toBase64(), own.first(20).toBase64()}) {
        const auto o = fromEnv({{"ROVOZI_SEALED_SENDER_TRUST_ROOT", QString::fromLatin1(bad)}});
        EXPECT_THROW(o.SealedSenderTrustRootKey(), Corvanti::FormatException) << bad.toStdString();
    }
}

TEST(ServerOptions, ApiAndCdnBases)
{
    RovoziServerOptions o;
    o.ApiBaseUrl = "https://h///";
    EXPECT_EQ(o.ApiBaseUri().toString(), "https://h/");
    EXPECT_EQ(o.CdnBaseUrl(), "https://h");
    o.CdnUrl = QString("https://c//");
    EXPECT_EQ(o.CdnBaseUrl(), "https://c");
    o.CdnUrl = QString("  ");
    EXPECT_EQ(o.CdnBaseUrl(), "https://h");

    o.ApiBaseUrl = "http://127.0.0.1:8080/api";
    EXPECT_EQ(o.ApiBaseUri().toString(), "http://127.0.0.1:8080/api/");
    for (const QString &bad : {QString(""), QString("   "), QString("relative/path"), QString("/")}) {
        o.ApiBaseUrl = bad;
        EXPECT_THROW(o.ApiBaseUri(), Corvanti::UriFormatException) << bad.toStdString();
    }
}

TEST(ServerOptions, SelfHostedProfileLeavesEndpointsInPlace)
{
    auto o = fromEnv({});
    o.AllowInsecureTls = true;
    o.ApplyProfile(RovoziServerProfile::SelfHosted);
    EXPECT_EQ(o.Profile, RovoziServerProfile::SelfHosted);
    expectEndpointSet(o, ServiceHosts::Official);
    EXPECT_TRUE(o.AllowInsecureTls);
    EXPECT_EQ(RovoziServerProfileName(o.Profile), "SelfHosted");
}
