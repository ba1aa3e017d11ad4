// The backup archive endpoints against a self-hosted server, and the CDN uploads they use.

#include "tests/client/net/rest/EndpointTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Quelvan::Net::Http;
using namespace RestTesting;
namespace Testing = Corvanti::Testing;

namespace {

// The three bytes are chosen for their base64 form: fb01ff encodes to "+wH/", which holds both
// characters that differ in the URL-safe alphabet ("-wH_"). A header written in the wrong alphabet
// therefore fails the comparison in expectZkHeaders.
const QByteArray Presentation = QByteArray::fromHex("fb01ff");
const QByteArray Signature = QByteArray::fromHex("0a0b0c");

// Signs the client in before each test, so the device credentials are there to be sent. Without
// that, a missing Authorization header on a zero-knowledge request would prove nothing.
struct BackupRest : EndpointTest {
    void SetUp() override
    {
        // The base step has to run first: it creates the two clients, and signIn() calls straight
        // through their pointers.
        EndpointTest::SetUp();
        signIn();
    }

    // A zero-knowledge request: the presentation and signature, never the account's credentials.
    void expectZkHeaders(const HttpRequest &request, bool withSignature = true)
    {
        EXPECT_EQ(request.header("x-rovozi-zk-auth"), Presentation.toBase64());
        // With withSignature false the expected value is an empty one, which is how the read
        // without a signature is checked.
        EXPECT_EQ(request.header("x-rovozi-zk-auth-signature"), withSignature ? Signature.toBase64() : QByteArray());
        // Looks for the header by position rather than by value, so an Authorization header that
        // was sent with an empty value fails as well.
        EXPECT_EQ(headerIndex(request, "Authorization"), -1);
    }
};

} // namespace

// The caller gives just the start of the window and the client works out its end. Refusals and a
// JSON null come back as an empty optional, while a server failure or an empty body raises.
TEST_F(BackupRest, CredentialsCoverSixDaysAndAreAbsentWhenRefused)
{
    answer("GET", "/v1/archives/auth",
           HttpResponse::json(200, R"({"credentials":{"messages":[{"credential":"bQ==","redemptionTime":86400}],)"
                                   R"("media":[{"credential":"bg==","redemptionTime":86400}]}})"));
    const auto credentials = Testing::waitFor(client->GetBackupAuthCredentialsAsync(86400));
    ASSERT_TRUE(credentials.has_value());
    // value_or turns a missing list into an empty one, so an absent field fails this assertion
    // instead of throwing from the optional. The next line can then dereference it.
    ASSERT_EQ(credentials->Credentials.value_or(QList<BackupAuthCredentialDto>()).size(), 1);
    EXPECT_EQ(credentials->Credentials->at(0).Credential, QStringLiteral("bQ=="));
    ASSERT_EQ(credentials->MediaCredentials.value_or(QList<BackupAuthCredentialDto>()).size(), 1);
    // Must be read before the loop below: onlyRequest() expects exactly one request on the server,
    // and the later calls add more.
    const HttpRequest request = onlyRequest();
    // The end is the start plus six days: 86400 + 6 * 86400 = 604800.
    EXPECT_EQ(request.query, "redemptionStartSeconds=86400&redemptionEndSeconds=604800");
    EXPECT_EQ(request.header("Authorization"), basicOf(DeviceCredentials));

    // answer() stores one response per method and path, so setting it again inside the loop
    // replaces the previous status for the same endpoint.
    for (int status : {401, 403, 404}) {
        answer("GET", "/v1/archives/auth", HttpResponse::text(status, "no"));
        EXPECT_FALSE(Testing::waitFor(client->GetBackupAuthCredentialsAsync(0)).has_value()) << status;
    }
    // A 200 with a JSON null counts as absent, just like a refusal. The empty body at the end of
    // this test is different: it is not JSON at all and raises a JsonError.
    answer("GET", "/v1/archives/auth", HttpResponse::json(200, "null"));
    EXPECT_FALSE(Testing::waitFor(client->GetBackupAuthCredentialsAsync(0)).has_value());
    answer("GET", "/v1/archives/auth", HttpResponse::text(500, "down"));
    const RovoziApiException down = apiFailure(client->GetBackupAuthCredentialsAsync(0));
    EXPECT_EQ(down.StatusCode(), 500);
    EXPECT_EQ(down.ResponseBody(), QStringLiteral("down"));
    answer("GET", "/v1/archives/auth", HttpResponse::json(200, ""));
    EXPECT_THROW(Testing::waitFor(client->GetBackupAuthCredentialsAsync(0)), Corvanti::Json::JsonError);
}

// The endpoint takes one credential request and writes it into both fields of the body. Success is
// a fixed set of statuses, not the whole 2xx range.
TEST_F(BackupRest, TheBackupIdRegistersOneRequestForBothKindsAndAcceptsOnlyItsStatuses)
{
    // 409 belongs to the accepted statuses, so a conflict on this endpoint must not surface as an
    // exception.
    for (int status : {200, 204, 409}) {
        answer("PUT", "/v1/archives/backupid", HttpResponse::text(status, ""));
        EXPECT_NO_THROW(Testing::waitFor(client->PutBackupIdAsync(QByteArray::fromHex("fbff00")))) << status;
    }
    const HttpRequest request = lastRequest();
    // fbff00 becomes "+/8A" in standard base64, again using both characters that the URL-safe
    // alphabet would replace. The body is compared as text, so the order of the fields counts too.
    EXPECT_EQ(request.body,
              R"({"messagesBackupAuthCredentialRequest":"+/8A","mediaBackupAuthCredentialRequest":"+/8A"})");
    EXPECT_EQ(request.header("Authorization"), basicOf(DeviceCredentials));
    // 201 is a success code in HTTP but is refused here along with 400; widening the check to any
    // 2xx would break this case.
    for (int status : {201, 400}) {
        answer("PUT", "/v1/archives/backupid", HttpResponse::text(status, "nope"));
        const RovoziApiException e = apiFailure(client->PutBackupIdAsync(QByteArray("r")));
        EXPECT_EQ(e.StatusCode(), status);
        EXPECT_EQ(e.ResponseBody(), QStringLiteral("nope"));
    }
}

// Covers the reads that identify themselves with the presentation instead of the account: archive
// information, CDN read headers and the two upload forms. They share the treatment of absence, and
// the presentation is required before anything is sent.
TEST_F(BackupRest, ZeroKnowledgeReadsCarryThePresentationAndAreAbsentWhenRefused)
{
    answer("GET", "/v1/archives", HttpResponse::json(200, R"({"cdn":3,"backupDir":"b","mediaDir":"m"})"));
    const auto info = Testing::waitFor(client->GetBackupArchiveInfoAsync(Presentation, {}, Signature));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->Cdn, 3);
    EXPECT_EQ(info->BackupDir, QStringLiteral("b"));
    expectZkHeaders(onlyRequest());

    // Clearing lets onlyRequest() hold again for the next call. Further down the requests pile up,
    // which is why those checks use lastRequest().
    server.clearRequests();
    answer("GET", "/v1/archives/auth/read", HttpResponse::json(200, R"({"headers":{"Authorization":"Bearer cdn"}})"));
    // An empty signature is allowed here, unlike an empty presentation, which raises at the end of
    // this test. The Authorization entry in the answer is plain data handed back to the caller.
    const auto headers = Testing::waitFor(client->GetBackupCdnReadHeadersAsync(Presentation, 3, {}, QByteArray()));
    EXPECT_EQ(headers, (QMap<QString, QString>{{QStringLiteral("Authorization"), QStringLiteral("Bearer cdn")}}));
    EXPECT_EQ(onlyRequest().query, "cdn=3");
    // The "Bearer cdn" value came from the answer, so it must not show up on the request itself;
    // the check for no Authorization header covers that too.
    expectZkHeaders(onlyRequest(), false);

    answer("GET", "/v1/archives/upload/form",
           HttpResponse::json(200, R"({"cdn":3,"key":"k","signedUploadLocation":"https://cdn.example/up"})"));
    const auto form = Testing::waitFor(client->GetBackupUploadFormAsync(Presentation, Signature, 0));
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->Key, QStringLiteral("k"));
    // A length of zero is still written to the query instead of being dropped as unset.
    EXPECT_EQ(lastRequest().target, "/v1/archives/upload/form?uploadLength=0");
    answer("GET", "/v1/archives/media/upload/form", HttpResponse::json(200, "null"));
    EXPECT_FALSE(Testing::waitFor(client->GetBackupMediaUploadFormAsync(Presentation, Signature, 12)).has_value());
    EXPECT_EQ(lastRequest().target, "/v1/archives/media/upload/form?uploadLength=12");

    for (int status : {401, 403, 404}) {
        answer("GET", "/v1/archives", HttpResponse::text(status, ""));
        EXPECT_FALSE(Testing::waitFor(client->GetBackupArchiveInfoAsync(Presentation)).has_value()) << status;
    }
    answer("GET", "/v1/archives", HttpResponse::text(500, "down"));
    // A status outside the refusal set keeps its code and body in the exception, so callers can
    // tell a server failure from a backup that is absent.
    const RovoziApiException down = apiFailure(client->GetBackupArchiveInfoAsync(Presentation));
    EXPECT_EQ(down.StatusCode(), 500);
    EXPECT_EQ(down.ResponseBody(), QStringLiteral("down"));

    // Without a presentation nothing is sent.
    server.clearRequests();
    // waitFor() wraps the whole call, so the check holds whether the argument error is raised at
    // once or inside the task.
    EXPECT_THROW(Testing::waitFor(client->GetBackupArchiveInfoAsync(QByteArray())), Corvanti::ArgumentNullException);
    EXPECT_THROW(Testing::waitFor(client->CopyBackupMediaAsync(QByteArray(), Signature, CopyBackupMediaRequestDto())),
                 Corvanti::ArgumentNullException);
    // This count means something because the requests were cleared just before the two calls; the
    // earlier reads would otherwise be included.
    EXPECT_EQ(server.requestCount(), 0);
}

// A redirect to a second server is reported as the failure it is, status 307, and the second
// server sees no request.
TEST_F(BackupRest, ThePresentationIsNotCarriedToAnotherOrigin)
{
    LocalHttpServer other;
    other.start(SystemTrust::installed().server);
    // The second server would give a perfectly usable answer. If the client followed the redirect,
    // the call would succeed, apiFailure() would report status -1, and the request count would no
    // longer be zero.
    other.setHandler([](const HttpRequest &) { return HttpResponse::json(200, R"({"cdn":1})"); });
    answer("GET", "/v1/archives",
           HttpResponse::text(307, "").header("Location", other.url(QStringLiteral("/v1/archives")).toEncoded()));
    EXPECT_EQ(apiFailure(client->GetBackupArchiveInfoAsync(Presentation, {}, Signature)).StatusCode(), 307);
    EXPECT_EQ(other.requestCount(), 0);
}

// Covers the two zero-knowledge writes. The key upload follows the same fixed list of accepted
// statuses as the backup id, and the media copy returns a CDN number with a default for answers
// that lack a usable one.
TEST_F(BackupRest, ThePublicKeyAndMediaCopiesAreJsonOnTheZeroKnowledgeRoute)
{
    for (int status : {200, 204, 409}) {
        answer("PUT", "/v1/archives/keys", HttpResponse::text(status, ""));
        // The hex escape ends before the "k", which is not a hex digit, so the key is the four
        // bytes 05 6b 65 79. Their base64 is the "BWtleQ==" expected below.
        EXPECT_NO_THROW(Testing::waitFor(client->PutBackupPublicKeyAsync(Presentation, Signature, "\x05key")))
            << status;
    }
    HttpRequest request = lastRequest();
    EXPECT_EQ(request.body, R"({"backupIdPublicKey":"BWtleQ=="})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    expectZkHeaders(request);
    answer("PUT", "/v1/archives/keys", HttpResponse::text(201, "x"));
    EXPECT_EQ(apiFailure(client->PutBackupPublicKeyAsync(Presentation, Signature, "k")).StatusCode(), 201);

    CopyBackupMediaRequestDto copy;
    // The source's CDN number is 2 while the default expected below is 3, so a result of 3 cannot
    // have been taken from the request.
    copy.SourceAttachment = RemoteBackupAttachmentDto{2, QStringLiteral("att")};
    copy.ObjectLength = 10;
    copy.MediaId = QStringLiteral("bWVkaWE");
    // Null, zero, negative and missing numbers all give 3; a positive number in the answer is
    // returned as it is, here 2.
    const std::pair<QByteArray, qint32> answers[] = {
        {"null", 3}, {R"({"cdn":0})", 3}, {R"({"cdn":-1})", 3}, {R"({})", 3}, {R"({"cdn":2})", 2}};
    for (const auto &[body, cdn] : answers) {
        // The trailing slash is part of the key that answer() matches exactly. A request without
        // it would get the fixture's 404 and raise.
        answer("PUT", "/v1/archives/media/", HttpResponse::json(200, body));
        EXPECT_EQ(Testing::waitFor(client->CopyBackupMediaAsync(Presentation, Signature, copy)), cdn) << body.data();
    }
    request = lastRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/v1/archives/media/");
    EXPECT_EQ(request.body, R"({"sourceAttachment":{"cdn":2,"key":"att"},"objectLength":10,"mediaId":"bWVkaWE"})");
    // A refusal is an error here, not an absence.
    answer("PUT", "/v1/archives/media/", HttpResponse::text(404, "gone"));
    const RovoziApiException gone = apiFailure(client->CopyBackupMediaAsync(Presentation, Signature, copy));
    EXPECT_EQ(gone.StatusCode(), 404);
    EXPECT_EQ(gone.ResponseBody(), QStringLiteral("gone"));
}

// The official client talks through the recording transports instead of HTTPS, and a
// zero-knowledge request has to take the connection that carries no account.
TEST_F(BackupRest, ZeroKnowledgeRequestsTakeTheAnonymousConnectionOnOfficialProfiles)
{
    transports->log->answer = {200, QStringLiteral(R"({"cdn":3})")};
    EXPECT_EQ(Testing::waitFor(official->GetBackupArchiveInfoAsync(Presentation, {}, Signature))->Cdn, 3);
    // The explicit this-> is needed because the new variable already hides the member function
    // sent() within its own initializer.
    const QList<SentRequest> sent = this->sent();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].via, QStringLiteral("unauth"));
    // Recorded chat paths have no leading slash, unlike the targets seen by the HTTPS server.
    EXPECT_EQ(sent[0].path, QStringLiteral("v1/archives"));
    EXPECT_FALSE(sent[0].authorization.has_value());
    // Compares the complete header list with the one the client builds itself, so an extra header
    // on this route fails as well.
    EXPECT_EQ(sent[0].headers, RovoziRestClient::ZkAuthHeaders(Presentation, Signature));
}

// The form's CDN number selects the upload protocol: 0 and 3 send one POST with the data, while 2
// asks for a location first and then sends the data there.
TEST_F(BackupRest, TheBackupFileGoesToTusForCdn3Or0AndToTheLegacyUploadOtherwise)
{
    LocalHttpServer cdn;
    cdn.start(SystemTrust::installed().server);
    const QByteArray putLocation = cdn.url(QStringLiteral("/put/1")).toEncoded();
    // putLocation is captured by value because the handler belongs to cdn, which is declared
    // earlier and so outlives the local variable. The path decides the answer, which lets one
    // server play both protocols.
    cdn.setHandler([putLocation](const HttpRequest &request) {
        if (request.path == "/tus")
            return HttpResponse::text(201, "");
        if (request.path == "/allocate")
            return HttpResponse::text(201, "").header("Location", putLocation);
        if (request.path == "/put/1")
            return HttpResponse::text(200, "");
        if (request.path == "/no-location")
            return HttpResponse::text(200, "");
        return HttpResponse::text(500, "cdn down");
    });
    const QByteArray ciphertext("backup-ciphertext");

    for (quint32 number : {0u, 3u}) {
        cdn.clearRequests();
        AttachmentUploadForm form;
        form.Cdn = number;
        form.SignedUploadLocation = cdn.url(QStringLiteral("/tus")).toString();
        // The odd version text shows that the value from the form reaches the server, rather than
        // one the client fills in.
        form.Headers = QMap<QString, QString>{{QStringLiteral("Tus-Resumable"), QStringLiteral("1.0.0-form")},
                                              {QStringLiteral("x-goog-meta"), QStringLiteral("m")}};
        Testing::waitFor(client->UploadBackupBlobAsync(form, ciphertext));
        const QList<HttpRequest> sent = cdn.requests();
        // One request is the whole upload here: the POST carries the data in its body, with no
        // separate request to follow.
        ASSERT_EQ(sent.size(), 1) << number;
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].body, ciphertext);
        EXPECT_EQ(sent[0].header("Content-Type"), "application/offset+octet-stream");
        EXPECT_EQ(sent[0].header("Tus-Resumable"), "1.0.0-form");
        // The length is that of the ciphertext in bytes, 17 for this text.
        EXPECT_EQ(sent[0].header("Upload-Length"), QByteArray::number(ciphertext.size()));
        EXPECT_EQ(sent[0].header("x-goog-meta"), "m");
        EXPECT_EQ(headerIndex(sent[0], "Authorization"), -1);
    }

    cdn.clearRequests();
    AttachmentUploadForm legacy;
    legacy.Cdn = 2;
    legacy.SignedUploadLocation = cdn.url(QStringLiteral("/allocate")).toString();
    Testing::waitFor(client->UploadBackupBlobAsync(legacy, ciphertext));
    const QList<HttpRequest> sent = cdn.requests();
    // The empty POST gets the location and the PUT delivers the bytes to it. The order matters,
    // since the PUT address is known only from the first answer.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_TRUE(sent[0].body.isEmpty());
    EXPECT_EQ(sent[1].method, "PUT");
    EXPECT_EQ(sent[1].path, "/put/1");
    EXPECT_EQ(sent[1].body, ciphertext);
    EXPECT_EQ(sent[1].header("Content-Type"), "application/octet-stream");
    for (const HttpRequest &request : sent)
        EXPECT_EQ(headerIndex(request, "Authorization"), -1);

    legacy.SignedUploadLocation = cdn.url(QStringLiteral("/no-location")).toString();
    const RovoziApiException unplaced = apiFailure(client->UploadBackupBlobAsync(legacy, ciphertext));
    // The exception keeps the status of the allocation answer, so here it reports 200 although the
    // upload failed. Callers must not read that code as success.
    EXPECT_EQ(unplaced.StatusCode(), 200);
    EXPECT_EQ(unplaced.ResponseBody(), QStringLiteral("CDN allocate missing Location"));
    AttachmentUploadForm failing;
    failing.Cdn = 0;
    failing.SignedUploadLocation = cdn.url(QStringLiteral("/elsewhere")).toString();
    const RovoziApiException down = apiFailure(client->UploadBackupBlobAsync(failing, ciphertext));
    EXPECT_EQ(down.StatusCode(), 500);
    // The unknown path makes the server answer 500 "cdn down". The prefix says CDN3 even though
    // the form named CDN 0, because both numbers share this route.
    EXPECT_EQ(down.ResponseBody(), QStringLiteral("CDN3 TUS upload failed: cdn down"));

    // A form naming anything but a web address sends nothing, by either protocol.
    QTemporaryDir home;
    // Just a path inside the temporary directory; no file is created there, so finding one at the
    // end would mean that an upload wrote it.
    const QString victim = home.filePath(QStringLiteral("backup"));
    for (quint32 number : {0u, 2u}) {
        AttachmentUploadForm local;
        local.Cdn = number;
        local.SignedUploadLocation = QStringLiteral("file://localhost") + QUrl::fromLocalFile(victim).toString().mid(7);
        EXPECT_THROW(Testing::waitFor(client->UploadBackupBlobAsync(local, ciphertext)), Corvanti::UriFormatException)
            << number;
    }
    EXPECT_FALSE(QFile::exists(victim));
}
