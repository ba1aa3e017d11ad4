#include "client/librovozi/net/CdsiNative.h"
#include "client/librovozi/native/LibRovoziException.h"
#include "common/Tasks.h"
#include "tests/client/librovozi/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quelvan::LibRovozi::Native;
namespace Testing = Corvanti::Testing;

namespace {

RovoziFfiCdsiLookupResponseEntry entry(quint64 e164, const char *aciHex, const char *pniHex)
{
    RovoziFfiCdsiLookupResponseEntry e{};
    e.E164 = e164;
    const QByteArray aci = QByteArray::fromHex(aciHex);
    const QByteArray pni = QByteArray::fromHex(pniHex);
    std::memcpy(e.Aci, aci.constData(), std::min<qsizetype>(16, aci.size()));
    std::memcpy(e.Pni, pni.constData(), std::min<qsizetype>(16, pni.size()));
    return e;
}

class Cdsi : public NetTesting::NetTest {
protected:
    void SetUp() override
    {
        // This bridge's own runtime and production manager outlive the test, like the shared ones.
        if (CdsiNative::IsSupported()) {
            FakeRovozi::SetCdsi({}, "t");
            Testing::waitFor(lookup({"+15551234567"}));
        }
        NetTest::SetUp();
    }

    static QCoro::Task<CdsiLookupResult> lookup(QList<QString> numbers,
                                                std::optional<QList<QString>> previous = std::nullopt,
                                                std::optional<QByteArray> token = std::nullopt,
                                                quint8 environment = CdsiNative::EnvironmentProduction,
                                                std::optional<QString> userAgent = std::nullopt)
    {
        return CdsiNative::LookupAsync(environment, userAgent, "user", "pass", numbers, previous, token);
    }
};

} // namespace

TEST(CdsiNumbers, OnlyTheDigitsOfAPlausibleNumberCount)
{
    struct Case {
        const char *raw;
        std::optional<quint64> parsed;
    };
    const std::vector<Case> cases{
        {"+1 (555) 123-4567", 15551234567ull},
        {"86.138.0013.8000", 8613800138000ull},
        {"123456", 123456ull},
        {"12345", std::nullopt},
        {"1234567890123456", std::nullopt},
        {"000000", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+1-555-abc", std::nullopt},
        {"١٢٣٤٥٦٧", std::nullopt}, // decimal digits of another script count, but do not parse
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        quint64 value = 99;
        EXPECT_EQ(CdsiNative::TryParseE164(QString::fromUtf8(c.raw), value), c.parsed.has_value());
        EXPECT_EQ(value, c.parsed.value_or(0));
    }
    EXPECT_EQ(CdsiNative::FormatE164(15551234567ull), "+15551234567");
    EXPECT_EQ(CdsiNative::GuidFromUuid16(QByteArray::fromHex("0f0e0d0c0b0a09080706050403020100")),
              QStringLiteral("0f0e0d0c-0b0a-0908-0706-050403020100"));
    EXPECT_EQ(CdsiNative::GuidFromUuid16(QByteArray(16, '\0')), std::nullopt);
    EXPECT_EQ(CdsiNative::GuidFromUuid16(QByteArray(15, '\1')), std::nullopt);
}

TEST_F(Cdsi, OnlyParsedNumbersAreSentAndATokenOnlyWithPreviousNumbers)
{
    FakeRovozi::SetCdsi({}, "next-token");
    const CdsiLookupResult result = Testing::waitFor(
        lookup({"12345", "1234567890123456", "000000", "+1 (555) 123-4567"}, std::nullopt, QByteArray("old-token")));
    EXPECT_EQ(FakeRovozi::CdsiLastRequest(), "user=user password=pass new=+15551234567 previous=");
    EXPECT_EQ(result.Token, "next-token");
    EXPECT_TRUE(result.Entries.isEmpty());

    Testing::waitFor(lookup({"+8613800138000"}, QList<QString>{"+1 555 123 4567", "bad"}, QByteArray("old-token")));
    EXPECT_EQ(FakeRovozi::CdsiLastRequest(),
              "user=user password=pass new=+8613800138000 previous=+15551234567 token=old-token");
    Testing::waitFor(lookup({"+8613800138000"}, QList<QString>{"+15551234567"}));
    EXPECT_EQ(FakeRovozi::CdsiLastRequest(), "user=user password=pass new=+8613800138000 previous=+15551234567");
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_lookup_request_destroy"), 3);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_cdsi_lookup_destroy"), 3);
}

TEST_F(Cdsi, EntriesNameTheirNumberAndTheIdsPresent)
{
    FakeRovozi::SetCdsi({entry(15551234567ull, "0f0e0d0c0b0a09080706050403020100", ""),
                         entry(0, "11111111111111111111111111111111", ""),
                         entry(8613800138000ull, "", "a1b2c3d4000040008000000000000001")},
                        "t2");
    const CdsiLookupResult result = Testing::waitFor(lookup({"+15551234567", "+8613800138000"}));
    ASSERT_EQ(result.Entries.size(), 2);
    EXPECT_EQ(result.Entries[0],
              (CdsiLookupEntry{"+15551234567", QStringLiteral("0f0e0d0c-0b0a-0908-0706-050403020100"), std::nullopt}));
    EXPECT_EQ(result.Entries[1], (CdsiLookupEntry{"+8613800138000", std::nullopt,
                                                  QStringLiteral("a1b2c3d4-0000-4000-8000-000000000001")}));
    EXPECT_EQ(result.Token, "t2");
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_free_lookup_response_entry_list"), 1);
    EXPECT_EQ(result.Entries[1].ToString(),
              "CdsiLookupEntry { E164 = +8613800138000, Aci = , Pni = a1b2c3d4-0000-4000-8000-000000000001 }");
}

TEST_F(Cdsi, RefusalsBeforeAnyNativeCall)
{
    // No numbers: the given token back, or an empty one.
    EXPECT_EQ(Testing::waitFor(lookup({}, QList<QString>{"+15551234567"}, QByteArray("keep"))),
              (CdsiLookupResult{{}, "keep"}));
    EXPECT_EQ(Testing::waitFor(lookup({})), (CdsiLookupResult{{}, QByteArray()}));
    // Not even the manager is switched for an environment that nothing was looked up in.
    EXPECT_EQ(Testing::waitFor(lookup({}, std::nullopt, std::nullopt, CdsiNative::EnvironmentStaging)),
              (CdsiLookupResult{{}, QByteArray()}));
    for (const auto &[user, password] : std::vector<std::pair<QString, QString>>{{"", "p"}, {"u", " \t"}}) {
        try {
            Testing::waitFor(CdsiNative::LookupAsync(CdsiNative::EnvironmentProduction, std::nullopt, user, password,
                                                     {"+15551234567"}));
            ADD_FAILURE() << "looked up without credentials";
        } catch (const Corvanti::ArgumentException &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8("CDSI 目录凭证为空。"));
        }
    }
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
}

TEST_F(Cdsi, TheManagerFollowsTheEnvironmentAndKeepsItsFirstAgent)
{
    Testing::waitFor(lookup({"+15551234567"}, std::nullopt, std::nullopt, CdsiNative::EnvironmentStaging, "  "));
    const RovoziConstPointer staging = FakeRovozi::CdsiLastManager();
    EXPECT_EQ(FakeRovozi::ManagerEnvironment(staging), CdsiNative::EnvironmentStaging);
    EXPECT_EQ(FakeRovozi::ManagerUserAgent(staging), "Rovozi-Desktop/8.20.0");
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 1);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_bridged_string_map_destroy"), 1);

    Testing::waitFor(lookup({"+15551234567"}, std::nullopt, std::nullopt, CdsiNative::EnvironmentStaging, "Other/2"));
    EXPECT_EQ(FakeRovozi::CdsiLastManager().Raw, staging.Raw);
    EXPECT_EQ(FakeRovozi::ManagerUserAgent(staging), "Rovozi-Desktop/8.20.0");

    Testing::waitFor(lookup({"+15551234567"}, std::nullopt, std::nullopt, CdsiNative::EnvironmentProduction, "Mine/1"));
    EXPECT_EQ(FakeRovozi::ManagerEnvironment(FakeRovozi::CdsiLastManager()), CdsiNative::EnvironmentProduction);
    EXPECT_EQ(FakeRovozi::ManagerUserAgent(FakeRovozi::CdsiLastManager()), "Mine/1");
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 2);
}

TEST_F(Cdsi, ALookupHoldsItsManagerAcrossASwitchAndCancellationReleasesEverything)
{
    FakeRovozi::NextAsync(FakeAsyncHold);
    std::stop_source stop;
    auto running = CdsiNative::LookupAsync(CdsiNative::EnvironmentProduction, std::nullopt, "user", "pass",
                                           {"+15551234567"}, std::nullopt, std::nullopt, stop.get_token());
    NetTesting::settle();
    // Another instance looks up on staging meanwhile: the running lookup's manager stays.
    Testing::waitFor(lookup({"+15551234567"}, std::nullopt, std::nullopt, CdsiNative::EnvironmentStaging));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 0);

    stop.request_stop();
    EXPECT_THROW(Testing::waitFor(std::move(running)), Corvanti::OperationCanceled);
    NetTesting::settle();
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_async_context_cancel"), 1);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_lookup_request_destroy"), 2);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 1);

    // Back to production for the next tests.
    Testing::waitFor(lookup({"+15551234567"}));
}

TEST_F(Cdsi, ACompletionWithNothingFails)
{
    FakeRovozi::NextAsync(FakeAsyncNullResult);
    try {
        Testing::waitFor(lookup({"+15551234567"}));
        ADD_FAILURE() << "a lookup without a result succeeded";
    } catch (const LibRovoziException &e) {
        EXPECT_EQ(e.message(), "CDSI produced no result");
        EXPECT_EQ(e.ErrorType(), 0u);
    }
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_lookup_request_destroy"), 1);
}
