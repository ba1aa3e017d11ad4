#pragma once
// A local Rovozi service on 127.0.0.1 with a random port (or the one asked), on a thread of its own: verification
// sessions, registration, key upload and bundles, message sending with device checks, the message
// web socket with a queue per device, sender certificates, attachment uploads (two-step and TUS)
// and downloads, and the storage service. HTTP and the web socket share the port, as on the real
// service. It reads and writes the wire forms on its own (its JSON with Qt's reader) and verifies
// no signature: the fallback protocol cannot make the ones the service would check.
//
// Wire rules it keeps: device credentials are Basic "<aci>.<device>:<password>"; the socket is
// "/v1/socket"; the whole backlog is pushed without waiting for answers, then "/v1/queue/drained";
// an envelope leaves the queue only on a 2xx answer to its push and is pushed again on the next
// connection otherwise; a 409 names missingDevices and extraDevices, a 410 staleDevices, the device
// list checked first; a copy to the own account does not expect the sending device; a key upload
// replaces that identity's one-time keys of the device, and a bundle hands out and removes one.

#include "tests/support/LocalProxyServer.h"
#include "tests/support/LocalServer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Corvanti::Testing {

class RovoziServiceStandIn : public LocalServer {
public:
    // One request as it reached the service, over HTTP or the web socket.
    struct SeenRequest {
        QByteArray Method;
        QByteArray Target; // path and query
        QList<QPair<QByteArray, QByteArray>> Headers;
        bool OverSocket = false;
        QByteArray header(const QByteArray &name) const;
    };

    // With a data folder the service keeps its accounts, keys, queues, storage and attachments there
    // and finds them again on the next start (listenOnPort keeps its address).
    explicit RovoziServiceStandIn(QString dataFolder = {});
    ~RovoziServiceStandIn() override;
    // Called (on the service's thread) when a kept file is half written, before the rest; set before
    // start. A test that kills the process there sees what a crash in the middle of a write leaves.
    void OnHalfWritten(std::function<void(const QString &path)> halfway) { m_halfWritten = std::move(halfway); }

    // The code the service "sent" to the number, once a code was requested.
    std::optional<QString> VerificationCode(const QString &number) const;
    // Told (on the service's thread) each code it "sends" and each account it registers: number and
    // code, number and the new account's id. Set once started.
    using Notice = std::function<void(const QString &number, const QString &value)>;
    void OnCodeSent(Notice notice);
    void OnAccountRegistered(Notice notice);
    std::optional<QString> AciOf(const QString &number) const;
    // Envelopes still queued for the device (pushed or not).
    int QueuedEnvelopes(const QString &aci, int deviceId) const;
    // The serialised envelopes still queued for the device, oldest first.
    QList<QByteArray> QueuedEnvelopeBytes(const QString &aci, int deviceId) const;
    // Envelope pushes over all connections, repeats included.
    int EnvelopePushes() const;
    int OpenSockets() const;
    int OneTimePreKeys(const QString &aci, int deviceId, bool pni = false) const;
    // Every key the device uploaded for the identity, as (id, public key), in upload order
    // (registration included).
    QList<QPair<int, QString>> UploadedPreKeyIds(const QString &aci, int deviceId, bool pni = false) const;
    QList<QPair<int, QString>> UploadedSignedPreKeyIds(const QString &aci, int deviceId, bool pni = false) const;
    // A further device of the account, with the keys of its first device and a registration id of its own.
    void AddDevice(const QString &aci, int deviceId, int registrationId);
    // As if the device had registered again: its messages must name the new id.
    void SetRegistrationId(const QString &aci, int deviceId, int registrationId);
    // The next count bundle requests are answered 429.
    void RateLimitBundles(int count);
    // The CDN of the next upload forms: 3 (TUS, the default) or 2 (allocation, then PUT).
    void SetUploadCdn(int cdn);
    // What GET "v1/profile/<id>" (plain or versioned) answers from now on; unknown ids get 404.
    void PublishProfile(const QString &serviceId, const QByteArray &profileJson);
    // A file served without credentials at that path of the default CDN.
    void PutCdnFile(const QString &path, const QByteArray &bytes);
    // What GET "v2/calling/relays" answers from now on: one relay with these addresses
    // ("turn:<ip>:<port>") and credentials. Until then it answers 404.
    void SetCallingRelay(const QStringList &urls, const QString &username, const QString &password);
    // Off: keep-alive requests on the web socket get no answer, as from a connection that died.
    void SetAnswerKeepAlives(bool answer);
    // Ends every web socket as if the network dropped (no close message).
    void DropSockets();
    // On: an account without a storage manifest gets 204 for it instead of 404.
    void SetEmptyManifestNoContent(bool noContent);
    // Reads of the latest storage manifest are held back in batches of the given sizes, each batch
    // answered at once when complete, so that concurrent writers surely start from one version.
    void HoldManifestReads(const QList<int> &batches);
    // A proxy in front of the service on a port of its own (HTTP CONNECT), started on the first ask:
    // every tunnel asked of it is recorded as a request "CONNECT host:port"; one to any other place
    // than the service is refused.
    quint16 ProxyPort() const;
    QList<SeenRequest> Requests() const;
    bool WaitFor(const std::function<bool()> &condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    struct Impl;

private:
    friend struct Impl;
    Listener *createListener() override;
    Impl *impl() const;

    QString m_dataFolder;
    std::function<void(const QString &path)> m_halfWritten;
    mutable std::mutex m_mutex;
    QList<SeenRequest> m_requests;
    mutable std::unique_ptr<LocalProxyServer> m_proxy;
};

} // namespace Corvanti::Testing
