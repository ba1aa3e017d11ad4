/*
 * Receives the native library's callbacks for a chat connection and turns them into queued
 * envelopes and events. AttachTo registers a context pointer with the library, and each static
 * callback resolves that pointer back to the listener, or does nothing more when it is gone.
 * Pushed messages go from OnIncomingMessage to Receive, which parses them and writes them to the
 * queue together with their acknowledgement. The context stays registered until OnDestroy releases
 * it. Exceptions are caught inside the callbacks, since they must not unwind into native code.
 */
#include "client/librovozi/net/FfiChatListener.h"

#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/native/RovoziNetRecords.h"
#include "common/Errors.h"
#include "common/Logging.h"

#include <google/protobuf/util/message_differencer.h>

namespace Quelvan::Net::Ffi {

namespace Native = LibRovozi::Native;

namespace {

using Contexts = ListenerContexts<FfiChatListener>;

// Logging is best effort here: a failing logger must not disturb the callback that wanted to
// report something.
void warn(const QString &text)
{
    try {
        Corvanti::Log::warning(text);
    } catch (...) {
    }
}

// Acknowledges a message that will never be processed, so the service stops delivering it.
void acknowledgeDropped(ServerMessageAck &ack, const QString &why)
{
    warn(QStringLiteral("librovozi chat: dropping a pushed message: %1").arg(why));
    try {
        ack.Send();
    } catch (const std::exception &e) {
        warn(QStringLiteral("librovozi chat: acknowledging a dropped message failed: %1")
                 .arg(Corvanti::describeException(e)));
    }
}

} // namespace

bool FfiIncomingEnvelope::operator==(const FfiIncomingEnvelope &other) const
{
    // The cheap comparisons come first, and the message is compared field by field only when they
    // match. Raw has to point at the same data: two copies sharing one buffer match, while
    // separate buffers with identical bytes don't. Ack takes no part.
    return ServerTimestamp == other.ServerTimestamp && Raw.constData() == other.Raw.constData() &&
           Raw.size() == other.Raw.size() &&
           google::protobuf::util::MessageDifferencer::Equals(Envelope, other.Envelope);
}

FfiChatListener::FfiChatListener(bool keepsEnvelopes) : m_keepsEnvelopes(keepsEnvelopes) {}

void FfiChatListener::AttachTo(Native::RovoziConstPointer chat, bool authenticated)
{
    if (m_attached.load())
        throw Corvanti::InvalidOperationException(QStringLiteral("Listener already attached"));
    // The listener must already be owned by a shared_ptr, or shared_from_this throws. The context
    // is registered before the native call so that it can be resolved as soon as the library has
    // the table.
    void *ctx = Contexts::Add(shared_from_this());
    const Native::RovoziFfiChatListenerStruct table{ctx,
                                                    &FfiChatListener::OnIncomingMessage,
                                                    &FfiChatListener::OnQueueEmpty,
                                                    &FfiChatListener::OnAlerts,
                                                    &FfiChatListener::OnServerTimestamp,
                                                    &FfiChatListener::OnConnectionInterrupted,
                                                    &FfiChatListener::OnDestroy};
    try {
        Native::LibRovoziInterop::Check(
            authenticated ? Native::Exports::rovozi_authenticated_chat_connection_init_listener(chat, &table)
                          : Native::Exports::rovozi_unauthenticated_chat_connection_init_listener(chat, &table));
    } catch (...) {
        // The library did not take the table, so it never calls Destroy.
        Contexts::Release(ctx);
        throw;
    }
    // Set only after the library accepted the table, so a failed attempt leaves the listener free
    // to be attached again.
    m_attached.store(true);
}

bool FfiChatListener::IsAttached() const
{
    return m_attached.load();
}

void FfiChatListener::Complete()
{
    m_envelopes.close();
}

void FfiChatListener::Receive(QByteArray bytes, quint64 timestamp, std::shared_ptr<ServerMessageAck> ack)
{
    // Checked before parsing because protobuf can accept zero bytes as a message with no fields
    // set, which would then be queued as if it were real.
    if (bytes.isEmpty()) {
        acknowledgeDropped(*ack, QStringLiteral("empty envelope"));
        return;
    }
    FfiIncomingEnvelope incoming;
    if (!incoming.Envelope.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) {
        acknowledgeDropped(*ack, QStringLiteral("not an envelope (%1 bytes)").arg(bytes.size()));
        return;
    }
    // This comes after both checks, so even a listener that keeps nothing acknowledges empty and
    // unreadable messages. Only well-formed ones are left unacknowledged.
    if (!m_keepsEnvelopes)
        return; // left with the service for the connection that receives
    incoming.ServerTimestamp = timestamp;
    incoming.Raw = std::move(bytes);
    incoming.Ack = std::move(ack);
    // The write is refused once Complete has closed the queue. The acknowledgement is then dropped
    // without being sent.
    if (!m_envelopes.write(std::move(incoming)))
        warn(QStringLiteral("librovozi chat: a message arrived after the connection's queue ended; "
                            "the service delivers it again"));
}

std::int32_t FfiChatListener::OnIncomingMessage(void *ctx, Native::RovoziOwnedBuffer envelope, std::uint64_t timestamp,
                                                Native::RovoziMutPointer ack)
{
    try {
        // Owned from here on: released unsent unless a receiver sends it.
        auto acknowledgement = std::make_shared<ServerMessageAck>(ack);
        // The buffer is taken before the listener is looked up, so it is also consumed when the
        // listener is gone.
        QByteArray bytes = Native::LibRovoziInterop::TakeBuffer(envelope);
        if (const auto listener = Contexts::Resolve(ctx))
            listener->Receive(std::move(bytes), timestamp, std::move(acknowledgement));
        else
            warn(QStringLiteral("librovozi chat: a message arrived for a listener that is gone"));
    } catch (const std::exception &e) {
        warn(QStringLiteral("librovozi chat: a pushed message was lost: %1").arg(Corvanti::describeException(e)));
    } catch (...) {
    }
    // Zero is returned on every path, so a lost message shows up in the log and not in the result
    // given to the library.
    return 0;
}

std::int32_t FfiChatListener::OnQueueEmpty(void *ctx)
{
    try {
        if (const auto listener = Contexts::Resolve(ctx))
            listener->QueueEmpty.Raise();
    } catch (...) {
    }
    return 0;
}

std::int32_t FfiChatListener::OnAlerts(void *ctx, Native::RovoziBytestringArray alerts)
{
    try {
        // The array is taken over before the lookup, whether or not a listener is there to hear of
        // it. An empty list raises no event.
        const QStringList texts = Native::ChatConnectionNative::TakeAlerts(alerts);
        if (texts.isEmpty())
            return 0;
        if (const auto listener = Contexts::Resolve(ctx))
            listener->Alerts.Raise(texts);
    } catch (...) {
    }
    return 0;
}

std::int32_t FfiChatListener::OnServerTimestamp(void *ctx, std::uint64_t timestamp)
{
    try {
        if (const auto listener = Contexts::Resolve(ctx))
            listener->ServerTimestampSeen.Raise(static_cast<quint64>(timestamp));
    } catch (...) {
    }
    return 0;
}

std::int32_t FfiChatListener::OnConnectionInterrupted(void *ctx, Native::RovoziError *error)
{
    try {
        // The native error is converted first, independently of whether the listener still
        // resolves.
        const std::exception_ptr cause = Native::LibRovoziInterop::AsException(error);
        if (const auto listener = Contexts::Resolve(ctx))
            listener->Interrupted.Raise(cause);
    } catch (...) {
    }
    return 0;
}

void FfiChatListener::OnDestroy(void *ctx)
{
    try {
        // Undoes the registration made in AttachTo. A context must not be used after this, so it
        // belongs in the last callback.
        Contexts::Release(ctx);
    } catch (...) {
    }
}

} // namespace Quelvan::Net::Ffi
