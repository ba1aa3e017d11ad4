// Sticker packs: removal, downloads from a CDN stand-in, and no downloads from self-hosted servers.

#include "client/client/receiving/stickers/StickerPackHandler.h"
#include "client/net/crypto/ciphers/StickerPackCipher.h"
#include "client/storage/IMessageStore.h"
#include "tests/client/client/receiving/ReceiveFixture.h"

#include "Stickers.pb.h"

#include <QFile>

using namespace Quelvan::Testing::Client;
using Quelvan::Client::Handlers::StickerPackHandler;
using Quelvan::Protocol::Crypto::StickerPackCipher;

namespace {

// Drives the sticker pack handler with install and remove operations and compares the stored pack
// row, the files in the data folder and the requests a local CDN server has counted. The fixture
// encrypts a manifest of two stickers with the pack key and serves it together with encrypted
// images, so a download passes through real decryption. The same pack id appears as raw bytes in
// protocol messages and as hex text in URLs, paths and store lookups; the two constants must stay
// in step.
const QByteArray PackId = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QByteArray PackKey(32, '\x5a');
const QString Hex = QStringLiteral("00112233445566778899aabbccddeeff");

class StickerPacks : public ReceiveTest {
protected:
    Corvanti::Testing::LocalHttpServer cdn;
    // Incremented by the server's handler and read by the test body, hence atomic.
    std::atomic<int> cdnRequests{0};

    void SetUp() override
    {
        ReceiveTest::SetUp();
        rovoziservice::StickerPackManifest manifest;
        manifest.set_title("Cats");
        auto *png = manifest.add_stickers();
        png->set_id(1);
        png->set_emoji("🐱");
        png->set_contenttype("IMAGE/PNG");
        // This sticker has no content type, which is why its file is expected as 2.webp while
        // sticker 1 becomes 1.png.
        manifest.add_stickers()->set_id(2);
        const QByteArray encryptedManifest =
            StickerPackCipher::Encrypt(QByteArray::fromStdString(manifest.SerializeAsString()), PackKey);
        // The manifest is captured by value because the handler outlives this method's locals.
        cdn.setHandler([this, encryptedManifest](const Corvanti::Testing::HttpRequest &request) {
            // Counted before the path is looked at, so even a request answered with 404 shows up.
            ++cdnRequests;
            const QByteArray prefix = "/stickers/" + Hex.toLatin1() + "/";
            if (request.path == prefix + "manifest.proto")
                return Corvanti::Testing::HttpResponse::text(200, encryptedManifest, "application/octet-stream");
            // The 5 skipped below is the length of "full/". A path ending in full/1 thus yields
            // the content "image 1", which lets a test tell which sticker a file came from.
            if (request.path.startsWith(prefix + "full/"))
                return Corvanti::Testing::HttpResponse::text(
                    200, StickerPackCipher::Encrypt("image " + request.path.mid(prefix.size() + 5), PackKey),
                    "application/octet-stream");
            return Corvanti::Testing::HttpResponse::text(404, "");
        });
        cdn.start();
    }
    StickerPackHandler &stickers() { return handler().Stickers(); }
    void Install()
    {
        // No type is set on the operation, and the handler takes that as an install.
        rovoziservice::SyncMessage_StickerPackOperation operation;
        operation.set_packid(PackId.toStdString());
        operation.set_packkey(PackKey.toStdString());
        instance->OnInstance([&] { return stickers().ApplySyncOperationAsync(operation); });
    }
    // Reads the row anew on each call, so a result reflects the operations made before it. It is
    // empty when the pack has no row.
    std::optional<Quelvan::Storage::StickerPackRow> Pack()
    {
        return Corvanti::Testing::waitFor(store().GetStickerPackAsync(Hex));
    }
};

} // namespace

TEST_F(StickerPacks, ADownloadFilesEachStickerUnderItsTypesExtension)
{
    instance->options->ApplyProfile(Quelvan::Core::RovoziServerProfile::Official);
    // The addresses are assigned after the profile so that these values are the ones in force, and
    // the requests reach the local servers.
    instance->options->ApiBaseUrl = service.origin() + QStringLiteral("/");
    instance->options->CdnUrl = cdn.origin();
    instance->options->Proxy.reset();
    Install();
    const QString png = dataDir() + QStringLiteral("/stickers/%1/1.png").arg(Hex);
    const QString webp = dataDir() + QStringLiteral("/stickers/%1/2.webp").arg(Hex);
    // The files are polled for because the download may still be running when Install returns.
    // Both are awaited, as one can arrive before the other.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return QFile::exists(png) && QFile::exists(webp); },
                                             std::chrono::seconds(5)));
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("image 1"));
    // Waited for separately: files on disk do not prove that the title has reached the row.
    EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return Pack() && Pack()->Title == QStringLiteral("Cats"); }));
    const auto listed = instance->OnInstance([&] { return stickers().ListInstalledAsync(); });
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].Stickers.size(), 2);
}

TEST_F(StickerPacks, ASelfHostedServerGetsNoDownloadRequest)
{
    // The CDN address is set although no request is expected, so that a mistaken one would land on
    // the counting server and be noticed.
    instance->options->CdnUrl = cdn.origin();
    Install();
    // Install alone could leave a download pending; asking for one explicitly and waiting for it
    // gives the zero below its meaning.
    instance->OnInstance([&] { return stickers().DownloadPackAsync(Hex); });
    EXPECT_EQ(cdnRequests.load(), 0);
    EXPECT_FALSE(QFile::exists(dataDir() + QStringLiteral("/stickers/%1/1.png").arg(Hex)));
}

TEST_F(StickerPacks, ARemovedPackKeepsItsFilesAndAReceivedStickerDoesNotBringItBack)
{
    Install();
    // An empty content type falls back to .webp. Sticker 3 is not in the manifest, so this file
    // can only come from the direct write.
    const QString path = stickers().WritePackFile(Hex, 3, "bytes", QString());
    EXPECT_TRUE(path.endsWith(QStringLiteral("/stickers/%1/3.webp").arg(Hex))) << path.toStdString();
    rovoziservice::SyncMessage_StickerPackOperation remove;
    // The id is enough for a removal; no key is sent.
    remove.set_packid(PackId.toStdString());
    remove.set_type(rovoziservice::SyncMessage_StickerPackOperation_Type_REMOVE);
    instance->OnInstance([&] { return stickers().ApplySyncOperationAsync(remove); });
    // Removal marks the row and does not erase it. The mark is what later tells a removed pack
    // from an unknown one.
    ASSERT_TRUE(Pack());
    EXPECT_TRUE(Pack()->IsDeleted);
    EXPECT_TRUE(QFile::exists(path));

    rovoziservice::DataMessage_Sticker received;
    received.set_packid(PackId.toStdString());
    received.set_packkey(PackKey.toStdString());
    received.set_stickerid(3);
    // The received sticker carries a valid id and key, enough to describe the pack, yet it must
    // not clear the mark the removal left.
    instance->OnInstance([&] { return stickers().RememberFromInboundAsync(received, {}); });
    EXPECT_TRUE(Pack()->IsDeleted);
    // An explicit install does.
    Install();
    EXPECT_FALSE(Pack()->IsDeleted);
}
