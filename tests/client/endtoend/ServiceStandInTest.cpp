// The rules of the local service stand-in that the clients rely on, seen through the REST client of
// registered clients: device checks of a send, one-time keys, attachments and the storage service.

#include "tests/client/endtoend/client/TestClient.h"

#include "client/net/rest/RovoziRestClient.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include "RovoziStorage.pb.h"

#include <gtest/gtest.h>

using Corvanti::Testing::RovoziServiceStandIn;
using EndToEnd::TestClient;
namespace Testing = Corvanti::Testing;
namespace Http = Quelvan::Net::Http;

namespace {

// Requests are put together by hand and sent through the REST client, so a refusal reaches the
// test as it is, without a send pipeline repairing it. The service is declared before the clients
// and is therefore destroyed after them.
class ServiceStandIn : public Testing::TempDataDirTest {
protected:
    RovoziServiceStandIn service;
    std::unique_ptr<TestClient> a, b;

    void SetUp() override
    {
        service.start();
        // Each tuple holds a pointer to the unique_ptr member, so that one loop body can create
        // and register both clients.
        for (auto &[client, folder, number] :
             {std::tuple{&a, "a", "+15550000021"}, std::tuple{&b, "b", "+15550000022"}}) {
            *client = std::make_unique<TestClient>(temp.file(QString::fromLatin1(folder)),
                                                   service.origin() + QStringLiteral("/"));
            const QString n = QString::fromLatin1(number);
            // The code is looked up when registration calls the lambda, not before. value() throws
            // if the service holds no code for the number, which fails the setup. The number is
            // captured by value, so the lambda does not depend on the loop's variables.
            Testing::waitFor((*client)->RegisterAsync(n, [this, n] { return service.VerificationCode(n).value(); }));
        }
    }
    void TearDown() override
    {
        Testing::waitFor(a->CloseAsync());
        Testing::waitFor(b->CloseAsync());
    }

    // The status and device lists of a send from A, or 200.
    std::pair<int, Http::DeviceMismatch> sendFromA(const QString &to, QList<std::pair<int, int>> devicesAndIds)
    {
        // One message per pair, all with the same filler content, since only the device and the
        // registration id vary between cases. An empty list makes a request without messages.
        Http::OutgoingMessageRequest request;
        for (const auto &[device, registrationId] : devicesAndIds)
            request.Messages.append({1, device, registrationId, QStringLiteral("AA==")});
        try {
            Testing::waitFor(a->Rest().SendMessagesAsync(to, request, std::nullopt, std::nullopt));
            return {200, {}};
        } catch (const Http::RovoziApiException &e) {
            // The lists start empty and are filled from the body of the refusal: missing and extra
            // devices with a 409, stale ones with a 410.
            Http::DeviceMismatch mismatch;
            Http::DeviceMismatch::TryParse(e.ResponseBody(), mismatch);
            return {e.StatusCode(), mismatch};
        }
    }
};

} // namespace

// The order matters in the case where both are wrong: device 2 with idB + 1 gives 409 with 1
// missing and 2 extra, and no stale device. A 410 there would mean that the ids were looked at
// first.
TEST_F(ServiceStandIn, TheDeviceListIsCheckedBeforeTheRegistrationIds)
{
    const QString toB = b->Credentials().Aci;
    const int idB = b->Credentials().RegistrationId;
    struct Case {
        const char *what;
        QString to;
        QList<std::pair<int, int>> devices;
        int status;
        // The three lists at the end of each row, in this order. Swapping them would exchange the
        // expectations without a compile error.
        QList<qint32> missing, extra, stale;
    };
    // For B the expected set is {1}: sending to {2} lacks 1 and has 2 too many. For A's own
    // account the sending device 1 is left out, so the expected set is empty and naming device 1
    // makes it extra.
    const QList<Case> cases = {
        {"the right device", toB, {{1, idB}}, 200, {}, {}, {}},
        {"another device", toB, {{2, idB}}, 409, {1}, {2}, {}},
        {"one device too many", toB, {{1, idB}, {3, idB}}, 409, {}, {3}, {}},
        {"a stale registration", toB, {{1, idB + 1}}, 410, {}, {}, {1}},
        {"wrong device and registration", toB, {{2, idB + 1}}, 409, {1}, {2}, {}},
        // A copy to the own account does not expect the sending device.
        {"a sync copy without devices", a->Credentials().Aci, {}, 200, {}, {}, {}},
        {"a sync copy to the sender", a->Credentials().Aci, {{1, a->Credentials().RegistrationId}}, 409, {}, {1}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [status, mismatch] = sendFromA(c.to, c.devices);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(mismatch.MissingDevices, c.missing);
        EXPECT_EQ(mismatch.ExtraDevices, c.extra);
        EXPECT_EQ(mismatch.StaleDevices, c.stale);
    }
    // Only the first row was both accepted and addressed to B. A count above 1 would mean that a
    // refused send had still been queued.
    EXPECT_EQ(service.QueuedEnvelopes(toB, 1), 1);
}

// The aci pool goes from {1, 2, 3} to {3} after two bundles, to {1, 2} after the new upload, then
// to {2} and to nothing. The pni pool holds a key 1 of its own throughout, until its bundle is
// fetched.
TEST_F(ServiceStandIn, AnUploadReplacesTheOneTimeKeysAndEachBundleTakesOne)
{
    const QString aciB = b->Credentials().Aci;
    // The identity in the query picks the pool that is replaced. The public keys are fillers made
    // from the id, because the test only follows the ids.
    auto upload = [&](const QString &identity, QList<quint32> ids) {
        Http::PreKeyUploadRequest request;
        QList<Http::PreKeyEntity> keys;
        for (quint32 id : ids)
            keys.append({id, QStringLiteral("BQ%1").arg(id)});
        request.PreKeys = keys;
        Testing::waitFor(b->Rest().RegisterPreKeysAsync(QStringLiteral("v2/keys?identity=") + identity, request));
    };
    // Every call uses up a one-time key if there is one, so an additional call changes the later
    // counts. The result is nullopt for a missing bundle, a bundle without devices and a device
    // without a one-time key alike.
    auto handedOut = [&](const QString &serviceId) -> std::optional<quint32> {
        const auto bundle = Testing::waitFor(a->Rest().GetPreKeyBundleAsync(serviceId, 1));
        if (!bundle || !bundle->Devices || bundle->Devices->isEmpty() || !bundle->Devices->first().PreKey)
            return std::nullopt;
        return bundle->Devices->first().PreKey->KeyId;
    };
    upload(QStringLiteral("aci"), {1, 2, 3});
    upload(QStringLiteral("pni"), {1});
    EXPECT_EQ(handedOut(aciB), 1u);
    EXPECT_EQ(handedOut(aciB), 2u);
    EXPECT_EQ(service.OneTimePreKeys(aciB, 1), 1);
    // A new generation starts at 1 again and takes the place of what was left.
    upload(QStringLiteral("aci"), {1, 2});
    // 2 and not 3: key 3, left from the first upload, is gone and was not added to the new ones.
    EXPECT_EQ(service.OneTimePreKeys(aciB, 1), 2);
    EXPECT_EQ(handedOut(aciB), 1u);
    // The other identity keeps its own keys, and its own identity key and registration id.
    const auto pniBundle =
        Testing::waitFor(a->Rest().GetPreKeyBundleAsync(QStringLiteral("PNI:") + b->Credentials().Pni, 1));
    ASSERT_TRUE(pniBundle && pniBundle->Devices);
    EXPECT_EQ(pniBundle->IdentityKey, QString::fromLatin1(b->Credentials().PniIdentityPublicKey->toBase64()));
    EXPECT_EQ(pniBundle->Devices->first().RegistrationId, b->Credentials().PniRegistrationId);
    // The aci pool has handed out its key 1 twice by now, yet the pni's key 1 is still there.
    EXPECT_EQ(pniBundle->Devices->first().PreKey->KeyId, 1u);
    // With `true` the count is for the pni pool, whose single key went out with the bundle above.
    EXPECT_EQ(service.OneTimePreKeys(aciB, 1, true), 0);
    EXPECT_EQ(handedOut(aciB), 2u);
    // Both keys of the second upload are spent; the service does not hand out an old one again.
    EXPECT_EQ(handedOut(aciB), std::nullopt);
    // An unknown account has no bundle.
    EXPECT_FALSE(
        Testing::waitFor(a->Rest().GetPreKeyBundleAsync(QStringLiteral("00000000-0000-4000-8000-000000000000"), 1)));
}

TEST_F(ServiceStandIn, AttachmentsGoUpByEitherUploadAndComeBackFromTheCdn)
{
    // The CDN number also picks the fill byte, 'd' for 3 and 'c' for 2, so the second round cannot
    // pass with the bytes of the first. A uploads and B downloads, which shows that the key and
    // the CDN number are enough to find the blob.
    for (const int cdn : {3, 2}) {
        SCOPED_TRACE(cdn);
        service.SetUploadCdn(cdn);
        const QByteArray blob = QByteArray(70000, char('a' + cdn));
        const Http::AttachmentUploadResult uploaded = Testing::waitFor(a->Rest().UploadAttachmentAsync(blob));
        EXPECT_EQ(uploaded.CdnNumber, cdn);
        EXPECT_EQ(
            Testing::waitFor(b->Rest().DownloadCdnPathAsync(QStringLiteral("attachments/") + uploaded.CdnKey, cdn)),
            blob);
    }
}

// A write is taken only if its manifest version is the current one plus 1. Here version 1 is
// accepted, a second version 1 is refused, and version 2 is accepted. The steps build on each
// other and cannot be reordered.
TEST_F(ServiceStandIn, AStorageWriteMustNameTheNextVersion)
{
    const Http::ApiResponse auth =
        Testing::waitFor(a->Rest().SendAuthenticatedAsync("GET", QStringLiteral("v1/storage/auth")));
    ASSERT_EQ(auth.Status, 200);
    const auto credentials =
        Corvanti::Json::fromText<Http::StorageAuthCredentials>(auth.Body.toUtf8(), Http::RovoziRestClient::JsonOpts());
    // HTTP Basic authentication: the word Basic, then the base64 form of username, colon and
    // password.
    const QByteArray basic =
        "Basic " + (credentials.Username + QLatin1Char(':') + credentials.Password).toUtf8().toBase64();
    auto storage = [&](const QByteArray &method, const QString &path, const QByteArray &body = {}) {
        const auto http = a->Rest().CreateStorageClient();
        Corvanti::Http::Request request;
        request.method = method;
        request.url = http->Resolve(path);
        request.headers.append(Corvanti::Http::Header("Authorization", basic));
        // The default argument is a null QByteArray, so a GET carries neither body nor content
        // type. The test is for null and not for empty, because an empty Protobuf message is a
        // valid body.
        if (!body.isNull()) {
            request.headers.append(Corvanti::Http::Header("Content-Type", "application/x-protobuf"));
            request.body = body;
        }
        // waitFor finishes the request before this lambda returns and destroys the client it runs
        // on.
        return Testing::waitFor(Http::RovoziRestClient::SendStorageAsync(*http, std::move(request)));
    };
    // Serializes a write of one item under the given manifest version.
    auto write = [](quint64 version, const QByteArray &key, const QByteArray &value) {
        rovoziservice::WriteOperation operation;
        operation.mutable_manifest()->set_version(version);
        auto *item = operation.add_insertitem();
        item->set_key(key.toStdString());
        item->set_value(value.toStdString());
        return QByteArray::fromStdString(operation.SerializeAsString());
    };

    EXPECT_EQ(storage("GET", QStringLiteral("v1/storage/manifest")).status, 404);
    EXPECT_EQ(storage("PUT", QStringLiteral("v1/storage"), write(1, "k1", "v1")).status, 200);
    // Someone who still holds version 0 is stale: 409 with the current manifest.
    const auto stale = storage("PUT", QStringLiteral("v1/storage"), write(1, "k2", "v2"));
    EXPECT_EQ(stale.status, 409);
    rovoziservice::StorageManifest current;
    ASSERT_TRUE(current.ParseFromString(stale.body.toStdString()));
    EXPECT_EQ(current.version(), 1u);
    EXPECT_EQ(storage("PUT", QStringLiteral("v1/storage"), write(2, "k2", "v2")).status, 200);
    // Asking with the version already held, 2, gives 204. Asking with the older 1 gives 200.
    EXPECT_EQ(storage("GET", QStringLiteral("v1/storage/manifest/version/2")).status, 204);
    EXPECT_EQ(storage("GET", QStringLiteral("v1/storage/manifest/version/1")).status, 200);

    rovoziservice::ReadOperation read;
    read.add_readkey("k1");
    read.add_readkey("absent");
    const auto items =
        storage("PUT", QStringLiteral("v1/storage/read"), QByteArray::fromStdString(read.SerializeAsString()));
    rovoziservice::StorageItems parsed;
    ASSERT_TRUE(parsed.ParseFromString(items.body.toStdString()));
    // Two keys were asked for and one exists: an unknown key is left out of the answer and is not
    // an error.
    ASSERT_EQ(parsed.items_size(), 1);
    EXPECT_EQ(parsed.items(0).value(), "v1");
    // Without the storage credentials there is nothing to see.
    const auto http = a->Rest().CreateStorageClient();
    Corvanti::Http::Request anonymous;
    anonymous.url = http->Resolve(QStringLiteral("v1/storage/manifest"));
    // The manifest exists by now, so 401 comes from the missing header and not from an empty
    // storage.
    EXPECT_EQ(Testing::waitFor(Http::RovoziRestClient::SendStorageAsync(*http, std::move(anonymous))).status, 401);
}
