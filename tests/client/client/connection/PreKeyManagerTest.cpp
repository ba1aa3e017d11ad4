// The pre-key top-up and the sender certificate against a local HTTP server and a real database.

#include "client/client/connection/PreKeyManager.h"
#include "client/librovozi/protocol/PreKeyBook.h"
#include "client/net/rest/RovoziApiException.h"
#include "common/Json.h"
#include "tests/client/client/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::HttpResponse;
using Quelvan::Client::Handlers::PreKeyManager;

namespace {

// Fixture for the pre-key upkeep: the HTTP server plays the service, the store is a real database
// and FakeProtocol supplies the generated keys. Tests set up stored keys and scripted answers, run
// a check, then compare the number of generations with the uploads the server saw.
class PreKeys : public Testing::TempDataDirTest {
protected:
    Testing::LocalHttpServer service;
    std::shared_ptr<FakeProtocol> protocol = std::make_shared<FakeProtocol>();
    std::unique_ptr<Instance> instance;
    // Read anew at each request, so a test can turn a refusal into an acceptance between two
    // checks.
    std::atomic<int> keyAnswer{200};
    // The default is a valid answer with nothing in it, the case in which a stored certificate
    // must survive.
    QByteArray certificateAnswer = R"({"certificate":""})";

    // Stop the instance first: its late requests are answered from these members.
    void TearDown() override { instance.reset(); }

    // The server has to run before the instance is built on it, and the store has to be
    // initialised before keys are saved. The account and the protocol are set together, because
    // the top-up does nothing without them.
    void SetUp() override
    {
        service.setHandler([this](const Testing::HttpRequest &request) {
            // The path leaves out the query, so uploads for either identity land here. The query
            // shows up in the request's target.
            if (request.path == "/v2/keys")
                return HttpResponse::json(keyAnswer.load(), keyAnswer == 200 ? "" : R"({"error":"refused"})");
            if (request.path == "/v1/certificate/delivery")
                return HttpResponse::json(200, certificateAnswer);
            return HttpResponse::text(404, "");
        });
        service.start();
        instance = std::make_unique<Instance>(temp, service, Protocols(protocol));
        Testing::waitFor(instance->store->InitializeAsync());
        const auto account = MakeAccount();
        instance->rest->SetDeviceAuth(account.Aci, account.DeviceId, account.Password);
        instance->client->State().SetAccountAndProtocol(
            std::make_shared<const Quelvan::Core::Models::AccountCredentials>(account), protocol);
    }
    PreKeyManager &preKeys() { return instance->client->PreKeys(); }
    // Ids run upwards from 1000, and tests rely on that to name single keys. The record is a
    // dummy, as the waterline check is about how many keys there are.
    void storeOneTimeKeys(int count)
    {
        for (int i = 0; i < count; ++i)
            Testing::waitFor(instance->store->SavePreKeyAsync(quint32(1000 + i), QByteArray("record")));
    }
    // Filters by path and not by answer, so refused uploads are counted too.
    QList<Testing::HttpRequest> keyUploads() const
    {
        QList<Testing::HttpRequest> out;
        for (const auto &request : service.requests())
            if (request.path == "/v2/keys")
                out << request;
        return out;
    }
};

} // namespace

TEST_F(PreKeys, TwentyStoredKeysNeedNoRequestNineteenGetOneUploadForTheAci)
{
    // Twenty is the lowest count that is still enough: neither a generation nor a request follows.
    storeOneTimeKeys(20);
    instance->OnInstance([&] { return preKeys().EnsureWaterlineAsync(); });
    EXPECT_EQ(protocol->Generated, 0);
    EXPECT_EQ(service.requestCount(), 0);

    // 20 - 1 = 19 falls below the waterline, so the same check now generates and uploads.
    Testing::waitFor(instance->store->RemovePreKeyAsync(1000));
    instance->OnInstance([&] { return preKeys().EnsureWaterlineAsync(); });
    // Counts generation runs, not keys: this single run supplies the three one-time keys found in
    // the body below.
    EXPECT_EQ(protocol->Generated, 1);
    const auto uploads = keyUploads();
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].method, "PUT");
    EXPECT_EQ(uploads[0].target, "/v2/keys?identity=aci");
    const auto body = Corvanti::Json::parse(uploads[0].body);
    EXPECT_EQ(body["signedPreKey"]["keyId"], 7);
    EXPECT_EQ(body["signedPreKey"]["publicKey"], QByteArray("\x05signed").toBase64().toStdString());
    EXPECT_EQ(body["signedPreKey"]["signature"], QByteArray("sig").toBase64().toStdString());
    ASSERT_EQ(body["preKeys"].size(), 3u);
    EXPECT_EQ(body["preKeys"][0]["keyId"], 100);
    EXPECT_EQ(body["preKeys"][0]["publicKey"], QByteArray("pub100").toBase64().toStdString());
    EXPECT_EQ(body["pqLastResortPreKey"]["keyId"], 9);
    // With no one-time Kyber keys the field is left out altogether, not sent as an empty list.
    EXPECT_FALSE(body.contains("pqPreKeys"));
}

TEST_F(PreKeys, KeysKeptFromAnEarlierUploadDoNotCountTowardsTheWaterline)
{
    // 25 stored, 10 of them left from an upload the service has replaced: it holds 15.
    storeOneTimeKeys(25);
    using Quelvan::LibRovozi::Protocol::PreKeyBook;
    PreKeyBook book;
    PreKeyBook::Replaced kept{qint32(PreKeyBook::Kind::OneTime), {}, 1};
    // Ids 1000 to 1009 are the first ten that storeOneTimeKeys wrote, so 25 - 10 = 15 keys count,
    // which is below 20.
    for (quint32 id = 1000; id < 1010; ++id)
        kept.Ids << id;
    book.Kept = {kept};
    // The manager is handed no book directly, so it can learn of the kept keys just through the
    // store.
    Testing::waitFor(book.SaveAsync(*instance->store));
    instance->OnInstance([&] { return preKeys().EnsureWaterlineAsync(); });
    EXPECT_EQ(protocol->Generated, 1);
    EXPECT_EQ(keyUploads().size(), 1);
}

TEST_F(PreKeys, KyberOneTimeKeysAreSentWhenThereAreAny)
{
    // Added to the scripted keys before the check, as the upload is built from them. No key is
    // stored, so the check is sure to upload.
    protocol->Keys.OneTimeKyberPreKeys.append({11, QByteArray("k11"), QByteArray("s11"), QByteArray(), std::nullopt});
    instance->OnInstance([&] { return preKeys().EnsureWaterlineAsync(); });
    const auto uploads = keyUploads();
    ASSERT_EQ(uploads.size(), 1);
    const auto body = Corvanti::Json::parse(uploads[0].body);
    ASSERT_EQ(body["pqPreKeys"].size(), 1u);
    EXPECT_EQ(body["pqPreKeys"][0]["keyId"], 11);
}

TEST_F(PreKeys, ARefusalIsSwallowedAndTheTopUpIsTriedAgainUntilTheServiceTakesTheKeys)
{
    // The store is empty, so this check generates once and its upload is refused. The caller sees
    // no exception; the flag alone remembers that the service still lacks the keys.
    keyAnswer = 422;
    EXPECT_NO_THROW(instance->OnInstance([&] { return preKeys().EnsureWaterlineAsync(); }));
    EXPECT_TRUE(preKeys().UploadOutstanding());
    // Called directly, the refusal is an answer, not an error.
    EXPECT_FALSE(instance->OnInstance([&] {
        return preKeys().TryRegisterAsync(PreKeyManager::PniPath, protocol->Keys.AciSignedPreKey, {}, std::nullopt, {});
    }));

    // Enough keys are stored now, but the service never got any: the next check uploads again.
    storeOneTimeKeys(25);
    keyAnswer = 200;
    instance->OnInstance([&] { return preKeys().EnsureWaterlineAsync(); });
    EXPECT_EQ(protocol->Generated, 2);
    EXPECT_FALSE(preKeys().UploadOutstanding());
    // The accepted upload has cleared the flag and enough keys are stored, so this check is idle
    // and Generated stays at 2.
    instance->OnInstance([&] { return preKeys().EnsureWaterlineAsync(); });
    EXPECT_EQ(protocol->Generated, 2);
    // The refused top-up, the refused direct call and the accepted top-up make three.
    EXPECT_EQ(keyUploads().size(), 3);
}

TEST_F(PreKeys, ANetworkFailureReachesADirectCallerButNotTheTopUp)
{
    // With the server gone there is no answer at all. TryRegisterAsync returns false for a refusal
    // but lets this failure through as an exception.
    service.stop();
    EXPECT_ANY_THROW(instance->OnInstance([&] {
        return preKeys().TryRegisterAsync(PreKeyManager::AciPath, protocol->Keys.AciSignedPreKey,
                                          protocol->Keys.OneTimePreKeys, std::nullopt, {});
    }));
    // The top-up swallows the same failure and keeps the upload marked as outstanding, so a later
    // check can make up for it.
    EXPECT_NO_THROW(instance->OnInstance([&] { return preKeys().EnsureWaterlineAsync(); }));
    EXPECT_TRUE(preKeys().UploadOutstanding());
}

TEST_F(PreKeys, WithoutAnAccountTheTopUpTouchesNothing)
{
    // No keys are stored, so the count is far below the waterline: the missing account is what
    // holds the request back.
    instance->client->State().ClearAccountAndProtocol();
    instance->OnInstance([&] { return preKeys().EnsureWaterlineAsync(); });
    EXPECT_EQ(protocol->Generated, 0);
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(PreKeys, AnEmptyCertificateAnswerKeepsTheStoredCertificate)
{
    // The service answers 200 here, so success alone is no reason to overwrite: an empty
    // certificate must not replace a usable one.
    Testing::waitFor(instance->store->SaveSenderCertificateAsync(QByteArray("old certificate")));
    instance->OnInstance([&] { return preKeys().RefreshSenderCertificateAsync(); });
    EXPECT_EQ(Testing::waitFor(instance->store->LoadSenderCertificateAsync()), QByteArray("old certificate"));

    // The answer carries the certificate in base64, while the store holds the decoded bytes.
    certificateAnswer = QByteArray(R"({"certificate":")") + QByteArray("new one").toBase64() + "\"}";
    instance->OnInstance([&] { return preKeys().RefreshSenderCertificateAsync(); });
    EXPECT_EQ(Testing::waitFor(instance->store->LoadSenderCertificateAsync()), QByteArray("new one"));
}
