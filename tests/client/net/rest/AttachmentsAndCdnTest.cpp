// Attachment uploads through TUS and the two-step upload, attachment downloads with decryption,
// and the plain CDN, sticker and resources downloads.

#include "RovoziService.pb.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "common/crypto/Crypto.h"
#include "tests/client/net/rest/EndpointTestSupport.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Quelvan::Net::Http;
using namespace RestTesting;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;
using Quelvan::Protocol::Crypto::AttachmentCipher;

namespace {

// Exercises attachment uploads and the CDN, sticker and resources downloads of the REST client
// against local servers. The chat server hands out upload forms that point at the uploads host,
// and the client then sends the ciphertext there, by TUS for CDN 3 or by an allocation followed by
// a PUT for the others. Downloads come from the cdn host and, for attachments, are limited in size
// and decrypted before they are returned. Each test sets the handlers first, calls the client,
// then inspects the recorded requests, so handlers and recorded requests have to be reset between
// steps that share a server.
struct AttachmentsAndCdn : EndpointTest {
    // The CDN and the upload hosts are servers of their own, as they are in use.
    LocalHttpServer cdn;
    LocalHttpServer uploads;
    QTemporaryDir dataDir;

    void SetUp() override
    {
        // The base goes first, since the options changed below and the client come from it.
        EndpointTest::SetUp();
        cdn.start(SystemTrust::installed().server);
        uploads.start(SystemTrust::installed().server);
        // The base path is not just "/", so the request targets show whether it survives joining.
        options->CdnUrl = cdn.origin() + QStringLiteral("/cdn0/");
        // A folder of its own lets expectNoDownloadFiles() treat any file found there as a
        // leftover.
        options->DataDirectory = dataDir.path();
        // Signed in, so that a missing Authorization header on the other hosts means it was held
        // back.
        signIn();
    }

    // Makes the chat server answer with an upload form. The CDN number decides which protocol the
    // client uses; headers is raw JSON and must be a complete object, since it is inserted
    // unquoted.
    void form(quint32 number, const QByteArray &headers = "{}")
    {
        answer("GET", "/v4/attachments/form/upload",
               HttpResponse::json(200, "{\"cdn\":" + QByteArray::number(number) + ",\"key\":\"cdn-key\",\"headers\":" +
                                           headers + ",\"signedUploadLocation\":\"" +
                                           uploads.url(QStringLiteral("/upload?sig=1")).toEncoded() + "\"}"));
    }

    // Nothing of a download is left in the instance's folder.
    void expectNoDownloadFiles() const
    {
        EXPECT_TRUE(QDir(dataDir.path()).isEmpty(QDir::Files | QDir::NoDotAndDotDot));
    }
};

// The size is that of the plaintext, and the download limit follows from it. The space in the key
// shows whether it is percent-encoded. No CDN number is set, so the default CDN serves the pointer
// unless a test sets one.
rovoziservice::AttachmentPointer pointerFor(const AttachmentCipher::EncryptResult &encrypted, quint32 size)
{
    rovoziservice::AttachmentPointer pointer;
    pointer.set_cdnkey("blob key");
    pointer.set_key(encrypted.KeyMaterial.toStdString());
    pointer.set_size(size);
    return pointer;
}

} // namespace

TEST_F(AttachmentsAndCdn, CdnThreeUploadsThroughTusInOneRequestWithTheFormsHeaders)
{
    // A mix of form headers: the Tus-Resumable value and the signature header must be passed on,
    // while the content type and host must not be taken over, however their names are capitalized.
    form(3, R"({"Tus-Resumable":"2.0.0","content-TYPE":"text/evil","HOST":"evil","X-Goog-Sig":"s"})");
    uploads.setHandler([](const HttpRequest &) { return HttpResponse::text(201, ""); });
    const QByteArray ciphertext(3000, '\x5a');
    const AttachmentUploadResult result = Testing::waitFor(client->UploadAttachmentAsync(ciphertext));
    // The digest covers the ciphertext as it is sent, not any plaintext.
    EXPECT_EQ(result, (AttachmentUploadResult{3, QStringLiteral("cdn-key"), Corvanti::Crypto::sha256(ciphertext)}));

    // value(0) gives an empty request if none arrived, so the count check after it ends the test
    // cleanly instead of an index going out of range.
    const HttpRequest tus = uploads.requests().value(0);
    ASSERT_EQ(uploads.requestCount(), 1);
    EXPECT_EQ(tus.method, "POST");
    EXPECT_EQ(tus.target, "/upload?sig=1");
    EXPECT_EQ(tus.header("Content-Type"), "application/offset+octet-stream");
    // The length of the ciphertext, 3000 bytes, all sent in this one POST. No separate request
    // with an offset follows.
    EXPECT_EQ(tus.header("Upload-Length"), "3000");
    EXPECT_EQ(tus.header("Tus-Resumable"), "2.0.0");
    EXPECT_EQ(tus.header("X-Goog-Sig"), "s");
    EXPECT_NE(tus.header("Host"), "evil");
    EXPECT_TRUE(tus.header("Upload-Offset").isEmpty());
    EXPECT_TRUE(tus.header("Authorization").isEmpty());
    EXPECT_EQ(tus.body, ciphertext);

    // The server's own text is appended to a prefix naming the protocol, and its status is kept.
    uploads.setHandler([](const HttpRequest &) { return HttpResponse::text(507, "full"); });
    const RovoziApiException failed = apiFailure(client->UploadAttachmentAsync(ciphertext));
    EXPECT_EQ(failed.StatusCode(), 507);
    EXPECT_EQ(failed.ResponseBody(), QStringLiteral("CDN3 TUS upload failed: full"));

    // A form header the request cannot carry stops the upload before it is sent.
    uploads.clearRequests();
    // A space is not allowed in a header name. The TUS upload fails on it, whereas the two-step
    // upload skips such a header.
    form(3, R"({"bad name":"x"})");
    EXPECT_THROW(Testing::waitFor(client->UploadAttachmentAsync(ciphertext)), Corvanti::FormatException);
    // This name is well formed, but it is refused with a different exception.
    form(3, R"({"Content-Encoding":"gzip"})");
    EXPECT_THROW(Testing::waitFor(client->UploadAttachmentAsync(ciphertext)), Corvanti::InvalidOperationException);
    EXPECT_EQ(uploads.requestCount(), 0);
}

TEST_F(AttachmentsAndCdn, OtherCdnsAllocateThenPutWithoutTheAccountsCredentials)
{
    // The upload location the CDN names is on yet another host.
    LocalHttpServer storage;
    storage.start(SystemTrust::installed().server);
    storage.setHandler([](const HttpRequest &) { return HttpResponse::text(200, ""); });
    const QByteArray location = storage.url(QStringLiteral("/resumable/1")).toEncoded();
    uploads.setHandler([&](const HttpRequest &) { return HttpResponse::text(201, "").header("Location", location); });
    const QByteArray ciphertext("encrypted attachment");

    // CDN 0 and CDN 2 both take the two-step path. Clearing the records on each pass keeps the
    // counts at one per host.
    for (const quint32 number : {0u, 2u}) {
        uploads.clearRequests();
        storage.clearRequests();
        form(number, R"({"x-goog-resumable":"start","bad name":"skipped","Content-Type":"text/evil"})");
        const AttachmentUploadResult result = Testing::waitFor(client->UploadAttachmentAsync(ciphertext));
        EXPECT_EQ(result.CdnNumber, number);
        EXPECT_EQ(result.Digest, Corvanti::Crypto::sha256(ciphertext));

        // The first step only asks for a location: an empty POST that carries the form's headers,
        // apart from the malformed one and the content type, which the client sets itself.
        const HttpRequest allocation = uploads.requests().value(0);
        ASSERT_EQ(uploads.requestCount(), 1);
        EXPECT_EQ(allocation.method, "POST");
        EXPECT_TRUE(allocation.body.isEmpty());
        EXPECT_EQ(allocation.header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(allocation.header("x-goog-resumable"), "start");
        const HttpRequest put = storage.requests().value(0);
        ASSERT_EQ(storage.requestCount(), 1);
        EXPECT_EQ(put.method, "PUT");
        EXPECT_EQ(put.target, "/resumable/1");
        EXPECT_EQ(put.body, ciphertext);
        EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
        // The form's headers belong to the allocation and are not repeated on the PUT.
        EXPECT_TRUE(put.header("x-goog-resumable").isEmpty());
        // Both addresses come from outside the chat service: no account credentials go there.
        EXPECT_TRUE(allocation.header("Authorization").isEmpty());
        EXPECT_TRUE(put.header("Authorization").isEmpty());
    }

    // A location relative to the allocation address is taken on that host.
    uploads.clearRequests();
    // One host plays both parts here, told apart by the method. "/put-here" has no host, so it is
    // resolved against the address of the allocation request.
    uploads.setHandler([](const HttpRequest &request) {
        return request.method == "POST" ? HttpResponse::text(201, "").header("Location", "/put-here")
                                        : HttpResponse::text(200, "");
    });
    form(0);
    Testing::waitFor(client->UploadAttachmentAsync(ciphertext));
    // The POST comes first and the PUT second, so index 1 below is the upload itself.
    ASSERT_EQ(uploads.requestCount(), 2);
    EXPECT_EQ(uploads.requests()[1].target, "/put-here");

    // Each row is an allocation answer with the status and text expected from it. A 200 without a
    // Location still fails and reports 200. A 301 fails even though it names a location, because a
    // redirect is no allocation; its empty body leaves nothing after the colon.
    const std::tuple<HttpResponse, int, QString> failures[] = {
        {HttpResponse::text(200, ""), 200, QStringLiteral("CDN allocate missing Location")},
        {HttpResponse::text(403, "no"), 403, QStringLiteral("CDN allocate failed: no")},
        {HttpResponse::text(301, "").header("Location", location), 301, QStringLiteral("CDN allocate failed: ")},
    };
    for (const auto &[allocationAnswer, status, text] : failures) {
        // The handler stays installed after this pass, so it holds its own copy of the answer.
        uploads.setHandler([answer = allocationAnswer](const HttpRequest &) { return answer; });
        const RovoziApiException e = apiFailure(client->UploadAttachmentAsync(ciphertext));
        EXPECT_EQ(e.StatusCode(), status);
        EXPECT_EQ(e.ResponseBody(), text);
    }
    // Allocation works again, so the failure now comes from the PUT and carries its own prefix.
    uploads.setHandler([&](const HttpRequest &) { return HttpResponse::text(201, "").header("Location", location); });
    storage.setHandler([](const HttpRequest &) { return HttpResponse::text(410, "expired"); });
    const RovoziApiException e = apiFailure(client->UploadAttachmentAsync(ciphertext));
    EXPECT_EQ(e.StatusCode(), 410);
    EXPECT_EQ(e.ResponseBody(), QStringLiteral("CDN upload failed: expired"));
}

TEST_F(AttachmentsAndCdn, AnUploadGoesOnlyToWebAddressesWhateverAnAnswerNames)
{
    // Qt carries out a PUT to a file: address by writing the file.
    QTemporaryDir home;
    const QString victim = home.filePath(QStringLiteral("victim"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    const QByteArray local = "file://localhost" + QUrl::fromLocalFile(victim).toEncoded().mid(7);
    const QByteArray ciphertext("encrypted attachment");

    uploads.setHandler([&](const HttpRequest &) { return HttpResponse::text(201, "").header("Location", local); });
    form(0);
    EXPECT_THROW(Testing::waitFor(client->UploadAttachmentAsync(ciphertext)), Corvanti::UriFormatException);
    // The allocation was sent; only the PUT to the named location was refused.
    EXPECT_EQ(uploads.requestCount(), 1);
    // Straight from a form as well, by either protocol.
    AttachmentUploadForm direct;
    // Both upload methods are called directly below, so the number does not choose the protocol
    // here.
    direct.Cdn = 3;
    direct.Key = QStringLiteral("k");
    direct.SignedUploadLocation = QString::fromLatin1(local);
    EXPECT_THROW(Testing::waitFor(client->UploadAttachmentTusAsync(direct, ciphertext)), Corvanti::UriFormatException);
    EXPECT_THROW(Testing::waitFor(client->UploadAttachmentLegacyAsync(direct, ciphertext)),
                 Corvanti::UriFormatException);
    // Unchanged contents prove that none of the three attempts wrote to the file.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "kept");
}

TEST_F(AttachmentsAndCdn, UploadFormsMustNameAKeyAndALocation)
{
    // Each row is status, body and expected text. The first three are successful answers without a
    // usable form: JSON null, a key of only a space, and no location. They fail with the answer's
    // own status, 200. For a real error such as 429 the body is passed on unchanged.
    const std::tuple<int, QByteArray, QString> cases[] = {
        {200, "null", QStringLiteral("Empty attachment upload form")},
        {200, R"({"cdn":3,"key":" ","signedUploadLocation":"https://x/"})",
         QStringLiteral("Invalid attachment upload form")},
        {200, R"({"cdn":3,"key":"k"})", QStringLiteral("Invalid attachment upload form")},
        {429, "slow", QStringLiteral("slow")},
    };
    for (const auto &[status, body, text] : cases) {
        answer("GET", "/v4/attachments/form/upload", HttpResponse::json(status, body));
        const RovoziApiException e = apiFailure(client->UploadAttachmentAsync(QByteArray("c")));
        EXPECT_EQ(e.StatusCode(), status);
        EXPECT_EQ(e.ResponseBody(), text);
    }
    // Without a valid form nothing is sent to the upload host.
    EXPECT_EQ(uploads.requestCount(), 0);
}

TEST_F(AttachmentsAndCdn, AttachmentsDownloadFromTheirCdnAndDecrypt)
{
    const QByteArray plaintext(5000, 'p');
    const AttachmentCipher::EncryptResult encrypted = AttachmentCipher::Encrypt(plaintext);
    LocalHttpServer cdn3;
    cdn3.start(SystemTrust::installed().server);
    // Both hosts serve the same blob, so the recorded requests, not the content, show which one
    // was used.
    for (LocalHttpServer *host : {&cdn, &cdn3})
        host->setHandler([&](const HttpRequest &) {
            return HttpResponse::text(200, encrypted.Ciphertext, "application/octet-stream");
        });

    rovoziservice::AttachmentPointer pointer = pointerFor(encrypted, 5000);
    pointer.set_cdnnumber(3);
    // Without a CDN 3 address the default CDN serves it.
    EXPECT_EQ(Testing::waitFor(client->DownloadAttachmentAsync(pointer)), plaintext);
    // The key "blob key" is encoded as "blob%20key" and placed under the base path and
    // "attachments/".
    EXPECT_EQ(cdn.requests().value(0).target, "/cdn0/attachments/blob%20key");
    EXPECT_TRUE(cdn.requests().value(0).header("Authorization").isEmpty());
    // Changed on the options of a client already in use, and the next download goes there. The
    // origin has no trailing slash, yet the target is joined properly.
    options->Cdn3Url = cdn3.origin();
    // The pointer still has its key, so the numeric target shows that a CDN id takes precedence
    // over it.
    pointer.set_cdnid(1234567890123ULL);
    EXPECT_EQ(Testing::waitFor(client->DownloadAttachmentAsync(pointer)), plaintext);
    EXPECT_EQ(cdn3.requests().value(0).target, "/attachments/1234567890123");
    expectNoDownloadFiles();

    cdn3.setHandler([](const HttpRequest &) { return HttpResponse::text(404, "missing"); });
    const RovoziApiException missing = apiFailure(client->DownloadAttachmentAsync(pointer));
    EXPECT_EQ(missing.StatusCode(), 404);
    // Unlike for uploads, the text holds the status and not the body the server sent.
    EXPECT_EQ(missing.ResponseBody(), QStringLiteral("CDN download failed: 404"));

    rovoziservice::AttachmentPointer keyless = pointer;
    keyless.clear_key();
    EXPECT_EQ(apiFailure(client->DownloadAttachmentAsync(keyless)).ResponseBody(),
              QStringLiteral("Attachment pointer missing key"));
    rovoziservice::AttachmentPointer nameless = pointerFor(encrypted, 5000);
    nameless.clear_cdnkey();
    const RovoziApiException noId = apiFailure(client->DownloadAttachmentAsync(nameless));
    // No HTTP answer lies behind this failure, so the status is 0.
    EXPECT_EQ(noId.StatusCode(), 0);
    EXPECT_EQ(noId.ResponseBody(), QStringLiteral("Attachment pointer missing CDN id/key"));
    // A blob that fails its MAC is not returned.
    cdn.setHandler([&](const HttpRequest &) {
        QByteArray broken = encrypted.Ciphertext;
        // Flipping a single bit keeps the length the same, so the size limit cannot be what
        // rejects the blob.
        broken[40] = char(broken[40] ^ 1);
        return HttpResponse::text(200, broken);
    });
    EXPECT_THROW(Testing::waitFor(client->DownloadAttachmentAsync(pointerFor(encrypted, 5000))),
                 Corvanti::InvalidOperationException);
    // Failed downloads must clean up as well as successful ones.
    expectNoDownloadFiles();
}

TEST_F(AttachmentsAndCdn, ADownloadStopsAtThePointersSizeWhileItIsRead)
{
    const AttachmentCipher::EncryptResult encrypted = AttachmentCipher::Encrypt(QByteArray(5000, 'p'));
    // More than any blob for 5000 plaintext bytes can be, streamed without a length.
    QList<QByteArray> pieces(8, QByteArray(1024, 'x'));
    cdn.setHandler(
        [&](const HttpRequest &) { return HttpResponse::eventStream(pieces, std::chrono::milliseconds(0)); });
    const QString refused =
        failureOf<Corvanti::InvalidOperationException>(client->DownloadAttachmentAsync(pointerFor(encrypted, 5000)));
    // Only the beginning is compared, which leaves the exact limit in the message open.
    EXPECT_TRUE(refused.startsWith(QStringLiteral("CDN download exceeds "))) << refused.toStdString();
    // Announced up front: refused before the body is read.
    cdn.setHandler([&](const HttpRequest &) { return HttpResponse::text(200, QByteArray(9000, 'x')); });
    EXPECT_THROW(Testing::waitFor(client->DownloadAttachmentAsync(pointerFor(encrypted, 5000))),
                 Corvanti::InvalidOperationException);
    // The exact blob, streamed in pieces, passes.
    pieces = {encrypted.Ciphertext.left(1000), encrypted.Ciphertext.mid(1000)};
    cdn.setHandler(
        [&](const HttpRequest &) { return HttpResponse::eventStream(pieces, std::chrono::milliseconds(0)); });
    EXPECT_EQ(Testing::waitFor(client->DownloadAttachmentAsync(pointerFor(encrypted, 5000))), QByteArray(5000, 'p'));
    expectNoDownloadFiles();
}

TEST_F(AttachmentsAndCdn, CdnReadHeadersNeverFollowARedirectToAnotherOrigin)
{
    LocalHttpServer elsewhere;
    elsewhere.start(SystemTrust::installed().server);
    elsewhere.setHandler([](const HttpRequest &) { return HttpResponse::text(200, "from elsewhere"); });
    // "/cdn0/same" redirects within the CDN's own origin and "/cdn0/away" to another one. Other
    // paths, including the target "/cdn0/moved", are answered directly.
    cdn.setHandler([&](const HttpRequest &request) {
        if (request.path == "/cdn0/same")
            return HttpResponse::text(307, "").header("Location", "/cdn0/moved");
        if (request.path == "/cdn0/away")
            return HttpResponse::text(302, "").header("Location", elsewhere.url(QStringLiteral("/blob")).toEncoded());
        return HttpResponse::text(200, "from cdn");
    });
    // The malformed name must be left out without failing the download.
    const QMap<QString, QString> readAuth{{QStringLiteral("Authorization"), QStringLiteral("Basic cmVhZA==")},
                                          {QStringLiteral("x-cdn-read"), QStringLiteral("secret")},
                                          {QStringLiteral("bad name"), QStringLiteral("skipped")}};

    // This path starts with a slash and "away" below does not; both end up directly under
    // "/cdn0/".
    EXPECT_EQ(Testing::waitFor(client->DownloadCdnPathAsync(QStringLiteral("/same"), 0, readAuth)), "from cdn");
    // The original request and the redirected one. The origin stays the same, so both must carry
    // the read headers.
    ASSERT_EQ(cdn.requestCount(), 2);
    for (const HttpRequest &r : cdn.requests()) {
        EXPECT_EQ(r.header("x-cdn-read"), "secret") << r.target.constData();
        EXPECT_EQ(r.header("Authorization"), "Basic cmVhZA==");
    }
    EXPECT_EQ(cdn.requests()[1].target, "/cdn0/moved");

    // The redirect is followed, without the CDN's credentials.
    EXPECT_EQ(Testing::waitFor(client->DownloadCdnPathAsync(QStringLiteral("away"), 0, readAuth)), "from elsewhere");
    // The other server listens on a port of its own, which makes it a different origin. The
    // caller's headers are dropped there, while the client's own User-Agent is still sent.
    const HttpRequest followed = elsewhere.requests().value(0);
    ASSERT_EQ(elsewhere.requestCount(), 1);
    EXPECT_TRUE(followed.header("x-cdn-read").isEmpty());
    EXPECT_TRUE(followed.header("Authorization").isEmpty());
    EXPECT_EQ(followed.header("User-Agent"), "Quelvan-Test/1");

    cdn.setHandler([](const HttpRequest &) { return HttpResponse::text(403, "denied"); });
    // CDN 2 is served by the default CDN host here, as the 403 from its handler shows.
    const RovoziApiException e = apiFailure(client->DownloadCdnPathAsync(QStringLiteral("x"), 2));
    EXPECT_EQ(e.StatusCode(), 403);
    EXPECT_EQ(e.ResponseBody(), QStringLiteral("CDN download failed: 403"));
    expectNoDownloadFiles();
}

TEST_F(AttachmentsAndCdn, StickerAndResourcesPathsAreJoinedWithOneSlash)
{
    cdn.setHandler([](const HttpRequest &) { return HttpResponse::text(200, "sticker"); });
    // The first argument is trimmed and lowercased, " ABCD " to "abcd", and the slash leading the
    // second is not doubled.
    EXPECT_EQ(Testing::waitFor(client->DownloadStickerCdnAsync(QStringLiteral(" ABCD "), QStringLiteral("/x"))),
              "sticker");
    EXPECT_EQ(cdn.requests().value(0).target, "/cdn0/stickers/abcd/x");
    // An argument that is blank after trimming is rejected as a caller's mistake, not as an API
    // failure.
    EXPECT_EQ(failureOf<Corvanti::ArgumentException>(
                  client->DownloadStickerCdnAsync(QStringLiteral(" "), QStringLiteral("x"))),
              QStringLiteral("Sticker CDN path required"));
    cdn.setHandler([](const HttpRequest &) { return HttpResponse::text(500, ""); });
    EXPECT_EQ(apiFailure(client->DownloadStickerCdnAsync(QStringLiteral("ab"), QStringLiteral("1"))).ResponseBody(),
              QStringLiteral("Sticker CDN failed: 500"));
    // A second client with its own options, so the fixture's client keeps its addresses. The API
    // address is cleared too, and a CDN address of only a space counts as not set.
    auto unconfigured = optionsFor(server.origin());
    RovoziRestClient nowhere(unconfigured, nullptr, transports);
    unconfigured->ApiBaseUrl.clear();
    unconfigured->CdnUrl = QStringLiteral(" ");
    EXPECT_EQ(apiFailure(nowhere.DownloadStickerCdnAsync(QStringLiteral("ab"), QStringLiteral("1"))).ResponseBody(),
              QStringLiteral("CDN URL not configured"));

    LocalHttpServer resources;
    resources.start(SystemTrust::installed().server);
    resources.setHandler([](const HttpRequest &request) {
        if (request.path == "/moved")
            return HttpResponse::text(302, "").header("Location", "/file");
        return HttpResponse::text(200, "resource");
    });
    // The fixture sets no resources address, so this fails before any request is made.
    EXPECT_EQ(apiFailure(client->DownloadResourcesPathAsync(QStringLiteral("a"))).ResponseBody(),
              QStringLiteral("Resources URL is not set"));
    // Spaces around the address are trimmed, and "/res/" with "/dynamic/a.json" gives
    // "/res/dynamic/a.json" with a single slash.
    options->ResourcesUrl = QStringLiteral(" ") + resources.origin() + QStringLiteral("/res/ ");
    EXPECT_EQ(Testing::waitFor(client->DownloadResourcesPathAsync(QStringLiteral("/dynamic/a.json"))), "resource");
    EXPECT_EQ(resources.requests().value(0).target, "/res/dynamic/a.json");
    // The resources host's redirects are not followed.
    options->ResourcesUrl = resources.origin();
    const RovoziApiException moved = apiFailure(client->DownloadResourcesPathAsync(QStringLiteral("moved")));
    EXPECT_EQ(moved.StatusCode(), 302);
    EXPECT_EQ(moved.ResponseBody(), QStringLiteral("Resources download failed: 302"));
    // One request for the file and one for "/moved". Following the redirect to "/file" would have
    // made a third.
    EXPECT_EQ(resources.requestCount(), 2);
    expectNoDownloadFiles();
}
