#pragma once
// The media side of one-to-one calls as the calling handler sees it: call messages go in, set-up
// messages to send and call events come out. Events are raised on the engine's own threads (the
// thread pool, the ICE receive thread, the capture threads), never inside CreateOutgoingCall or
// ReceivedOffer; handlers must be thread-safe and must not touch objects of another thread.

#include "client/core/calls/TelvoroSetupMessage.h"
#include "client/core/calls/CallingSfu.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Quelvan::Core::Util {

// Handlers are added and removed from any thread; Raise calls a copy of them outside the lock.
template <typename... Args>
class TelvoroEngineEvent {
public:
    using Handler = std::function<void(Args...)>;

    int Add(Handler handler)
    {
        std::lock_guard lock(m_mutex);
        const int id = m_next++;
        m_handlers.emplace_back(id, std::move(handler));
        return id;
    }

    void Remove(int id)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_handlers, [id](const auto &entry) { return entry.first == id; });
    }

    void Raise(Args... args) const
    {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &entry : m_handlers)
                handlers.push_back(entry.second);
        }
        for (const Handler &handler : handlers)
            handler(args...);
    }

private:
    mutable std::mutex m_mutex;
    int m_next = 1;
    std::vector<std::pair<int, Handler>> m_handlers;
};

class ITelvoroEngine {
public:
    virtual ~ITelvoroEngine() = default;

    virtual bool IsReady() const = 0;

    virtual TelvoroEngineEvent<const TelvoroSetupMessage &> &OutgoingSetupMessage() = 0;
    virtual TelvoroEngineEvent<quint64> &NeedsProceed() = 0;
    // (call id, state)
    virtual TelvoroEngineEvent<quint64, const QString &> &CallStateChanged() = 0;
    // (call id, reason)
    virtual TelvoroEngineEvent<quint64, const QString &> &CallEnded() = 0;
    // (call id, local, JPEG)
    virtual TelvoroEngineEvent<quint64, bool, const QByteArray &> &VideoPreview() = 0;

    virtual void SetSelfUuid(const QUuid &uuid) = 0;
    virtual quint64 CreateOutgoingCall(const QString &remoteUserId, bool video, qint32 localDeviceId) = 0;
    virtual void Proceed(quint64 callId, const std::optional<QList<CallingIceServer>> &iceServers) = 0;
    virtual void Accept(quint64 callId) = 0;
    virtual void Hangup(quint64 callId) = 0;
    virtual void CallSetupSent(quint64 callId, bool ok) = 0;
    virtual void ReceivedOffer(const QString &remoteUserId, qint32 remoteDeviceId, qint32 localDeviceId,
                               quint32 ageSec, quint64 callId, qint32 offerType, const QByteArray &opaque,
                               const QByteArray &senderIdentityKey, const QByteArray &receiverIdentityKey) = 0;
    virtual void ReceivedAnswer(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId,
                                const QByteArray &opaque, const QByteArray &senderIdentityKey,
                                const QByteArray &receiverIdentityKey) = 0;
    virtual void ReceivedIce(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId,
                             const std::optional<QList<QByteArray>> &opaques) = 0;
    virtual void ReceivedHangup(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId,
                                qint32 hangupType, qint32 hangupDeviceId) = 0;
    virtual void ReceivedBusy(const QString &remoteUserId, qint32 remoteDeviceId, quint64 callId) = 0;
    virtual void SetMuted(bool muted) = 0;
    virtual void SetCameraMuted(bool muted) = 0;
    virtual void SetScreenSharing(bool sharing) = 0;
};

} // namespace Quelvan::Core::Util
