#include "tests/client/storage/StorageTestSupport.h"

#include <QSet>

#include <algorithm>
#include <vector>

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;

namespace {

class MetaRecordsTest : public StoreTest {};

} // namespace

TEST_F(MetaRecordsTest, SenderCertificateIsReplacedInPlace)
{
    EXPECT_EQ(sync(store->LoadSenderCertificateAsync()), std::nullopt);
    sync(store->SaveSenderCertificateAsync(QByteArray("\x00\x01\xff", 3)));
    EXPECT_EQ(sync(store->LoadSenderCertificateAsync()), QByteArray("\x00\x01\xff", 3));
    qint64 rowid = 0;
    withRaw([&](Sql::Connection &c) { rowid = scalar(c, "SELECT rowid FROM meta WHERE key='sender_certificate';"); });
    sync(store->SaveSenderCertificateAsync("second"));
    EXPECT_EQ(sync(store->LoadSenderCertificateAsync()), QByteArray("second"));
    // An empty value is stored as an empty blob, not as NULL, and reads back as empty, not absent.
    sync(store->SaveSenderCertificateAsync(QByteArray()));
    EXPECT_EQ(sync(store->LoadSenderCertificateAsync()), QByteArray());
    withRaw([&](Sql::Connection &c) {
        EXPECT_EQ(scalar(c, "SELECT count(*) FROM meta WHERE key='sender_certificate';"), 1);
        EXPECT_EQ(scalar(c, "SELECT rowid FROM meta WHERE key='sender_certificate';"), rowid);
        EXPECT_EQ(texts(c, "SELECT typeof(value) || length(value) FROM meta WHERE key='sender_certificate';"),
                  QStringList{"blob0"});
        // A value that is not a blob reads as absent.
        c.exec("UPDATE meta SET value='text' WHERE key='sender_certificate';");
    });
    EXPECT_EQ(sync(store->LoadSenderCertificateAsync()), std::nullopt);
}

TEST_F(MetaRecordsTest, CdsiLookupStateRoundTripsAndEmptyTokenRemovesTheStoredOne)
{
    sync(store->SaveCdsiLookupStateAsync(QByteArray("token-1"), QStringList{"+15550001", "+8613800000000"}));
    EXPECT_EQ(sync(store->LoadCdsiLookupStateAsync()),
              (CdsiLookupState{QByteArray("token-1"), QStringList{"+15550001", "+8613800000000"}}));

    sync(store->SaveCdsiLookupStateAsync(QByteArray(), std::nullopt));
    EXPECT_EQ(sync(store->LoadCdsiLookupStateAsync()), (CdsiLookupState{std::nullopt, {}}));
    withRaw([](Sql::Connection &c) {
        EXPECT_EQ(scalar(c, "SELECT count(*) FROM meta WHERE key='cdsi_token';"), 0);
        auto st = c.prepare("SELECT value FROM meta WHERE key='cdsi_e164s';");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.blob(0), QByteArray("[]"));
    });

    sync(store->SaveCdsiLookupStateAsync(QByteArray("t2"), QStringList{"+1"}));
    sync(store->SaveCdsiLookupStateAsync(std::nullopt, QStringList{}));
    EXPECT_EQ(sync(store->LoadCdsiLookupStateAsync()).Token, std::nullopt);
}

TEST_F(MetaRecordsTest, DamagedNumbersLoadAsEmptyWhileTheTokenStillLoads)
{
    const char *values[] = {"not json", "{\"a\":1}", "[1,2]", "null", "[\"+1\",", ""};
    for (const char *value : values) {
        SCOPED_TRACE(value);
        sync(store->SaveCdsiLookupStateAsync(QByteArray("tok"), QStringList{"+1"}));
        withRaw([&](Sql::Connection &c) {
            auto st = c.prepare("UPDATE meta SET value=$v WHERE key='cdsi_e164s';");
            st.bind("$v", QByteArray(value)).run();
        });
        EXPECT_EQ(sync(store->LoadCdsiLookupStateAsync()), (CdsiLookupState{QByteArray("tok"), {}}));
    }
}

TEST_F(MetaRecordsTest, RecentGifsKeepOrderAndAbsentTextsInCamelCase)
{
    using Quelvan::Core::Models::GifSearchHit;
    EXPECT_TRUE(sync(store->LoadGifRecentsAsync()).isEmpty());
    const QList<GifSearchHit> recents{{"g2", "Cat", "https://m.example/p2", "https://m.example/d2", true},
                                      {"g1", QString(), QString(), "https://m.example/d1", false},
                                      {"g2", "Cat", "https://m.example/p2", "https://m.example/d2", true}};
    sync(store->SaveGifRecentsAsync(recents));
    EXPECT_EQ(sync(store->LoadGifRecentsAsync()), recents);
    withRaw([](Sql::Connection &c) {
        auto st = c.prepare("SELECT value FROM meta WHERE key='gif_recents';");
        ASSERT_TRUE(st.step());
        const QByteArray json = st.blob(0);
        EXPECT_TRUE(json.startsWith(
            R"([{"id":"g2","title":"Cat","previewUrl":"https://m.example/p2","downloadUrl":"https://m.example/d2","isRecent":true},)"))
            << json.toStdString();
        // Stored by another writer with other letter cases, then damaged.
        c.exec(
            R"(UPDATE meta SET value=CAST('[{"ID":"x","TITLE":"T","PreviewURL":"p","downloadurl":"d","IsRecent":true}]' AS BLOB) WHERE key='gif_recents';)");
    });
    EXPECT_EQ(sync(store->LoadGifRecentsAsync()), (QList<GifSearchHit>{{"x", "T", "p", "d", true}}));

    for (const char *damaged : {"{broken", "null", "", "[{\"id\":5}]"}) {
        SCOPED_TRACE(damaged);
        withRaw([&](Sql::Connection &c) {
            auto st = c.prepare("UPDATE meta SET value=$v WHERE key='gif_recents';");
            st.bind("$v", QByteArray(damaged)).run();
        });
        EXPECT_TRUE(sync(store->LoadGifRecentsAsync()).isEmpty());
    }
    sync(store->SaveGifRecentsAsync(std::nullopt));
    EXPECT_TRUE(sync(store->LoadGifRecentsAsync()).isEmpty());
    withRaw([](Sql::Connection &c) {
        EXPECT_EQ(texts(c, "SELECT CAST(value AS TEXT) FROM meta WHERE key='gif_recents';"), QStringList{"[]"});
    });
}

TEST_F(MetaRecordsTest, TheSendClockGivesEveryMessageALaterTimeAlsoAfterARestart)
{
    struct Step {
        qint64 now, given;
    };
    // A later time is given as it is; the same or an earlier one (a clock set back) gives one more.
    const QList<Step> steps = {{1000, 1000}, {1000, 1001}, {1000, 1002}, {5000, 5000},
                               {4000, 5001}, {5001, 5002}, {9000, 9000}};
    for (const Step &step : steps)
        EXPECT_EQ(sync(store->NextSendTimestampAsync(step.now)), step.given) << step.now;

    sync(store->DisposeAsync());
    store = std::make_unique<SqliteMessageStore>(dir());
    initialize(*store);
    EXPECT_EQ(sync(store->NextSendTimestampAsync(9000)), 9001);
    EXPECT_EQ(sync(store->NextSendTimestampAsync(100)), 9002);

    // Many at once, all with the same time: each gets its own.
    std::vector<QCoro::Task<qint64>> pending;
    for (int i = 0; i < 50; ++i)
        pending.push_back(store->NextSendTimestampAsync(20'000));
    QSet<qint64> given;
    for (auto &task : pending)
        given.insert(sync(std::move(task)));
    EXPECT_EQ(given.size(), 50);
    EXPECT_EQ(*std::max_element(given.cbegin(), given.cend()), 20'049);

    // A value the store never writes counts as no time given yet.
    setRawMeta(QStringLiteral("send_clock"), "not a time");
    EXPECT_EQ(sync(store->NextSendTimestampAsync(7)), 7);
}
