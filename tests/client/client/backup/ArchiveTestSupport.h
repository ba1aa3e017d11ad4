/*
 * Lets archive tests run a real REST client with no outside service. Chat requests go through
 * scripted sockets into one shared ChatService, which records each of them and answers by route.
 * CDN requests go to a local HTTP server with its own table of answers, and both tables give 404
 * for a route that was not set. The fixture wires these to a real message store, credential store
 * and client state before the test body runs. A test then sets the answers, runs the code under
 * test, and checks the recorded requests and the drained events.
 */
#pragma once
// An account on the official profile with the protocol library's stand-in: its chat connections
// are answered by the test per method and path, its CDNs are one local HTTP server, and the message
// store, credentials file and client state are real.

#include "BuildPaths.h"
#include "tests/client/client/backup/BackupTestSupport.h"

#include "client/client/lifecycle/ClientState.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/BackupNative.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Json.h"
#include "tests/support/LocalHttpServer.h"

#include <QMap>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

namespace Quelvan::Testing::Backup {

namespace Http = Quelvan::Net::Http;
namespace WS = Quelvan::Net::WebSocket;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;

// 64 characters: the 36 of a-z and 0-9, then 28 more. The account and poolKeys() both use it, so a
// backup sealed for the account can be opened by the test.
inline const QString Pool = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz01");

// One request that reached a chat connection.
struct ChatRequest {
    QString Verb;
    QString Path; // with its query
    std::optional<QByteArray> Body;
    QList<QString> Headers;
    // The key for answers and lookups. The path is cut at the first '?', so "GET
    // v1/devices/transfer_archive?timeout=15" becomes "GET v1/devices/transfer_archive". Chat
    // paths carry no leading slash, while CDN routes do.
    QString route() const { return Verb + QLatin1Char(' ') + Path.section(QLatin1Char('?'), 0, 0); }
};

// The service behind the chat connections: an answer per "VERB path" (query left out), else 404.
struct ChatService {
    // Guards Answers and Requests, so a request may be handled on another thread while the test
    // sets answers or reads the record.
    std::mutex Gate;
    std::map<QString, std::function<Http::ApiResponse(const ChatRequest &)>> Answers;
    QList<ChatRequest> Requests;

    // A fixed answer, the same for each request to the route. The body is read as UTF-8 and is
    // empty unless given.
    void answer(const QString &route, qint32 status, const QByteArray &body = {})
    {
        answer(route, [status, body](const ChatRequest &) {
            return Http::ApiResponse{status, QString::fromUtf8(body)};
        });
    }
    // A later answer for the same route replaces the earlier one, so a test can accept everything
    // first and then override a single step.
    void answer(const QString &route, std::function<Http::ApiResponse(const ChatRequest &)> reply)
    {
        std::lock_guard lock(Gate);
        Answers[route] = std::move(reply);
    }
    // Records the request before looking for an answer, so requests that end in 404 are listed
    // too. The reply is copied under the lock and run after it is released: Gate is not recursive,
    // and a reply that called answer() or routes() while it was held would deadlock.
    Http::ApiResponse handle(ChatRequest request)
    {
        std::function<Http::ApiResponse(const ChatRequest &)> reply;
        {
            std::lock_guard lock(Gate);
            Requests << request;
            const auto found = Answers.find(request.route());
            if (found != Answers.end())
                reply = found->second;
        }
        return reply ? reply(request) : Http::ApiResponse{404, QString()};
    }
    // Routes in order of arrival, without queries and with repeats kept.
    QStringList routes()
    {
        std::lock_guard lock(Gate);
        QStringList out;
        for (const auto &r : Requests)
            out << r.route();
        return out;
    }
    // Compares whole routes, not prefixes. The full requests come back, so a test can still check
    // the query, body and headers.
    QList<ChatRequest> to(const QString &route)
    {
        std::lock_guard lock(Gate);
        QList<ChatRequest> out;
        for (const auto &r : Requests)
            if (r.route() == route)
                out << r;
        return out;
    }
};

// Passes a call straight to the service and finishes without suspending. The stop token is
// ignored, so cancellation has no effect on a request here.
class ServiceAuthSocket final : public WS::IAuthenticatedApiSocket {
public:
    explicit ServiceAuthSocket(std::shared_ptr<ChatService> service) : m_service(std::move(service)) {}
    QCoro::Task<Http::ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                             std::stop_token, QList<QString> extraHeaders) override
    {
        const Http::ApiResponse answer = m_service->handle({verb, path, body, extraHeaders});
        co_return answer;
    }
    // Credentials are dropped: the service answers by route alone and does not check who is
    // asking.
    void SetCredentials(std::optional<QString>, qint32, std::optional<QString>) override {}
    QCoro::Task<void> DisposeConnectionAsync() override { co_return; }
    QCoro::Task<void> DisposeAsync() override { co_return; }

private:
    std::shared_ptr<ChatService> m_service;
};

// Shares the ChatService of the authenticated socket, so both kinds of request land in one list in
// their order of arrival. The optional strings and the stop token are not recorded, so a test
// cannot check them through ChatRequest.
class ServiceUnauthSocket final : public WS::IUnauthenticatedApiSocket {
public:
    explicit ServiceUnauthSocket(std::shared_ptr<ChatService> service) : m_service(std::move(service)) {}
    QCoro::Task<Http::ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                             std::optional<QString>, std::stop_token, std::optional<QString>,
                                             QList<QString> extraHeaders) override
    {
        const Http::ApiResponse answer = m_service->handle({verb, path, body, extraHeaders});
        co_return answer;
    }
    QCoro::Task<void> DisposeAsync() override { co_return; }

private:
    std::shared_ptr<ChatService> m_service;
};

// A verification session the library would run: the code is asked for and accepted at once.
class AcceptingSession final : public Quelvan::Net::Ffi::IFfiRegistrationService {
public:
    QCoro::Task<void> ResumeAsync(std::stop_token) override { co_return; }
    QCoro::Task<Http::VerificationSessionResponse> SubmitCaptchaAsync(QString, std::stop_token) override
    {
        Http::VerificationSessionResponse state = ReadState();
        co_return state;
    }
    QCoro::Task<Http::VerificationSessionResponse> RequestCodeAsync(QString, QString, QList<QString>,
                                                                    std::stop_token) override
    {
        Http::VerificationSessionResponse state = ReadState();
        co_return state;
    }
    QCoro::Task<Http::VerificationSessionResponse> SubmitCodeAsync(QString, std::stop_token) override
    {
        // Any code is accepted. From here on ReadState() reports the session as verified.
        m_verified = true;
        Http::VerificationSessionResponse state = ReadState();
        co_return state;
    }
    // Builds a fresh state for each call. Only Verified changes, from false to true once a code
    // was submitted; asking for a code is always allowed, also without a captcha.
    Http::VerificationSessionResponse ReadState() override
    {
        Http::VerificationSessionResponse state;
        state.Id = QStringLiteral("s1");
        state.AllowedToRequestCode = true;
        state.Verified = m_verified;
        return state;
    }
    QCoro::Task<void> DisposeAsync() override { co_return; }

private:
    bool m_verified = false;
};

// Each call makes a new socket, but they all share one service, so a client that reconnects finds
// the same answers and adds to the same record.
class ServiceTransports final : public Http::IChatApiTransports {
public:
    explicit ServiceTransports(std::shared_ptr<ChatService> service) : m_service(std::move(service)) {}
    std::unique_ptr<WS::IAuthenticatedApiSocket> CreateAuthenticatedSocket(const Http::OptionsPtr &) override
    {
        return std::make_unique<ServiceAuthSocket>(m_service);
    }
    std::unique_ptr<WS::IUnauthenticatedApiSocket> CreateUnauthenticatedSocket(const Http::OptionsPtr &) override
    {
        return std::make_unique<ServiceUnauthSocket>(m_service);
    }
    QCoro::Task<std::shared_ptr<Quelvan::Net::Ffi::IFfiRegistrationService>>
    CreateRegistrationServiceAsync(Http::OptionsPtr, QString, std::stop_token) override
    {
        // A new session for each call, so it starts out unverified whatever happened in an earlier
        // one.
        std::shared_ptr<Quelvan::Net::Ffi::IFfiRegistrationService> session = std::make_shared<AcceptingSession>();
        co_return session;
    }

private:
    std::shared_ptr<ChatService> m_service;
};

// Fixture for tests that need the client, the CDN and the stores together. A derived fixture has
// to call this SetUp first, since store, rest and credentials are null until then.
class ArchiveTest : public BackupStoreTest {
protected:
    std::shared_ptr<ChatService> service = std::make_shared<ChatService>();
    Corvanti::Testing::LocalHttpServer cdn;
    // Guards cdnAnswers, which the server's handler reads while the test may be changing it.
    std::mutex cdnGate;
    std::map<QByteArray, HttpResponse> cdnAnswers; // by "METHOD path"
    std::shared_ptr<Core::RovoziServerOptions> options = std::make_shared<Core::RovoziServerOptions>();
    std::shared_ptr<Http::RovoziRestClient> rest;
    // Not owned: BackupStoreTest holds the store and destroys it in its TearDown, after which this
    // pointer must not be used.
    Storage::SqliteMessageStore *store = nullptr;
    std::shared_ptr<Storage::CredentialStore> credentials;
    Client::Handlers::ClientState state;
    // The test's own copy. Changing it does not change the snapshot held by state; a test that
    // needs both to agree calls SetAccount again.
    Core::Models::AccountCredentials account;

    void SetUp() override
    {
        // Has to come before IsAvailable() below, which is to find the library named here. The
        // last argument replaces a value already in the environment.
        setenv("ROVOZI_FFI_PATH", QUELVAN_FAKE_ROVOZI_FFI, 1);
        ASSERT_TRUE(LibRovozi::Native::LibRovoziNative::IsAvailable());
        // Looks up "METHOD path", for example "POST /tus", and answers 404 with an empty body when
        // nothing was set.
        cdn.setHandler([this](const HttpRequest &request) {
            std::lock_guard lock(cdnGate);
            const auto found = cdnAnswers.find(request.method + " " + request.path);
            return found == cdnAnswers.end() ? HttpResponse::text(404, "") : found->second;
        });
        cdn.start();
        // The profile comes first so that the addresses and proxy set below override whatever it
        // fills in.
        options->ApplyProfile(Core::RovoziServerProfile::Official);
        options->ApiBaseUrl = QStringLiteral("https://127.0.0.1:9/");
        // All three CDNs are the same server, so its record shows the path of a request but not
        // which CDN was meant. A test that cares about the number checks it in the JSON of a chat
        // request.
        options->CdnUrl = options->Cdn2Url = options->Cdn3Url = cdn.origin();
        options->Proxy.reset();
        // The same folder as the store opened below, so messages and credentials lie side by side
        // as one client instance.
        options->DataDirectory = temp.file(QStringLiteral("instance"));
        rest = std::make_shared<Http::RovoziRestClient>(options, nullptr, std::make_shared<ServiceTransports>(service));
        store = &openStore(QStringLiteral("instance"));
        credentials = std::make_shared<Storage::CredentialStore>(options->DataDirectory);
        account.Aci = SelfAci;
        account.DeviceId = 1;
        account.Password = QStringLiteral("pw");
        account.AccountEntropyPool = Pool;
        rest->SetDeviceAuth(account.Aci, 1, account.Password);
        // Publishes an immutable copy, so it has to come after the account fields are filled.
        state.SetAccount(std::make_shared<const Core::Models::AccountCredentials>(account));
    }
    // The client is disposed before the base class destroys the stores.
    void TearDown() override
    {
        sync(rest->DisposeAsync());
        BackupStoreTest::TearDown();
    }

    // The route has a leading slash, as in "GET /archive-1". Setting it again replaces the earlier
    // response.
    void onCdn(const QByteArray &route, HttpResponse response)
    {
        std::lock_guard lock(cdnGate);
        cdnAnswers[route] = std::move(response);
    }
    // Lists requests in order of arrival, including those answered 404, so it shows which paths
    // were tried.
    QStringList cdnRoutes() const
    {
        QStringList out;
        for (const auto &r : cdn.requests())
            out << QString::fromUtf8(r.method + " " + r.path);
        return out;
    }

    // Backup credentials for today, both kinds; levelByte is the backup level the fake reads.
    void issueCredentials(char levelByte = 'P', bool media = true)
    {
        // The level is the first byte: 'P' gives the nine bytes "Presponse", which are then sent
        // as Base64.
        const QByteArray credential = QByteArray(1, levelByte) + "response";
        const QString entry = QStringLiteral(R"([{"credential":"%1","redemptionTime":0}])")
                                  .arg(QString::fromLatin1(credential.toBase64()));
        // A single arg() fills both places marked %1, so the two kinds get the same credential.
        // Without media the "media" key is left out altogether, not sent as an empty list.
        const QString body = media ? QStringLiteral(R"({"credentials":{"messages":%1,"media":%1}})").arg(entry)
                                   : QStringLiteral(R"({"credentials":{"messages":%1}})").arg(entry);
        service->answer(QStringLiteral("GET v1/archives/auth"), 200, body.toUtf8());
    }
    // Access to a backup directory "/d/" and media directory "m" on CDN 3, read with a header.
    void openArchive()
    {
        // Issues credentials of both kinds first; the two answers below give the directories and
        // the read header.
        issueCredentials();
        service->answer(QStringLiteral("GET v1/archives"), 200, R"({"cdn":3,"backupDir":"/d/","mediaDir":"m"})");
        service->answer(QStringLiteral("GET v1/archives/auth/read"), 200, R"({"headers":{"X-Cdn-Read":"granted"}})");
    }

    // Derived from the same pool and ACI as the account, so these keys open what the account
    // uploads. The result is dereferenced unchecked, so the library has to be loaded.
    Protocol::Backup::MessageBackupFile::Keys poolKeys() const
    {
        return *LibRovozi::Native::MessageBackupNative::TryKeysFromAep(Pool, SelfAci);
    }
    // Builds an encrypted backup file from hand-made frames. Without mediaRoot the key field stays
    // unset in the info, as in a backup that carries no media root key.
    static QByteArray sealed(const std::vector<pb::Frame> &frames,
                             const Protocol::Backup::MessageBackupFile::Keys &keys, const QByteArray &mediaRoot = {})
    {
        pb::BackupInfo info;
        info.set_version(1);
        if (!mediaRoot.isEmpty())
            info.set_mediarootbackupkey(mediaRoot.toStdString());
        using File = Protocol::Backup::MessageBackupFile;
        // From the inside out: the frames are written, compressed, then encrypted. Compression has
        // to come first, since encrypted bytes hardly shrink.
        return File::Encrypt(File::Gzip(File::WritePlaintext(info, frames)), keys, QByteArray(16, 'v'));
    }

    // Empties the queue without waiting. A second call returns only events raised since the first,
    // so a test can check each step alone but must keep the list to read it twice.
    QList<Core::Models::SidecarEvent> takeEvents()
    {
        QList<Core::Models::SidecarEvent> out;
        while (auto next = state.Events().tryRead())
            out << std::move(*next);
        return out;
    }
    // The messages of the notices among the events, of that code.
    QStringList notices(const QList<Core::Models::SidecarEvent> &events, QLatin1StringView code)
    {
        // Success notices also travel as Error events, under Code::Notification, so this reads
        // both good and bad news.
        QStringList out;
        for (const auto &event : events)
            if (const auto *error = std::get_if<Core::Models::SidecarEvent::Error>(&event.kind()))
                if (error->Code == code)
                    out << error->Message;
        return out;
    }
};

// A chat item with one attachment kept in the backup's media tier under mediaName.
inline pb::Frame mediaItem(quint64 chatId, quint64 authorId, quint64 sent, const QString &mediaName,
                           const QByteArray &key, quint32 size)
{
    // The empty text still creates a standard message, to which the attachment is then added.
    pb::Frame f = textItem(chatId, authorId, sent, QString());
    auto *attachment = f.mutable_chatitem()->mutable_standardmessage()->add_attachments();
    auto *locator = attachment->mutable_pointer()->mutable_locatorinfo();
    locator->set_key(key.toStdString());
    locator->set_size(size);
    locator->set_medianame(mediaName.toStdString());
    // The same CDN number that openArchive() reports for the backup.
    locator->set_mediatiercdnnumber(3);
    attachment->mutable_pointer()->set_contenttype("image/png");
    return f;
}

} // namespace Quelvan::Testing::Backup
