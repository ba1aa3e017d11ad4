/*
 * Runs a small messaging service on the local machine for tests: registration, key bundles,
 * message queues, attachments, profiles and versioned storage. Requests come in over HTTP or the
 * web socket, take the same Request form, pass through handle() and go back as a Reply in the form
 * of their transport. A number must be verified and registered before its device can send, fetch
 * keys or open the socket, where queued envelopes are pushed until the client acknowledges them.
 * The state belongs to the server thread, so the public methods reach it through
 * runOnServerThread(); the request log has its own mutex. With a data folder, changes are saved
 * before the answer leaves and loaded by the next listener.
 */
#include "tests/support/rovozi/RovoziServiceStandIn.h"
#include "tests/support/TaskWait.h"

#include "RovoziService.pb.h"
#include "RovoziStorage.pb.h"
#include "WebSocketResources.pb.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <utility>

namespace Corvanti::Testing {

// Header names compare without regard to case and the first match wins. A missing header gives an
// empty value, so a caller cannot tell it from a header sent empty.
QByteArray RovoziServiceStandIn::SeenRequest::header(const QByteArray &name) const
{
    for (const auto &[k, v] : Headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

namespace {

// The form both transports share: takeRequest() fills it from HTTP bytes and received() from a
// web-socket message, so handle() and the methods behind it need not know which way a request
// came.
struct Request {
    QByteArray method;
    // Kept as sent, with the query and any percent-encoding, because record() logs it in this
    // form.
    QByteArray target;
    QString path; // decoded, without the query
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
    // Name and value are percent-decoded after the split, so an encoded '&' or '=' stays part of
    // its item. In "identity=pni" the '=' is at 8, so the name is the first 8 bytes and the value
    // starts at 9. An absent name gives a null string.
    QString queryItem(const QString &name) const
    {
        for (const QByteArray &part : query.split('&')) {
            const qsizetype eq = part.indexOf('=');
            if (QString::fromUtf8(QByteArray::fromPercentEncoding(part.left(eq))) == name)
                return eq < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(part.mid(eq + 1)));
        }
        return {};
    }
};

// An answer without its transport. write() turns it into HTTP text; received() takes status and
// body from it and leaves out the content type and the headers.
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;

    static Reply json(int status, const QJsonObject &object)
    {
        return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", {}};
    }
    // The content type is emptied as well, overriding the JSON default, so that write() sends no
    // Content-Type line for an answer without a body.
    static Reply empty(int status) { return {status, {}, {}, {}}; }
    static Reply bytes(int status, QByteArray body, QByteArray type = "application/x-protobuf")
    {
        return {status, std::move(body), std::move(type), {}};
    }
};

// Gives the text for both the HTTP status line and the web-socket answer. A status without a case,
// such as the 429 for rate-limited bundles, becomes "Status"; clients are expected to go by the
// number.
QByteArray reasonOf(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    default:
        return "Status";
    }
}

// Takes one request off the front of the buffer when it is complete.
std::optional<Request> takeRequest(QByteArray &buffer)
{
    // The empty line ends the header block. Until header and body are both complete the buffer is
    // left as it was, so the caller can append more bytes and try again.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    Request r;
    // Splitting at '\n' leaves a '\r' at the end of each line; the trimmed() calls below remove
    // it.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // value() gives an empty item where an index is out of range, so a malformed first line leads
    // to an empty method or target, which matches no route, and not to a failed access.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.target = first.value(1);
    // For "/v2/keys?identity=pni" q is 8: the path is the 8 bytes before it and the query is
    // "identity=pni". The path is decoded only after this split, so an encoded '?' does not start
    // a query.
    const qsizetype q = r.target.indexOf('?');
    r.path = QString::fromUtf8(QByteArray::fromPercentEncoding(q < 0 ? r.target : r.target.left(q)));
    r.query = q < 0 ? QByteArray() : r.target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing or unreadable Content-Length converts to 0, which means a request without a body.
    const qsizetype length = r.header("Content-Length").toLongLong();
    // The 4 is the length of the "\r\n\r\n" separator. With the header ending at 60 and a length
    // of 10, the buffer must hold at least 74 bytes.
    if (buffer.size() < end + 4 + length)
        return std::nullopt;
    r.body = buffer.mid(end + 4, length);
    // Takes away just this request. Bytes of a following one stay at the front, which lets the
    // loop in adopt() serve several requests that arrived together.
    buffer.remove(0, end + 4 + length);
    return r;
}

// Passes the size along, so zero bytes inside protobuf data survive the copy.
QByteArray bytesOf(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// "Basic base64(user:password)" as user and password.
std::optional<QPair<QString, QString>> basicCredentials(const QByteArray &header)
{
    // The scheme is matched with this exact spelling and one space. The 6 below is the length of
    // "Basic ".
    if (!header.startsWith("Basic "))
        return std::nullopt;
    const QString decoded = QString::fromUtf8(QByteArray::fromBase64(header.mid(6).trimmed()));
    const qsizetype colon = decoded.indexOf(QLatin1Char(':'));
    // Splits at the first colon, so a password may contain colons but the user name may not. An
    // empty user name is refused; an empty password is let through.
    if (colon <= 0)
        return std::nullopt;
    return QPair<QString, QString>{decoded.left(colon), decoded.mid(colon + 1)};
}

} // namespace

// The listener behind the public class: it owns the servers, the connections and the service
// state. It uses the owner for the request log, its mutex and the half-write hook, so the owner's
// members must outlive it.
struct RovoziServiceStandIn::Impl : LocalServer::Listener {
    // The values index the two-element arrays in Device and Account, so they have to stay 0 and 1.
    enum Identity { Aci = 0, Pni = 1 };

    // One envelope waiting for a device. The guid links it to the push that carried it, so that an
    // acknowledgement removes the right entry.
    struct Queued {
        QString guid;
        QByteArray bytes;
    };
    // What the service knows of one device. One-time keys are used up as bundle() hands them out,
    // while the signed and last-resort keys stay until an upload replaces them.
    struct Device {
        QString password;
        int registrationId = 0;
        int pniRegistrationId = 0;
        QJsonObject signedPreKey[2];
        QJsonObject pqLastResort[2];
        QList<QJsonObject> oneTime[2];
        QList<QJsonObject> kyberOneTime[2];
        // Every key id the device ever uploaded, in upload order.
        QList<QPair<int, QString>> uploadedOneTime[2];
        QList<QPair<int, QString>> uploadedSigned[2];
        QList<Queued> queue;
    };
    struct Account {
        QString aci, pni, number;
        QString identityKey[2];
        QMap<int, Device> devices;
    };
    // One phone-number verification. It goes from no code, to a code sent, to verified;
    // registration() accepts a session in the last state only.
    struct Session {
        QString number;
        // Empty until a code is asked for, so a code submitted before that cannot verify the
        // session.
        std::optional<QString> code;
        bool verified = false;
    };
    struct Caller {
        QString aci;
        int device = 0;
    };
    // The state of one connection. It ends with the connection, so a device that reconnects starts
    // with empty push records and gets its unacknowledged envelopes again.
    struct Socket {
        QWebSocket *ws = nullptr;
        Caller caller;
        // Numbers the requests the service itself sends on this connection; the client's answer
        // carries the number back.
        quint64 nextId = 1;
        QHash<quint64, QString> pushes; // push id -> envelope guid
        // Guids already sent on this connection. Without it, each new message would make
        // pushPending() send the whole unacknowledged queue again.
        QSet<QString> pushed;
    };

    RovoziServiceStandIn *owner;
    std::unique_ptr<QTcpServer> server;
    // Does not listen itself. upgrade() passes it connections that were accepted by the server
    // above.
    std::unique_ptr<QWebSocketServer> wsServer;
    // Scheme, host and port, set by listen() once the port is known; uploadForm() builds its
    // upload locations from it.
    QString origin;
    QMap<QString, Account> accounts; // by ACI
    QMap<QString, Session> sessions;
    QMap<QString, QString> codes; // number -> last code
    RovoziServiceStandIn::Notice codeSent, accountRegistered;
    QList<std::shared_ptr<Socket>> sockets;
    QHash<quint16, Caller> handshakes;   // peer port -> device, while the upgrade runs
    QMap<QString, QByteArray> blobs;     // attachment key -> ciphertext
    QMap<QString, QByteArray> profiles;  // service id -> the JSON of its published profile
    QMap<QString, QByteArray> cdnFiles;  // path on CDN 0 -> bytes
    QMap<QString, QString> storageUsers; // storage user name -> ACI
    // One account's encrypted-item store. With version 0 and no manifest, the first accepted write
    // has to carry version 1.
    struct StorageState {
        std::optional<QByteArray> manifest;
        quint64 version = 0;
        QMap<QByteArray, QByteArray> items;
    };
    QMap<QString, StorageState> storage; // by ACI
    // Counts each push sent, so an envelope pushed again after a reconnect counts twice. It is not
    // part of the saved state.
    int envelopePushes = 0;

    // Where the state is kept between starts; empty: in memory only.
    QString folder;

    // load() runs in the body, when the members declared further down already have their defaults.
    explicit Impl(RovoziServiceStandIn *o, QString keptIn) : owner(o), folder(std::move(keptIn)) { load(); }

    // ---- the kept state ----
    // One JSON file for everything but the attachments, which are a file each. Every file is
    // written whole beside its final name and renamed over it, so that a process killed while
    // writing leaves the previous state readable.

    QString statePath() const { return QDir(folder).filePath(QStringLiteral("rovozi-service.json")); }
    // One folder beside the state file, so load() can list the attachments without an index of
    // them in the JSON.
    QString blobFolder() const { return QDir(folder).filePath(QStringLiteral("rovozi-attachments")); }
    // Attachment keys come from the request path: only plain names become file names.
    static bool plainName(const QString &key)
    {
        // Dots, slashes and non-ASCII letters are refused, so names such as ".." or "a/b" cannot
        // lead out of the attachment folder. A key from uploadForm() passes: it is 36 characters
        // of hex digits and hyphens.
        if (key.isEmpty() || key.size() > 128)
            return false;
        for (const QChar c : key)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
                return false;
        return true;
    }
    // Returns true once the new content has taken the place of the old. A return before commit()
    // discards the temporary file and leaves the former file as it was.
    bool writeWhole(const QString &path, const QByteArray &bytes) const
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // The content goes out in two parts so that the hook can run between them: 5 bytes are
        // written as 2 and then 3. Empty content gives two writes of 0 bytes, which still count as
        // success.
        const qsizetype half = bytes.size() / 2;
        if (file.write(bytes.first(half)) != half)
            return false;
        if (owner->m_halfWritten) {
            // Moves the first half out of the write buffer, so that it has really been handed to
            // the system when the hook runs.
            file.flush();
            owner->m_halfWritten(path);
        }
        // A short write stops the expression before commit(), so an incomplete file is not renamed
        // over the good one.
        return file.write(bytes.sliced(half)) == bytes.size() - half && file.commit();
    }
    // JSON strings hold text, not arbitrary bytes, so binary values are stored as Base64, which is
    // plain ASCII.
    static QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }
    // A missing or non-string value reads as an empty byte array, not as an error.
    static QByteArray unb64(const QJsonValue &value) { return QByteArray::fromBase64(value.toString().toLatin1()); }
    static QJsonArray objects(const QList<QJsonObject> &list)
    {
        QJsonArray out;
        for (const QJsonObject &o : list)
            out.append(o);
        return out;
    }
    // Anything but an array gives an empty list, so a key list absent from the saved state loads
    // as no keys.
    static QList<QJsonObject> objectList(const QJsonValue &value)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : value.toArray())
            out.append(v.toObject());
        return out;
    }

    // The copy in memory is what downloads are served from. The file is written in addition, when
    // there is a folder and the key can be a file name; an attachment under another key lasts as
    // long as this listener.
    void keepBlob(const QString &key, const QByteArray &bytes)
    {
        blobs.insert(key, bytes);
        if (folder.isEmpty() || !plainName(key))
            return;
        QDir().mkpath(blobFolder());
        writeWhole(QDir(blobFolder()).filePath(key), bytes);
    }

    // Writes the whole state anew each time, so the cost grows with the queues and stored files.
    // The upload histories, open sockets, push counter and test switches are left out and start
    // empty or at their defaults after a load. Field names have to match those in load().
    void save() const
    {
        if (folder.isEmpty())
            return;
        QJsonObject state;
        QJsonArray accountList;
        for (const Account &a : accounts) {
            QJsonObject devices;
            for (auto it = a.devices.cbegin(); it != a.devices.cend(); ++it) {
                const Device &d = it.value();
                QJsonArray queue;
                for (const Queued &q : d.queue)
                    queue.append(QJsonObject{{"guid", q.guid}, {"bytes", b64(q.bytes)}});
                QJsonObject device{{"password", d.password},
                                   {"registrationId", d.registrationId},
                                   {"pniRegistrationId", d.pniRegistrationId},
                                   {"queue", queue}};
                for (const Identity i : {Aci, Pni}) {
                    // Gives each identity its own field, such as "signedPreKeyPni"; load() builds
                    // the same names.
                    const QString suffix = i == Aci ? QStringLiteral("Aci") : QStringLiteral("Pni");
                    device.insert(QStringLiteral("signedPreKey") + suffix, d.signedPreKey[i]);
                    device.insert(QStringLiteral("pqLastResort") + suffix, d.pqLastResort[i]);
                    device.insert(QStringLiteral("oneTime") + suffix, objects(d.oneTime[i]));
                    device.insert(QStringLiteral("kyberOneTime") + suffix, objects(d.kyberOneTime[i]));
                }
                // JSON object names are text, so the device id is written as a decimal string and
                // turned back with toInt().
                devices.insert(QString::number(it.key()), device);
            }
            accountList.append(QJsonObject{{"aci", a.aci},
                                           {"pni", a.pni},
                                           {"number", a.number},
                                           {"identityKeyAci", a.identityKey[Aci]},
                                           {"identityKeyPni", a.identityKey[Pni]},
                                           {"devices", devices}});
        }
        state.insert("accounts", accountList);
        QJsonObject sessionList;
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
            QJsonObject session{{"number", it->number}, {"verified", it->verified}};
            // Left out when no code was sent, because load() tells "none" from a code by the
            // presence of the field.
            if (it->code)
                session.insert("code", *it->code);
            sessionList.insert(it.key(), session);
        }
        state.insert("sessions", sessionList);
        const auto texts = [](const QMap<QString, QString> &map) {
            QJsonObject out;
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                out.insert(it.key(), it.value());
            return out;
        };
        const auto bytes = [](const QMap<QString, QByteArray> &map) {
            QJsonObject out;
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                out.insert(it.key(), b64(it.value()));
            return out;
        };
        state.insert("codes", texts(codes));
        state.insert("storageUsers", texts(storageUsers));
        state.insert("profiles", bytes(profiles));
        state.insert("cdnFiles", bytes(cdnFiles));
        QJsonObject storageList;
        for (auto it = storage.cbegin(); it != storage.cend(); ++it) {
            QJsonObject items;
            // Item keys are raw bytes, so both key and value are encoded here.
            for (auto item = it->items.cbegin(); item != it->items.cend(); ++item)
                items.insert(b64(item.key()), b64(item.value()));
            // The version is written as text because a JSON number may be held as a double, which
            // is exact for whole numbers up to 2^53 but not over the full 64-bit range.
            QJsonObject entry{{"version", QString::number(it->version)}, {"items", items}};
            if (it->manifest)
                entry.insert("manifest", b64(*it->manifest));
            storageList.insert(it.key(), entry);
        }
        state.insert("storage", storageList);
        // Opening a file for writing does not create its folder, so that has to exist first.
        QDir().mkpath(folder);
        writeWhole(statePath(), QJsonDocument(state).toJson(QJsonDocument::Compact));
    }

    // The counterpart of save(). A missing state file means a first start; in that case, and when
    // the file is damaged, it returns before the attachments are read. Missing fields fall back to
    // empty values.
    void load()
    {
        if (folder.isEmpty())
            return;
        QFile file(statePath());
        if (!file.open(QIODevice::ReadOnly))
            return;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        // Closed before the rename below, since some platforms refuse to rename an open file.
        file.close();
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            // Kept aside, not overwritten: the service starts afresh.
            QFile::remove(statePath() + QStringLiteral(".damaged"));
            // QFile::rename() does not overwrite, hence the removal before it. One damaged file is
            // kept, the latest.
            QFile::rename(statePath(), statePath() + QStringLiteral(".damaged"));
            return;
        }
        const QJsonObject state = document.object();
        for (const QJsonValue &value : state.value("accounts").toArray()) {
            const QJsonObject a = value.toObject();
            Account account;
            account.aci = a.value("aci").toString();
            account.pni = a.value("pni").toString();
            account.number = a.value("number").toString();
            account.identityKey[Aci] = a.value("identityKeyAci").toString();
            account.identityKey[Pni] = a.value("identityKeyPni").toString();
            const QJsonObject devices = a.value("devices").toObject();
            for (auto it = devices.constBegin(); it != devices.constEnd(); ++it) {
                const QJsonObject d = it.value().toObject();
                Device device;
                device.password = d.value("password").toString();
                device.registrationId = d.value("registrationId").toInt();
                device.pniRegistrationId = d.value("pniRegistrationId").toInt();
                for (const Identity i : {Aci, Pni}) {
                    const QString suffix = i == Aci ? QStringLiteral("Aci") : QStringLiteral("Pni");
                    device.signedPreKey[i] = d.value(QStringLiteral("signedPreKey") + suffix).toObject();
                    device.pqLastResort[i] = d.value(QStringLiteral("pqLastResort") + suffix).toObject();
                    device.oneTime[i] = objectList(d.value(QStringLiteral("oneTime") + suffix));
                    device.kyberOneTime[i] = objectList(d.value(QStringLiteral("kyberOneTime") + suffix));
                }
                for (const QJsonValue &q : d.value("queue").toArray())
                    device.queue.append({q.toObject().value("guid").toString(), unb64(q.toObject().value("bytes"))});
                account.devices.insert(it.key().toInt(), device);
            }
            // The ACI is the map key that credentials and queues are looked up by, so an entry
            // without one is dropped.
            if (!account.aci.isEmpty())
                accounts.insert(account.aci, account);
        }
        const QJsonObject sessionList = state.value("sessions").toObject();
        for (auto it = sessionList.constBegin(); it != sessionList.constEnd(); ++it) {
            const QJsonObject o = it.value().toObject();
            Session session{o.value("number").toString(), std::nullopt, o.value("verified").toBool()};
            if (o.contains("code"))
                session.code = o.value("code").toString();
            sessions.insert(it.key(), session);
        }
        const auto texts = [&state](const char *name, QMap<QString, QString> &into) {
            const QJsonObject o = state.value(QLatin1String(name)).toObject();
            for (auto it = o.constBegin(); it != o.constEnd(); ++it)
                into.insert(it.key(), it.value().toString());
        };
        const auto bytes = [&state](const char *name, QMap<QString, QByteArray> &into) {
            const QJsonObject o = state.value(QLatin1String(name)).toObject();
            for (auto it = o.constBegin(); it != o.constEnd(); ++it)
                into.insert(it.key(), unb64(it.value()));
        };
        texts("codes", codes);
        texts("storageUsers", storageUsers);
        bytes("profiles", profiles);
        bytes("cdnFiles", cdnFiles);
        const QJsonObject storageList = state.value("storage").toObject();
        for (auto it = storageList.constBegin(); it != storageList.constEnd(); ++it) {
            const QJsonObject o = it.value().toObject();
            StorageState entry;
            // Reads the text form written by save(); a missing version becomes 0.
            entry.version = o.value("version").toString().toULongLong();
            if (o.contains("manifest"))
                entry.manifest = unb64(o.value("manifest"));
            const QJsonObject items = o.value("items").toObject();
            for (auto item = items.constBegin(); item != items.constEnd(); ++item)
                entry.items.insert(QByteArray::fromBase64(item.key().toLatin1()), unb64(item.value()));
            storage.insert(it.key(), entry);
        }
        const QDir blobDir(blobFolder());
        // A missing folder lists no files. plainName() also leaves out names with a dot, such as a
        // temporary file left behind when a write was interrupted.
        for (const QString &name : blobDir.entryList(QDir::Files))
            if (plainName(name)) {
                QFile blob(blobDir.filePath(name));
                if (blob.open(QIODevice::ReadOnly))
                    blobs.insert(name, blob.readAll());
            }
    }

    // Whether a request may have changed the kept state: everything but plain reads (a bundle hands
    // out a one-time key, the storage credentials name a user).
    static bool changes(const Request &r)
    {
        // Errs on the side of saving: a refused POST or PUT also counts as a change, which costs
        // one extra write and nothing else.
        if (r.method != "GET")
            return true;
        // If these two were not saved, a one-time key could be handed out again after a restart,
        // and storage credentials already given to a client would no longer be known.
        return r.path.startsWith(u"/v2/keys/") || r.path == u"/v1/storage/auth";
    }
    // Runs before the servers are destroyed. The list is emptied first, so nothing called from
    // here on finds a socket that is about to be deleted.
    ~Impl() override
    {
        for (const auto &s : std::exchange(sockets, {})) {
            // abort() may emit disconnected, whose handler edits the list and schedules a second
            // deletion of the socket. Cutting the connection first leaves the delete below as the
            // single one.
            QObject::disconnect(s->ws, nullptr, this, nullptr);
            s->ws->abort();
            delete s->ws;
        }
    }

    // Returns the bound port, or 0 when the address and port cannot be taken. The signal handlers
    // are connected before listening starts, so no early connection goes unhandled.
    quint16 listen(const std::optional<TestCertificate> &tls) override
    {
        if (tls) {
            auto ssl = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(tls->certificate);
            config.setPrivateKey(tls->key);
            // Clients are not asked for a certificate of their own; they identify themselves with
            // Basic credentials or a session.
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(config);
            server = std::move(ssl);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        // Non-secure also when the service runs over TLS: the accepting server's socket has
        // already removed the encryption by the time the handshake is read.
        wsServer = std::make_unique<QWebSocketServer>(QStringLiteral("rovozi"), QWebSocketServer::NonSecureMode);
        QObject::connect(wsServer.get(), &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *ws = wsServer->nextPendingConnection())
                adoptSocket(ws);
        });
        // This signal comes when a connection is in the pending queue. With QSslServer that is
        // after the TLS handshake, so adopt() can read plain HTTP at once.
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                adopt(socket);
        });
        if (!server->listen(address, port))
            return 0;
        // Uses serverPort() and not the requested port, so the address is right even if the system
        // picked the port.
        origin = QStringLiteral("%1://127.0.0.1:%2").arg(tls ? u"https" : u"http").arg(server->serverPort());
        return server->serverPort();
    }

    // ---- HTTP ----

    void adopt(QTcpSocket *socket)
    {
        // The connection owns itself and is deleted when it closes. The buffer and flag below
        // belong to its handler and go with it.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        auto first = std::make_shared<bool>(true);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, first] {
            if (*first) {
                // The first request may be the socket's upgrade; it is only peeked at, so that the
                // web-socket server reads the handshake itself.
                const QByteArray peeked = socket->peek(socket->bytesAvailable());
                // The header is not complete yet. Nothing has been consumed, so the next readyRead
                // peeks at the same bytes plus the new ones.
                if (peeked.indexOf("\r\n\r\n") < 0)
                    return;
                *first = false;
                // takeRequest() removes what it parses, so it works on a copy; the original bytes
                // must stay in the socket for a handshake.
                QByteArray copy = peeked;
                const std::optional<Request> request = takeRequest(copy);
                if (request && request->header("Upgrade").toLower() == "websocket") {
                    upgrade(socket, *request);
                    return;
                }
            }
            // Holds a partly received request from one readyRead to the next; the loop then
            // answers the complete ones in the order they arrived.
            buffer->append(socket->readAll());
            while (auto request = takeRequest(*buffer))
                respond(socket, *request);
        });
    }

    void write(QTcpSocket *socket, const Reply &reply, bool close = false)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
        if (!reply.contentType.isEmpty())
            head += "Content-Type: " + reply.contentType + "\r\n";
        for (const auto &[k, v] : reply.headers)
            head += k + ": " + v + "\r\n";
        // Sent even when it is 0, because the connection normally stays open and the client needs
        // to know where the answer ends.
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        if (close)
            head += "Connection: close\r\n";
        socket->write(head + "\r\n" + reply.body);
        // Closes once the bytes written above have gone out, so the answer is not cut off.
        if (close)
            socket->disconnectFromHost();
    }

    void record(const Request &request, bool overSocket)
    {
        // The log is read on the test's thread by Requests() and written on the server's, hence
        // the lock.
        std::lock_guard lock(owner->m_mutex);
        owner->m_requests.append({request.method, request.target, request.headers, overSocket});
    }

    void respond(QTcpSocket *socket, const Request &request)
    {
        // Logged before it is handled, so a test that has received an answer finds the request in
        // the log.
        record(request, false);
        // Collects manifest reads and answers them together, so that clients can be made to see
        // the same version at once. With batches {2, 1} the first read waits, the second releases
        // both, the third is answered alone, and later ones are not held. The path must match
        // exactly, so reads that name a version pass by. A batch that does not fill up stays
        // unanswered.
        if (!manifestReadBatches.isEmpty() && request.method == "GET" && request.path == u"/v1/storage/manifest") {
            heldManifestReads.append({QPointer<QTcpSocket>(socket), request});
            if (heldManifestReads.size() < manifestReadBatches.first())
                return;
            manifestReadBatches.removeFirst();
            // Emptied before the answers are written, so the next batch counts from zero.
            const auto batch = std::exchange(heldManifestReads, {});
            for (const auto &[held, heldRequest] : batch)
                if (held)
                    write(held, handle(heldRequest, std::nullopt));
            return;
        }
        const Reply reply = handle(request, std::nullopt);
        // Kept before the answer leaves: what a client was told is there after a restart.
        if (changes(request))
            save();
        write(socket, reply);
    }

    // Reads the user name as "<aci>.<device>", so a name ending in ".2" means device 2. The ACI is
    // put in lower case because the accounts are keyed that way. Nothing is returned for a bad
    // format, an unknown device or a wrong password.
    std::optional<Caller> deviceCaller(const Request &request)
    {
        const auto credentials = basicCredentials(request.header("Authorization"));
        if (!credentials)
            return std::nullopt;
        const qsizetype dot = credentials->first.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0)
            return std::nullopt;
        bool ok = false;
        const int device = credentials->first.mid(dot + 1).toInt(&ok);
        const QString aci = credentials->first.left(dot).toLower();
        // The contains() checks have to come first: operator[] on the map would insert an empty
        // account or device for an unknown name.
        if (!ok || !accounts.contains(aci) || !accounts[aci].devices.contains(device) ||
            accounts[aci].devices[device].password != credentials->second)
            return std::nullopt;
        return Caller{aci, device};
    }

    // The account and identity a service id names ("PNI:<uuid>" or a bare ACI).
    Account *accountOf(const QString &serviceId, Identity *identity)
    {
        // Compared in lower case, so "PNI:" and "pni:" are the same. The identity is set even when
        // no account is found. The returned pointer leads into the accounts map and holds as long
        // as that entry stays.
        QString id = serviceId.toLower();
        *identity = Aci;
        if (id.startsWith(u"pni:")) {
            id = id.mid(4);
            *identity = Pni;
            // Accounts are keyed by ACI, so a PNI has to be searched for.
            for (Account &a : accounts)
                if (a.pni == id)
                    return &a;
            return nullptr;
        }
        const auto it = accounts.find(id);
        return it == accounts.end() ? nullptr : &*it;
    }

    // The client learns its state from this: it may ask for a code until the session is verified,
    // and "nextSms" appears once a code has been sent.
    static QJsonObject sessionJson(const QString &id, const Session &s)
    {
        QJsonObject o{{"id", id},
                      {"allowedToRequestCode", !s.verified},
                      {"verified", s.verified},
                      {"requestedInformation", QJsonArray()}};
        if (s.code)
            o.insert("nextSms", 60);
        return o;
    }

    Reply handle(const Request &r, std::optional<Caller> socketCaller)
    {
        // Empty parts are dropped, so "/v2/keys/x/1" becomes the four parts v2, keys, x and 1, and
        // a slash at the end makes no difference.
        const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A body that is not a JSON object reads as an empty one, and its fields as defaults.
        // Protobuf and attachment bodies pass here as well; their handlers read r.body instead.
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        // Matches a method and a path in which "*" stands for any one part. The sizes are compared
        // first, which keeps parts[i] in range.
        auto is = [&](const char *method, std::initializer_list<const char *> path) {
            if (r.method != method || parts.size() != qsizetype(path.size()))
                return false;
            qsizetype i = 0;
            for (const char *p : path) {
                if (QLatin1StringView(p) != QLatin1StringView("*") && parts[i] != QLatin1StringView(p))
                    return false;
                ++i;
            }
            return true;
        };

        // ---- verification and registration ----
        if (is("POST", {"v1", "verification", "session"})) {
            const QString id = newUuid();
            sessions.insert(id, Session{body.value("number").toString(), std::nullopt, false});
            return Reply::json(200, sessionJson(id, sessions[id]));
        }
        if (is("POST", {"v1", "verification", "session", "*", "code"}) ||
            is("PUT", {"v1", "verification", "session", "*", "code"})) {
            const auto it = sessions.find(parts[3]);
            if (it == sessions.end())
                return Reply::empty(404);
            if (r.method == "POST") {
                // 100000 plus 0 to 899999 gives six digits without a leading zero. Asking again
                // replaces the code, and the earlier one stops working.
                it->code = QString::number(100000 + QRandomGenerator::global()->bounded(900000));
                codes.insert(it->number, *it->code);
                // Called on the server thread, before the answer to this request is written.
                if (codeSent)
                    codeSent(it->number, *it->code);
            } else if (it->code && body.value("code").toString() == *it->code) {
                it->verified = true;
            }
            // A wrong code is answered with 200 as well; the client has to look at "verified" in
            // the body.
            return Reply::json(200, sessionJson(it.key(), *it));
        }
        // Comes before the device check, because the device this request creates does not exist
        // yet.
        if (is("POST", {"v1", "registration"}))
            return registration(r, body);

        // ---- everything else needs a device ----
        const std::optional<Caller> caller = socketCaller ? socketCaller : deviceCaller(r);

        // Attachment uploads and downloads go without the account's credentials.
        if (parts.value(0) == u"tus" || parts.value(0) == u"upload" || parts.value(0) == u"attachments")
            return cdn(r, parts);
        // Needs no credentials either. The parts are joined without a leading slash, so "/a/b.bin"
        // finds the file stored as "a/b.bin".
        if (r.method == "GET" && cdnFiles.contains(parts.join(QLatin1Char('/'))))
            return Reply::bytes(200, cdnFiles[parts.join(QLatin1Char('/'))], "application/octet-stream");
        // The storage routes use their own credentials. The auth route is excepted since it gives
        // those out and asks for the device's own instead.
        if (parts.value(0) == u"v1" && parts.value(1) == u"storage" && parts.value(2) != u"auth")
            return storageService(r, parts);
        // From here on a caller is present, which the routes below rely on when they dereference
        // it.
        if (!caller)
            return Reply::empty(401);

        if (is("PUT", {"v2", "keys"}))
            return uploadKeys(r, *caller, body);
        if (is("GET", {"v2", "keys", "*", "*"})) {
            // Counts down per request: with 2 set, two bundle requests get 429 and the third is
            // served.
            if (rateLimitedBundles > 0) {
                --rateLimitedBundles;
                return Reply::empty(429);
            }
            return bundle(parts[2], parts[3]);
        }
        if (is("PUT", {"v1", "messages", "*"}))
            return sendMessage(*caller, parts[2], body, r.queryItem(QStringLiteral("story")) == u"true");
        if (is("GET", {"v1", "certificate", "delivery"}))
            return certificate(*caller);
        if (is("GET", {"v4", "attachments", "form", "upload"}))
            return uploadForm();
        if (is("GET", {"v1", "storage", "auth"})) {
            // The name is remembered with its ACI, so storageService() can find the account from
            // the storage credentials alone.
            const QString user = QStringLiteral("storage-") + caller->aci;
            storageUsers.insert(user, caller->aci);
            return Reply::json(200, {{"username", user}, {"password", accounts[caller->aci].devices[1].password}});
        }
        if (is("GET", {"v1", "keepalive"}))
            return Reply::empty(200);
        if (is("GET", {"v2", "calling", "relays"}))
            return callingRelays.isEmpty() ? Reply::empty(404) : Reply::bytes(200, callingRelays, "application/json");
        // A fourth path part is accepted and ignored. The service id is looked up exactly as
        // written in the path, so it must have the spelling given to PublishProfile().
        if (is("GET", {"v1", "profile", "*"}) || is("GET", {"v1", "profile", "*", "*"})) {
            if (!profiles.contains(parts[2]))
                return Reply::empty(404);
            return Reply::bytes(200, profiles[parts[2]], "application/json");
        }
        return Reply::empty(404);
    }

    Reply registration(const Request &r, const QJsonObject &body)
    {
        const auto credentials = basicCredentials(r.header("Authorization"));
        const auto session = sessions.find(body.value("sessionId").toString());
        // Needs a verified session whose number is also the user name in the credentials; the
        // password sent with it becomes the device's password.
        if (!credentials || session == sessions.end() || !session->verified || session->number != credentials->first)
            return Reply::empty(403);
        QString aci;
        for (const Account &a : std::as_const(accounts))
            if (a.number == session->number)
                aci = a.aci;
        // A number that already has an account keeps its ACI and PNI, so its contacts still reach
        // it; new ones are made only for an unknown number.
        const bool again = !aci.isEmpty();
        if (!again)
            aci = newUuid();
        Account &account = accounts[aci];
        account.aci = aci;
        if (account.pni.isEmpty())
            account.pni = newUuid();
        account.number = session->number;
        account.identityKey[Aci] = body.value("aciIdentityKey").toString();
        account.identityKey[Pni] = body.value("pniIdentityKey").toString();
        // Registering again starts over: earlier devices go, with their keys and queues, and
        // device 1 is the one left.
        account.devices.clear();
        Device &device = account.devices[1];
        const QJsonObject attributes = body.value("accountAttributes").toObject();
        device.password = credentials->second;
        device.registrationId = attributes.value("registrationId").toInt();
        device.pniRegistrationId = attributes.value("pniRegistrationId").toInt();
        device.signedPreKey[Aci] = body.value("aciSignedPreKey").toObject();
        device.signedPreKey[Pni] = body.value("pniSignedPreKey").toObject();
        // Puts the signed key from registration into the history too, so it is listed before those
        // from later uploads.
        for (const Identity i : {Aci, Pni})
            if (!device.signedPreKey[i].isEmpty())
                device.uploadedSigned[i].append(keyOf(device.signedPreKey[i]));
        device.pqLastResort[Aci] = body.value("aciPqLastResortPreKey").toObject();
        device.pqLastResort[Pni] = body.value("pniPqLastResortPreKey").toObject();
        // Told of new accounts and not of repeated registrations. It runs on the server thread
        // before the state is saved and the answer sent.
        if (!again && accountRegistered)
            accountRegistered(account.number, aci);
        return Reply::json(200, {{"uuid", aci},
                                 {"number", account.number},
                                 {"pni", account.pni},
                                 {"storageCapable", true},
                                 {"reregistration", again}});
    }

    // Reduces a key to what tests compare. A missing id becomes 0 and a missing public key an
    // empty text.
    static QPair<int, QString> keyOf(const QJsonObject &key)
    {
        return {key.value("keyId").toInt(), key.value("publicKey").toString()};
    }

    Reply uploadKeys(const Request &r, const Caller &caller, const QJsonObject &body)
    {
        // Any value but "pni", and no value at all, means the ACI identity.
        const Identity identity = r.queryItem(QStringLiteral("identity")) == u"pni" ? Pni : Aci;
        Device &device = accounts[caller.aci].devices[caller.device];
        if (body.contains("signedPreKey")) {
            device.signedPreKey[identity] = body.value("signedPreKey").toObject();
            device.uploadedSigned[identity].append(keyOf(device.signedPreKey[identity]));
        }
        if (body.contains("pqLastResortPreKey"))
            device.pqLastResort[identity] = body.value("pqLastResortPreKey").toObject();
        if (body.contains("preKeys")) {
            // An upload replaces the keys still on offer but adds to the history: after 100 keys
            // and then 5 more, 5 can be handed out and 105 are listed as uploaded. A request
            // without this field leaves the keys alone.
            device.oneTime[identity].clear();
            for (const QJsonValue &key : body.value("preKeys").toArray()) {
                device.oneTime[identity].append(key.toObject());
                device.uploadedOneTime[identity].append(keyOf(key.toObject()));
            }
        }
        if (body.contains("pqPreKeys")) {
            // Replaced in the same way, but without a history.
            device.kyberOneTime[identity].clear();
            for (const QJsonValue &key : body.value("pqPreKeys").toArray())
                device.kyberOneTime[identity].append(key.toObject());
        }
        return Reply::empty(200);
    }

    // Builds the answer a sender needs to start a session with one device or, for "*", with all of
    // an account's devices. It changes the state, as one-time keys are taken out.
    Reply bundle(const QString &serviceId, const QString &deviceText)
    {
        Identity identity;
        Account *account = accountOf(serviceId, &identity);
        if (!account)
            return Reply::empty(404);
        QJsonArray devices;
        for (auto it = account->devices.begin(); it != account->devices.end(); ++it) {
            if (deviceText != u"*" && deviceText != QString::number(it.key()))
                continue;
            Device &d = it.value();
            QJsonObject entry{{"deviceId", it.key()},
                              {"registrationId", identity == Pni ? d.pniRegistrationId : d.registrationId}};
            if (!d.signedPreKey[identity].isEmpty())
                entry.insert("signedPreKey", d.signedPreKey[identity]);
            // Given out once and then gone. When none is left the field is missing and the rest of
            // the bundle is still sent.
            if (!d.oneTime[identity].isEmpty())
                entry.insert("preKey", d.oneTime[identity].takeFirst());
            // The last-resort key stands in when the one-time keys are used up. It is not removed,
            // so it can be given out again and again.
            if (!d.kyberOneTime[identity].isEmpty())
                entry.insert("pqPreKey", d.kyberOneTime[identity].takeFirst());
            else if (!d.pqLastResort[identity].isEmpty())
                entry.insert("pqPreKey", d.pqLastResort[identity]);
            devices.append(entry);
        }
        if (devices.isEmpty())
            return Reply::empty(404);
        return Reply::json(200, {{"identityKey", account->identityKey[identity]}, {"devices", devices}});
    }

    // story: sent to the story endpoint; its envelopes are marked as story envelopes.
    Reply sendMessage(const Caller &caller, const QString &destination, const QJsonObject &body, bool story = false)
    {
        Identity identity;
        Account *account = accountOf(destination, &identity);
        if (!account)
            return Reply::empty(404);
        // When an account writes to itself, the sending device is not expected among the
        // recipients.
        const bool toSelf = account->aci == caller.aci;
        const QJsonArray messages = body.value("messages").toArray();
        QSet<int> given;
        for (const QJsonValue &m : messages)
            given.insert(m.toObject().value("destinationDeviceId").toInt());
        QSet<int> expected;
        for (auto it = account->devices.cbegin(); it != account->devices.cend(); ++it)
            if (!(toSelf && it.key() == caller.device))
                expected.insert(it.key());
        // With devices 1 and 2 expected and 1 and 3 given, 2 is missing and 3 is extra. The sets
        // are copied because subtract() changes the one it is called on. Nothing is queued until
        // all checks have passed, so a refused message reaches no device.
        QList<int> missing = QSet<int>(expected).subtract(given).values();
        QList<int> extra = QSet<int>(given).subtract(expected).values();
        // A QSet has no fixed order; sorting keeps the answer the same from run to run.
        std::sort(missing.begin(), missing.end());
        std::sort(extra.begin(), extra.end());
        auto numbers = [](const QList<int> &list) {
            QJsonArray out;
            for (int n : list)
                out.append(n);
            return out;
        };
        if (!missing.isEmpty() || !extra.isEmpty())
            return Reply::json(409, {{"missingDevices", numbers(missing)}, {"extraDevices", numbers(extra)}});
        QList<int> stale;
        for (const QJsonValue &v : messages) {
            const QJsonObject m = v.toObject();
            // The device exists at this point, because an unknown id was refused as extra above.
            const Device &d = account->devices[m.value("destinationDeviceId").toInt()];
            if (m.value("destinationRegistrationId").toInt() !=
                (identity == Pni ? d.pniRegistrationId : d.registrationId))
                stale.append(m.value("destinationDeviceId").toInt());
        }
        std::sort(stale.begin(), stale.end());
        if (!stale.isEmpty())
            return Reply::json(410, {{"staleDevices", numbers(stale)}});

        // Taken once, so the envelopes of one message carry the same server time.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const QJsonValue &v : messages) {
            const QJsonObject m = v.toObject();
            rovoziservice::Envelope envelope;
            envelope.set_type(m.value("type").toInt());
            // The sender is the caller of the request and is not read from the body.
            envelope.set_sourceserviceid(caller.aci.toStdString());
            envelope.set_sourcedeviceid(quint32(caller.device));
            envelope.set_destinationserviceid(destination.toStdString());
            envelope.set_clienttimestamp(quint64(body.value("timestamp").toInteger()));
            envelope.set_content(QByteArray::fromBase64(m.value("content").toString().toLatin1()).toStdString());
            const QString guid = newUuid();
            envelope.set_serverguid(guid.toStdString());
            envelope.set_servertimestamp(quint64(now));
            // Urgent unless the sender says otherwise.
            envelope.set_urgent(body.value("urgent").toBool(true));
            if (story)
                envelope.set_story(true);
            const int deviceId = m.value("destinationDeviceId").toInt();
            // Queued first, because pushPending() sends from the queue. If the device has no
            // connection, the envelope waits there until it opens one.
            account->devices[deviceId].queue.append({guid, bytesOf(envelope.SerializeAsString())});
            pushPending(account->aci, deviceId);
        }
        // Asks the sender to tell its own other devices: true if it has more than one device and
        // wrote to another account.
        return Reply::json(200, {{"needsSync", !toSelf && accounts[caller.aci].devices.size() > 1}});
    }

    Reply certificate(const Caller &caller)
    {
        // An unsigned stand-in certificate: sender, device and expiry in protobuf form.
        std::string inner;
        // Writes a protobuf field of wire type 2: for field 6 the tag is (6 << 3) | 2 = 50. The
        // length takes a single byte, which is right up to 127; an ACI is 36 characters long.
        auto field = [&inner](int number, const std::string &value) {
            inner += char((number << 3) | 2);
            inner += char(value.size());
            inner += value;
        };
        field(6, caller.aci.toStdString());
        // Field 2 as a varint, wire type 0, so the tag is 16. One byte is enough for device ids up
        // to 127.
        inner += char(2 << 3);
        inner += char(caller.device);
        std::string outer;
        // Field 1 wraps the inner message, 40 bytes in all: 38 for the ACI field and 2 for the
        // device. That also fits a one-byte length.
        outer += char((1 << 3) | 2);
        outer += char(inner.size());
        outer += inner;
        outer += char((2 << 3) | 2);
        outer += char(64);
        outer += std::string(64, '\0');
        return Reply::json(200, {{"certificate", QString::fromLatin1(bytesOf(outer).toBase64())}});
    }

    // This and the switches below are set by tests and not saved, so a new listener begins with
    // these defaults.
    int uploadCdn = 3;
    int rateLimitedBundles = 0;
    // When false, a keep-alive over the socket is logged but gets no answer, as from a server that
    // has gone silent.
    bool answerKeepAlives = true;
    QByteArray callingRelays;
    bool emptyManifestNoContent = false;
    QList<int> manifestReadBatches;
    QList<std::pair<QPointer<QTcpSocket>, Request>> heldManifestReads;
    Reply uploadForm()
    {
        // A new key for each form, so uploads do not overwrite one another.
        const QString key = newUuid();
        // The value 3 picks the upload that takes one POST; any other value picks the two-step
        // one. cdn() serves both.
        const QString location = uploadCdn == 3 ? origin + QStringLiteral("/tus/attachments/") + key
                                                : origin + QStringLiteral("/upload/attachments/") + key;
        return Reply::json(
            200, {{"cdn", uploadCdn}, {"key", key}, {"headers", QJsonObject()}, {"signedUploadLocation", location}});
    }

    Reply cdn(const Request &r, const QStringList &parts)
    {
        // The whole attachment must come in this single POST, so the announced length has to equal
        // the body size; otherwise 400 is returned and nothing is kept.
        if (parts.value(0) == u"tus" && r.method == "POST" && parts.size() == 3) {
            if (r.header("Upload-Length").toLongLong() != r.body.size())
                return Reply::empty(400);
            keepBlob(parts[2], r.body);
            Reply reply = Reply::empty(201);
            reply.headers.append({"Upload-Offset", QByteArray::number(r.body.size())});
            return reply;
        }
        // Two steps: the POST stores nothing and returns a location with "session=1", and the PUT
        // to that location brings the bytes.
        if (parts.value(0) == u"upload" && parts.size() == 3) {
            if (r.method == "POST") {
                Reply reply = Reply::empty(201);
                reply.headers.append({"Location", "/upload/attachments/" + parts[2].toUtf8() + "?session=1"});
                return reply;
            }
            if (r.method == "PUT" && r.queryItem(QStringLiteral("session")) == u"1") {
                keepBlob(parts[2], r.body);
                return Reply::empty(200);
            }
        }
        // Both ways of uploading store under the bare key, so the download does not depend on
        // which one was used.
        if (parts.value(0) == u"attachments" && r.method == "GET" && parts.size() == 2 && blobs.contains(parts[1]))
            return Reply::bytes(200, blobs[parts[1]], "application/octet-stream");
        return Reply::empty(404);
    }

    Reply storageService(const Request &r, const QStringList &parts)
    {
        const auto credentials = basicCredentials(r.header("Authorization"));
        if (!credentials || !storageUsers.contains(credentials->first))
            return Reply::empty(401);
        // Creates an empty store on an account's first request.
        StorageState &state = storage[storageUsers[credentials->first]];
        if (r.method == "GET" && parts.value(2) == u"manifest") {
            if (!state.manifest)
                return Reply::empty(emptyManifestNoContent ? 204 : 404);
            // The client names the version it has. With the store at 7, asking with 7 gives 204,
            // as there is nothing newer, and asking with 6 gives the manifest.
            if (parts.size() == 5 && parts[3] == u"version" && parts[4].toULongLong() >= state.version)
                return Reply::empty(204);
            return Reply::bytes(200, *state.manifest);
        }
        if (r.method == "PUT" && parts.size() == 3 && parts[2] == u"read") {
            rovoziservice::ReadOperation read;
            if (!read.ParseFromArray(r.body.constData(), int(r.body.size())))
                return Reply::empty(400);
            rovoziservice::StorageItems items;
            for (const std::string &key : read.readkey()) {
                const auto it = state.items.find(bytesOf(key));
                // Unknown keys are left out of the answer, so the client has to compare what it
                // asked for with what it got.
                if (it == state.items.end())
                    continue;
                auto *item = items.add_items();
                item->set_key(key);
                item->set_value(it->toStdString());
            }
            return Reply::bytes(200, bytesOf(items.SerializeAsString()));
        }
        if (r.method == "PUT" && parts.size() == 2) {
            rovoziservice::WriteOperation write;
            if (!write.ParseFromArray(r.body.constData(), int(r.body.size())))
                return Reply::empty(400);
            // A write must name the version after the current one; otherwise the writer is stale.
            if (write.manifest().version() != state.version + 1)
                return Reply::bytes(409, state.manifest.value_or(QByteArray()));
            // The order counts: clear, then delete, then insert. A key that is both deleted and
            // inserted ends up present, and a full clear does not take away the items that came
            // with it.
            if (write.clearall())
                state.items.clear();
            for (const std::string &key : write.deletekey())
                state.items.remove(bytesOf(key));
            for (const auto &item : write.insertitem())
                state.items.insert(bytesOf(item.key()), bytesOf(item.value()));
            // Changed together with the manifest, because later writes and versioned reads are
            // checked against this number.
            state.version = write.manifest().version();
            state.manifest = bytesOf(write.manifest().SerializeAsString());
            return Reply::empty(200);
        }
        return Reply::empty(404);
    }

    // ---- the message web socket ----

    void upgrade(QTcpSocket *socket, const Request &request)
    {
        record(request, false);
        // Stops the HTTP handler from reading the handshake bytes, which the web-socket server
        // still has to find in the socket.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        const std::optional<Caller> caller = deviceCaller(request);
        if (request.path != u"/v1/socket" || !caller) {
            // Drops the request that was only peeked at. With the read handler gone this
            // connection can serve nothing more, so it is closed after the answer.
            socket->readAll();
            write(socket, Reply::empty(caller ? 404 : 401), true);
            return;
        }
        // The QWebSocket that comes out of the handshake knows nothing of the credentials; the
        // peer port is what links it to this request. Stored before handleConnection(), since
        // adoptSocket() looks it up.
        handshakes.insert(socket->peerPort(), *caller);
        // The web-socket server takes over the ownership, so the connection must no longer delete
        // itself.
        QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        wsServer->handleConnection(socket);
    }

    void adoptSocket(QWebSocket *ws)
    {
        const auto caller = handshakes.find(ws->peerPort());
        if (caller == handshakes.end()) {
            ws->abort();
            ws->deleteLater();
            return;
        }
        auto socket = std::make_shared<Socket>();
        socket->ws = ws;
        socket->caller = caller.value();
        // Removed once used, so a later connection from the same port cannot take on this device's
        // identity. The caller was copied just before, as erasing ends the iterator.
        handshakes.erase(caller);
        // One connection per device: a newer one replaces the older.
        const auto current = sockets;
        // Goes through a copy, because closing a socket can run the handler that removes it from
        // the list. The new socket is added afterwards and so does not close itself.
        for (const auto &other : current)
            if (other->caller.aci == socket->caller.aci && other->caller.device == socket->caller.device)
                other->ws->close();
        sockets.append(socket);
        // A weak pointer, so the handler does not keep the state alive: once the socket has left
        // the list, late data finds nothing and is dropped.
        std::weak_ptr<Socket> weak = socket;
        QObject::connect(ws, &QWebSocket::binaryMessageReceived, this, [this, weak](const QByteArray &data) {
            if (const auto s = weak.lock())
                received(*s, data);
        });
        QObject::connect(ws, &QWebSocket::disconnected, this, [this, ws] {
            sockets.removeIf([ws](const auto &s) { return s->ws == ws; });
            ws->deleteLater();
        });
        // The backlog goes out before the drained notice, which tells the client that it has
        // received what was waiting.
        pushPending(socket->caller.aci, socket->caller.device);
        rovoziservice::WebSocketMessage drained;
        drained.set_type(rovoziservice::WebSocketMessage::REQUEST);
        drained.mutable_request()->set_verb("PUT");
        drained.mutable_request()->set_path("/v1/queue/drained");
        // Uses up an id like a push but is not noted in pushes, so received() ignores the client's
        // answer to it.
        drained.mutable_request()->set_id(socket->nextId++);
        ws->sendBinaryMessage(bytesOf(drained.SerializeAsString()));
    }

    // Pushes every queued envelope not yet pushed on the device's connection.
    void pushPending(const QString &aci, int deviceId)
    {
        // Called when a device connects and whenever a message is queued for it. Without a
        // matching connection nothing happens and the queue is kept.
        for (const auto &socket : std::as_const(sockets)) {
            if (socket->caller.aci != aci || socket->caller.device != deviceId)
                continue;
            for (const Queued &q : std::as_const(accounts[aci].devices[deviceId].queue)) {
                // With one envelope sent but not yet acknowledged and a second just queued, the
                // second alone is sent.
                if (socket->pushed.contains(q.guid))
                    continue;
                rovoziservice::WebSocketMessage push;
                push.set_type(rovoziservice::WebSocketMessage::REQUEST);
                auto *request = push.mutable_request();
                request->set_verb("PUT");
                request->set_path("/v1/envelope");
                const quint64 id = socket->nextId++;
                request->set_id(id);
                request->set_body(q.bytes.toStdString());
                request->add_headers("X-Rovozi-Timestamp:" + std::to_string(QDateTime::currentMSecsSinceEpoch()));
                // Noted before sending, so the answer can be matched to its envelope by the id.
                socket->pushes.insert(id, q.guid);
                socket->pushed.insert(q.guid);
                ++envelopePushes;
                socket->ws->sendBinaryMessage(bytesOf(push.SerializeAsString()));
            }
        }
    }

    void received(Socket &socket, const QByteArray &data)
    {
        rovoziservice::WebSocketMessage message;
        // After unreadable data the connection is closed with a protocol error and no answer is
        // sent.
        if (!message.ParseFromArray(data.constData(), int(data.size()))) {
            socket.ws->close(QWebSocketProtocol::CloseCodeProtocolError);
            return;
        }
        if (message.type() == rovoziservice::WebSocketMessage::RESPONSE) {
            const auto &response = message.response();
            // take() also removes the id, so a repeated answer to the same push finds no guid and
            // has no effect.
            const QString guid = socket.pushes.take(response.id());
            // A status from 200 to 299 takes the envelope out of the queue. After any other it
            // stays queued and is sent again on the device's next connection, not on this one. The
            // state is saved only if something was removed.
            if (!guid.isEmpty() && response.status() >= 200 && response.status() <= 299 &&
                accounts[socket.caller.aci].devices[socket.caller.device].queue.removeIf(
                    [&guid](const Queued &q) { return q.guid == guid; }) > 0)
                save();
            return;
        }
        if (message.type() != rovoziservice::WebSocketMessage::REQUEST)
            return;
        const auto &wire = message.request();
        Request request;
        request.method = QByteArray::fromStdString(wire.verb());
        request.target = QByteArray::fromStdString(wire.path());
        // Splits path and query the same way as takeRequest(), so both transports reach the same
        // routes.
        const qsizetype q = request.target.indexOf('?');
        request.path =
            QString::fromUtf8(QByteArray::fromPercentEncoding(q < 0 ? request.target : request.target.left(q)));
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        // Each header is one "Name:value" text; those without a name are skipped.
        for (const std::string &line : wire.headers()) {
            const QByteArray text = bytesOf(line);
            const qsizetype colon = text.indexOf(':');
            if (colon > 0)
                request.headers.append({text.left(colon).trimmed(), text.mid(colon + 1).trimmed()});
        }
        request.body = bytesOf(wire.body());
        record(request, true);
        if (!answerKeepAlives && request.path == u"/v1/keepalive")
            return;
        // The device was identified when the socket opened, so requests on it need no credentials
        // of their own.
        const Reply reply = handle(request, socket.caller);
        // As in respond(), saved before the answer so that a restart does not undo what the client
        // was told.
        if (changes(request))
            save();
        rovoziservice::WebSocketMessage answer;
        answer.set_type(rovoziservice::WebSocketMessage::RESPONSE);
        // Repeats the client's id, which is how the client finds the request an answer belongs to.
        answer.mutable_response()->set_id(wire.id());
        answer.mutable_response()->set_status(quint32(reply.status));
        answer.mutable_response()->set_message(reasonOf(reply.status).toStdString());
        if (!reply.body.isEmpty())
            answer.mutable_response()->set_body(reply.body.toStdString());
        socket.ws->sendBinaryMessage(bytesOf(answer.SerializeAsString()));
    }
};

// The folder is only noted here and given to the listener when one is created; an empty one keeps
// the state in memory.
RovoziServiceStandIn::RovoziServiceStandIn(QString dataFolder)
    : LocalServer(QStringLiteral("RovoziServiceStandIn"), QStringLiteral("http"), QStringLiteral("https")),
      m_dataFolder(std::move(dataFolder))
{}

RovoziServiceStandIn::~RovoziServiceStandIn()
{
    // Has to happen here and not in the base class, because the listener still uses the log, the
    // mutex and the hook, which are gone once this destructor has finished.
    stop();
}

// Builds a new Impl, which loads the saved state; sockets, counters and test switches start
// afresh.
LocalServer::Listener *RovoziServiceStandIn::createListener()
{
    return new Impl(this, m_dataFolder);
}

RovoziServiceStandIn::Impl *RovoziServiceStandIn::impl() const
{
    // The cast holds because createListener() makes no other type. The result is for use inside
    // runOnServerThread().
    return static_cast<Impl *>(listener());
}

void RovoziServiceStandIn::OnCodeSent(Notice notice)
{
    // Captures by reference, here and in the methods below, so the call has to finish before the
    // method returns; the getters read their result right after it.
    runOnServerThread([&] { impl()->codeSent = std::move(notice); });
}

void RovoziServiceStandIn::OnAccountRegistered(Notice notice)
{
    runOnServerThread([&] { impl()->accountRegistered = std::move(notice); });
}

// The latest code sent to the number, whichever session it was for, or nothing if none was sent.
std::optional<QString> RovoziServiceStandIn::VerificationCode(const QString &number) const
{
    std::optional<QString> code;
    runOnServerThread([&] {
        if (impl()->codes.contains(number))
            code = impl()->codes.value(number);
    });
    return code;
}

std::optional<QString> RovoziServiceStandIn::AciOf(const QString &number) const
{
    std::optional<QString> aci;
    runOnServerThread([&] {
        for (const auto &a : std::as_const(impl()->accounts))
            if (a.number == number)
                aci = a.aci;
    });
    return aci;
}

// Counts what is not yet acknowledged, including envelopes already pushed. An unknown account or
// device gives 0; constFind() keeps the lookup from adding one.
int RovoziServiceStandIn::QueuedEnvelopes(const QString &aci, int deviceId) const
{
    int count = 0;
    runOnServerThread([&] {
        const auto it = impl()->accounts.constFind(aci.toLower());
        if (it != impl()->accounts.cend() && it->devices.contains(deviceId))
            count = int(it->devices[deviceId].queue.size());
    });
    return count;
}

// Serialised envelopes in the order they were queued, as they would be pushed.
QList<QByteArray> RovoziServiceStandIn::QueuedEnvelopeBytes(const QString &aci, int deviceId) const
{
    QList<QByteArray> envelopes;
    runOnServerThread([&] {
        const auto it = impl()->accounts.constFind(aci.toLower());
        if (it != impl()->accounts.cend() && it->devices.contains(deviceId))
            for (const auto &queued : it->devices[deviceId].queue)
                envelopes.append(queued.bytes);
    });
    return envelopes;
}

int RovoziServiceStandIn::EnvelopePushes() const
{
    int count = 0;
    runOnServerThread([&] { count = impl()->envelopePushes; });
    return count;
}

int RovoziServiceStandIn::OpenSockets() const
{
    int count = 0;
    runOnServerThread([&] { count = int(impl()->sockets.size()); });
    return count;
}

// Counts the keys still on offer, so it falls by one with each bundle that hands one out.
int RovoziServiceStandIn::OneTimePreKeys(const QString &aci, int deviceId, bool pni) const
{
    int count = 0;
    runOnServerThread([&] {
        const auto it = impl()->accounts.constFind(aci.toLower());
        if (it != impl()->accounts.cend() && it->devices.contains(deviceId))
            count = int(it->devices[deviceId].oneTime[pni ? Impl::Pni : Impl::Aci].size());
    });
    return count;
}

// Lists the uploads, including keys since handed out or replaced, so unlike the count above it
// does not shrink when a bundle is fetched.
QList<QPair<int, QString>> RovoziServiceStandIn::UploadedPreKeyIds(const QString &aci, int deviceId, bool pni) const
{
    QList<QPair<int, QString>> ids;
    runOnServerThread([&] {
        const auto it = impl()->accounts.constFind(aci.toLower());
        if (it != impl()->accounts.cend() && it->devices.contains(deviceId))
            ids = it->devices[deviceId].uploadedOneTime[pni ? Impl::Pni : Impl::Aci];
    });
    return ids;
}

QList<QPair<int, QString>> RovoziServiceStandIn::UploadedSignedPreKeyIds(const QString &aci, int deviceId,
                                                                          bool pni) const
{
    QList<QPair<int, QString>> ids;
    runOnServerThread([&] {
        const auto it = impl()->accounts.constFind(aci.toLower());
        if (it != impl()->accounts.cend() && it->devices.contains(deviceId))
            ids = it->devices[deviceId].uploadedSigned[pni ? Impl::Pni : Impl::Aci];
    });
    return ids;
}

void RovoziServiceStandIn::AddDevice(const QString &aci, int deviceId, int registrationId)
{
    runOnServerThread([&] {
        const auto it = impl()->accounts.find(aci.toLower());
        if (it == impl()->accounts.end() || it->devices.isEmpty())
            return;
        // A copy of the account's first device, the one with the lowest id. The new one therefore
        // shares its password and keys and can sign in with the same password under its own id.
        Impl::Device device = it->devices.first();
        // Works on the copy, so the first device keeps its messages and the new one does not
        // receive them a second time.
        device.queue.clear();
        device.registrationId = registrationId;
        it->devices.insert(deviceId, device);
        impl()->save();
    });
}

void RovoziServiceStandIn::SetRegistrationId(const QString &aci, int deviceId, int registrationId)
{
    runOnServerThread([&] {
        const auto it = impl()->accounts.find(aci.toLower());
        // Changes the ACI registration id alone. A sender that still names the old one then gets
        // 410 with this device listed as stale.
        if (it != impl()->accounts.end() && it->devices.contains(deviceId))
            it->devices[deviceId].registrationId = registrationId;
        impl()->save();
    });
}

void RovoziServiceStandIn::RateLimitBundles(int count)
{
    runOnServerThread([&] { impl()->rateLimitedBundles = count; });
}

void RovoziServiceStandIn::SetUploadCdn(int cdn)
{
    runOnServerThread([&] { impl()->uploadCdn = cdn; });
}

void RovoziServiceStandIn::PublishProfile(const QString &serviceId, const QByteArray &profileJson)
{
    runOnServerThread([&] {
        impl()->profiles.insert(serviceId, profileJson);
        impl()->save();
    });
}

void RovoziServiceStandIn::PutCdnFile(const QString &path, const QByteArray &bytes)
{
    runOnServerThread([&] {
        impl()->cdnFiles.insert(path, bytes);
        impl()->save();
    });
}

void RovoziServiceStandIn::SetEmptyManifestNoContent(bool noContent)
{
    runOnServerThread([&] { impl()->emptyManifestNoContent = noContent; });
}

void RovoziServiceStandIn::HoldManifestReads(const QList<int> &batches)
{
    runOnServerThread([&] { impl()->manifestReadBatches = batches; });
}

// The answer is built on the caller's thread and just stored on the server's. Until this is
// called, the relay route returns 404.
void RovoziServiceStandIn::SetCallingRelay(const QStringList &urls, const QString &username, const QString &password)
{
    const QJsonObject relay{
        {"username", username}, {"password", password}, {"urls", QJsonArray::fromStringList(urls)}};
    const QByteArray body =
        QJsonDocument(QJsonObject{{"relays", QJsonArray{relay}}}).toJson(QJsonDocument::Compact);
    runOnServerThread([&] { impl()->callingRelays = body; });
}

void RovoziServiceStandIn::SetAnswerKeepAlives(bool answer)
{
    runOnServerThread([&] { impl()->answerKeepAlives = answer; });
}

void RovoziServiceStandIn::DropSockets()
{
    runOnServerThread([&] {
        // Copied because abort() can run the handler that edits the list. Envelopes not yet
        // acknowledged stay queued and are pushed when the device reconnects.
        const auto current = impl()->sockets;
        for (const auto &s : current)
            s->ws->abort();
    });
}

quint16 RovoziServiceStandIn::ProxyPort() const
{
    // The proxy is started on first use and lets through this service's address alone, so the
    // service has to be listening already for port() to be right.
    if (!m_proxy) {
        m_proxy = std::make_unique<LocalProxyServer>();
        m_proxy->allowOnly("127.0.0.1:" + QByteArray::number(port()));
        m_proxy->start();
    }
    return m_proxy->port();
}

QList<RovoziServiceStandIn::SeenRequest> RovoziServiceStandIn::Requests() const
{
    QList<SeenRequest> seen;
    {
        // Held for the copy only, so the server can go on logging while the list is put together.
        std::lock_guard lock(m_mutex);
        seen = m_requests;
    }
    // Requests seen by the proxy come after the service's own, so the list is not in order of time
    // across the two. They carry no headers.
    if (m_proxy)
        for (const ProxyRequest &r : m_proxy->requests())
            seen.append(SeenRequest{r.method, r.target, {}, false});
    return seen;
}

bool RovoziServiceStandIn::WaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout) const
{
    return waitUntil(condition, timeout);
}

} // namespace Corvanti::Testing
