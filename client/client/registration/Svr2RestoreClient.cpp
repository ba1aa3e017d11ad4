/*
 * Turns a PIN into the account's master key and the hex token that lifts a registration lock, by
 * asking the configured enclaves one after another. RestoreAsync checks the prerequisites, derives
 * keys for each enclave and hands every attempt to RestoreOnceAsync, which opens its own socket,
 * runs the attested handshake, sends one restore request and unwraps the answer. Failures travel
 * as exceptions, and RestoreAsync decides from their type and text whether the next enclave may be
 * asked. No state is kept between calls. Within an attempt the order is fixed: attestation in,
 * greeting out, handshake in, and only then encrypted traffic.
 */
#include "client/client/registration/Svr2RestoreClient.h"

#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/Svr2SgxSession.h"
#include "client/net/rest/RovoziCertificateAuthority.h"
#include "client/net/rest/RovoziHttp.h"
#include "client/net/websocket/PlatformClientWebSocketTransport.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include "Svr2.pb.h"

#include <QDateTime>
#include <QRegularExpression>

#include <vector>

namespace Quelvan::Client::Handlers {

namespace {

namespace WS = Net::WebSocket;

// Needs a non-null exception pointer, since rethrowing a null one is undefined behaviour. The
// callers only pass what std::current_exception gave them inside a handler.
bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Corvanti::OperationCanceled &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Anything not derived from std::exception yields an empty text, which cannot match
// PinFailurePrefix, so RestoreAsync treats it as an ordinary failure and goes on to the next
// enclave.
QString messageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return Corvanti::describeException(e);
    } catch (...) {
        return {};
    }
}

// Used only in the error text for statuses RestoreOnceAsync has no case for. A value unknown to
// this switch is shown as its number, so the message still says what the enclave answered.
QString statusName(int status)
{
    switch (status) {
    case rovozi::svr2::RestoreResponse::UNSET:
        return QStringLiteral("Unset");
    case rovozi::svr2::RestoreResponse::OK:
        return QStringLiteral("Ok");
    case rovozi::svr2::RestoreResponse::MISSING:
        return QStringLiteral("Missing");
    case rovozi::svr2::RestoreResponse::PIN_MISMATCH:
        return QStringLiteral("PinMismatch");
    default:
        return QString::number(status);
    }
}

// RestoreAsync recognises a wrong PIN by this text alone. Both PIN_MISMATCH messages in
// RestoreOnceAsync must keep starting with it; if one were reworded, the loop would carry on and
// spend a guess at the next enclave.
const QString PinFailurePrefix = QStringLiteral("PIN 不正确");

} // namespace

QString Svr2RestoreClient::HostOf(const Core::RovoziServerOptions &options)
{
    const QString host = options.Svr2Host.value_or(QString()).trimmed();
    if (host.isEmpty())
        throw Corvanti::InvalidOperationException(
            QStringLiteral("未配置 SVR2 主机（ROVOZI_SVR2_HOST），无法用 PIN 解锁。"));
    return host;
}

// The list keeps the order of the setting, which is the order in which RestoreAsync asks the
// enclaves. One malformed entry, even a blank one, rejects the whole list instead of being
// skipped.
QList<QByteArray> Svr2RestoreClient::MeasurementsOf(const Core::RovoziServerOptions &options)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    QList<QByteArray> measurements;
    for (const QString &raw : options.Svr2Measurements) {
        const QString text = raw.trimmed();
        // The check has to come before fromHex, which silently skips characters that are not hex
        // and would turn a typo into a shorter measurement. 64 digits give exactly 32 bytes.
        if (!hex.match(text).hasMatch())
            throw Corvanti::InvalidOperationException(
                QStringLiteral("SVR2 enclave 度量值（ROVOZI_SVR2_MEASUREMENTS）须为 64 位十六进制：") + text);
        measurements << QByteArray::fromHex(text.toLatin1());
    }
    if (measurements.isEmpty())
        throw Corvanti::InvalidOperationException(
            QStringLiteral("未配置 SVR2 enclave 度量值（ROVOZI_SVR2_MEASUREMENTS），无法用 PIN 解锁。"));
    return measurements;
}

std::unique_ptr<WS::IClientWebSocketTransport>
Svr2RestoreClient::DefaultSocket(const Core::RovoziServerOptions &options)
{
    const QNetworkProxy proxy = Net::Http::RovoziHttp::ProxyFor(options);
    std::optional<QSslConfiguration> tls;
    if (Net::Http::RovoziCertificateAuthority::ShouldUseRovoziCa(options))
        tls = Net::Http::RovoziCertificateAuthority::PinnedConfiguration();
    // The proxy and TLS settings are captured by value, so the callback does not depend on the
    // options still existing when it runs. Without the service's own CA, Tls is left without a
    // value.
    return std::make_unique<WS::PlatformClientWebSocketTransport>([proxy, tls](WS::ClientWebSocketOptions &o) {
        o.Proxy = proxy;
        o.Tls = tls;
    });
}

// Everything that can be refused locally is checked before the first connection. With enclaves A
// and B, a missing backup or network error at A leads to B, and B's success is the result; if B
// fails too, B's error is raised and A's is dropped. A wrong PIN or a cancellation at A ends the
// restore without asking B.
QCoro::Task<Svr2RestoreResult> Svr2RestoreClient::RestoreAsync(std::shared_ptr<const Core::RovoziServerOptions> options,
                                                               QString pin, QString username, QString password,
                                                               std::stop_token ct, Parts parts)
{
    const bool available = parts.IsAvailable ? parts.IsAvailable() : LibRovozi::Native::LibRovoziNative::IsAvailable();
    if (!available)
        throw Corvanti::InvalidOperationException(QStringLiteral("解锁 Registration Lock 需要 rovozi_ffi。"));
    if (options->Profile == Core::RovoziServerProfile::SelfHosted)
        throw Corvanti::InvalidOperationException(QStringLiteral("自建服务器没有官方 SVR2，无法用 PIN 解锁。"));
    const QString host = HostOf(*options);
    const QList<QByteArray> measurements = MeasurementsOf(*options);
    SocketFactory sockets = parts.Sockets ? parts.Sockets : SocketFactory(&DefaultSocket);

    std::exception_ptr lastFailure;
    for (const QByteArray &mrenclave : measurements) {
        Corvanti::throwIfStopRequested(ct);
        // The measurement is an input of the hash, so the keys differ per enclave and must be
        // derived again in each round. A failure here lies outside the try block and ends the
        // whole restore.
        const std::optional<LibRovozi::Native::PinHashKeys> keys =
            LibRovozi::Native::PinNative::TryHash(pin, username, mrenclave);
        if (!keys)
            throw Corvanti::InvalidOperationException(QStringLiteral("无法从 PIN 派生 SVR 密钥。"));
        std::exception_ptr failure;
        try {
            auto attempt = RestoreOnceAsync(options, host, mrenclave, *keys, username, password, ct, sockets);
            LibRovozi::SvrSecret::Unwrapped unwrapped = co_await std::move(attempt);
            // The lock token is computed from the recovered master key, not received from the
            // enclave. Since this happens inside the try block, a failed derivation counts as a
            // failed attempt and the next enclave is still asked.
            const std::optional<QByteArray> lockToken =
                LibRovozi::Native::PinNative::TryDeriveRegistrationLock(unwrapped.MasterKey);
            if (!lockToken)
                throw Corvanti::InvalidOperationException(QStringLiteral("无法派生 Registration Lock。"));
            Svr2RestoreResult result{unwrapped.MasterKey, LibRovozi::Native::PinNative::ToLockHex(*lockToken),
                                     unwrapped.AccountEntropyPool};
            co_return result;
        } catch (...) {
            failure = std::current_exception();
        }
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        // A wrong PIN stops here: asking the other enclave would spend one more of the few guesses.
        if (messageOf(failure).startsWith(PinFailurePrefix))
            std::rethrow_exception(failure);
        // Only the latest failure is kept. MeasurementsOf never returns an empty list, so a loop
        // that runs to its end always leaves a failure to raise.
        lastFailure = failure;
    }
    if (lastFailure)
        std::rethrow_exception(lastFailure);
    throw Corvanti::InvalidOperationException(QStringLiteral("SVR2 恢复失败。"));
}

// One complete exchange with one enclave. Any error is held in failure until the socket has been
// closed and disposed of, because co_await is not allowed inside a catch handler.
QCoro::Task<LibRovozi::SvrSecret::Unwrapped>
Svr2RestoreClient::RestoreOnceAsync(std::shared_ptr<const Core::RovoziServerOptions> options, QString host,
                                    QByteArray mrenclave, LibRovozi::Native::PinHashKeys keys, QString username,
                                    QString password, std::stop_token ct, SocketFactory sockets)
{
    std::unique_ptr<WS::IClientWebSocketTransport> socket = sockets(*options);
    // The path names the enclave build by its measurement: 32 bytes become 64 lowercase hex
    // digits. The same bytes go to the session's Create, so the build asked for is also the one
    // the attestation is checked against.
    const QUrl uri(QStringLiteral("wss://") + host + QStringLiteral("/v1/") + QString::fromLatin1(mrenclave.toHex()));
    socket->SetRequestHeader(QStringLiteral("User-Agent"), options->UserAgent);
    socket->SetRequestHeader(QStringLiteral("Authorization"),
                             QStringLiteral("Basic ") +
                                 QString::fromLatin1((username + QLatin1Char(':') + password).toUtf8().toBase64()));

    std::optional<LibRovozi::SvrSecret::Unwrapped> result;
    std::exception_ptr failure;
    try {
        auto connecting = socket->ConnectAsync(uri, ct);
        co_await std::move(connecting);
        auto attesting = ReceiveBinaryAsync(*socket, ct);
        const QByteArray attestation = co_await std::move(attesting);
        const quint64 now = quint64(QDateTime::currentSecsSinceEpoch());
        // The enclave speaks first: its attestation must be received before a session can exist,
        // and the greeting sent next comes out of that session.
        LibRovozi::Native::Svr2SgxSession session =
            LibRovozi::Native::Svr2SgxSession::Create(mrenclave, attestation, now);
        auto greeting = SendBinaryAsync(*socket, session.InitialRequest(), ct);
        co_await std::move(greeting);
        auto handshaking = ReceiveBinaryAsync(*socket, ct);
        const QByteArray handshake = co_await std::move(handshaking);
        session.CompleteHandshake(handshake);

        rovozi::svr2::Request request;
        // The field called pin carries the derived access key. The matching EncryptionKey is never
        // sent; it is used locally to unwrap the data that comes back.
        request.mutable_restore()->set_pin(keys.AccessKey.toStdString());
        const std::string plain = request.SerializeAsString();
        auto asking = SendBinaryAsync(
            *socket, session.EstablishedSend(QByteArrayView(plain.data(), qsizetype(plain.size()))), ct);
        co_await std::move(asking);
        auto answering = ReceiveBinaryAsync(*socket, ct);
        const QByteArray answer = co_await std::move(answering);
        const QByteArray plaintext = session.EstablishedRecv(answer);
        session.Dispose();

        rovozi::svr2::Response response;
        if (!response.ParseFromArray(plaintext.constData(), int(plaintext.size())))
            throw Corvanti::InvalidOperationException(QStringLiteral("SVR2 响应无法解析。"));
        if (!response.has_restore())
            throw Corvanti::InvalidOperationException(QStringLiteral("SVR2 响应缺少 restore。"));
        const auto &restore = response.restore();
        switch (restore.status()) {
        // The enclave reports the guesses left. With tries at 3 the user reads that three attempts
        // remain; 0 gets the text for used-up attempts. Both start with PinFailurePrefix, which
        // stops RestoreAsync.
        case rovozi::svr2::RestoreResponse::PIN_MISMATCH:
            throw Corvanti::InvalidOperationException(
                restore.tries() != 0 ? QStringLiteral("PIN 不正确，还剩 ") + QString::number(restore.tries()) +
                                           QStringLiteral(" 次尝试。")
                                     : QStringLiteral("PIN 不正确，SVR 尝试次数已用尽。"));
        case rovozi::svr2::RestoreResponse::MISSING:
            throw Corvanti::InvalidOperationException(QStringLiteral("SVR 上没有该账号的备份。"));
        case rovozi::svr2::RestoreResponse::OK:
            // This is the only case that leaves the switch without throwing, so result holds a
            // value whenever failure is empty.
            result = LibRovozi::SvrSecret::Unwrap(
                QByteArrayView(restore.data().data(), qsizetype(restore.data().size())), keys.EncryptionKey);
            break;
        default:
            throw Corvanti::InvalidOperationException(QStringLiteral("SVR2 恢复失败（") + statusName(restore.status()) +
                                                      QStringLiteral("）。"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Closing uses a fresh stop token, because with ct an already cancelled restore could not say
    // goodbye properly. Errors while closing or disposing are swallowed so that they do not
    // replace the outcome of the exchange.
    if (socket->State() == WS::WebSocketState::Open) {
        try {
            auto closing = socket->CloseAsync(WS::WebSocketCloseStatus::NormalClosure, QString(), std::stop_token{});
            co_await std::move(closing);
        } catch (...) {
        }
    }
    try {
        auto disposing = socket->DisposeAsync();
        co_await std::move(disposing);
    } catch (...) {
    }
    if (failure)
        std::rethrow_exception(failure);
    LibRovozi::SvrSecret::Unwrapped unwrapped = *result;
    co_return unwrapped;
}

// The true marks the end of the message, so each call sends one complete binary message. The
// socket is held by reference and must outlive the returned task.
QCoro::Task<void> Svr2RestoreClient::SendBinaryAsync(WS::IClientWebSocketTransport &socket, QByteArray bytes,
                                                     std::stop_token ct)
{
    auto sending = socket.SendAsync(std::move(bytes), WS::WebSocketMessageType::Binary, true, std::move(ct));
    co_await std::move(sending);
}

// Joins the pieces of one message until the end marker. A close frame raises an error even halfway
// through, and the pieces gathered so far are dropped.
QCoro::Task<QByteArray> Svr2RestoreClient::ReceiveBinaryAsync(WS::IClientWebSocketTransport &socket, std::stop_token ct)
{
    QByteArray message;
    std::vector<char> buffer(ReceivePiece);
    while (true) {
        auto receiving = socket.ReceiveAsync(std::span<char>(buffer.data(), buffer.size()), ct);
        const WS::WebSocketReceiveResult piece = co_await std::move(receiving);
        if (piece.MessageType == WS::WebSocketMessageType::Close)
            throw Corvanti::InvalidOperationException(QStringLiteral("SVR2 websocket 已关闭。"));
        // Checked before appending, so the buffer never grows past the limit. Sixteen full pieces
        // of 65536 bytes make exactly 1048576 and are accepted; one more byte is refused.
        if (message.size() + piece.Count > MaxMessageBytes)
            throw Corvanti::InvalidOperationException(QStringLiteral("SVR2 消息过大。"));
        message.append(buffer.data(), piece.Count);
        if (piece.EndOfMessage)
            break;
    }
    co_return message;
}

} // namespace Quelvan::Client::Handlers
