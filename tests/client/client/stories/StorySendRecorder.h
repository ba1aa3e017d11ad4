/*
 * Fakes the delivery interface for story-sending tests without any network. SendAsync parses each
 * plaintext into a Content and appends it to Sent before it decides whether to throw, so a failed
 * attempt stays visible. Tests steer the outcome beforehand through Failing and CertificateFails,
 * then read the result with StoryDestinations and SyncCopy, which sort the attempts by the kind of
 * content they carry.
 */
#pragma once
// A recorded stand-in for the delivery of story contents: every attempt is kept with its content,
// and chosen destinations fail.

#include "client/client/stories/StoryDelivery.h"
#include "common/Errors.h"

#include "RovoziService.pb.h"

#include <QStringList>

namespace StoryTesting {

struct Delivery {
    QString Destination;
    rovoziservice::Content Content;
    std::optional<qint32> SkipDevice;
    qint64 Timestamp = 0;
    bool Story = false;
    bool Urgent = false;
};

class RecordingStorySend final : public Quelvan::Client::Stories::IStoryDelivery {
public:
    QList<Delivery> Sent; // every attempt, the failed ones included
    QStringList Failing;  // destinations whose send raises; "*" for all
    bool CertificateFails = false;

    QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token) override
    {
        if (CertificateFails)
            throw Corvanti::HttpRequestException(500, QStringLiteral("certificate failed"));
        std::optional<QByteArray> certificate = QByteArray("cert");
        co_return certificate;
    }
    QCoro::Task<bool> SendAsync(Quelvan::Client::Handlers::ClientState::ProtocolPtr, QString destination,
                                QByteArray plaintext, QByteArray, std::optional<qint32> skipDevice, qint64 timestamp,
                                QString emptyDevices, std::stop_token, bool urgent, bool story) override
    {
        Delivery delivery{destination, {}, skipDevice, timestamp, story, urgent};
        delivery.Content.ParseFromArray(plaintext.constData(), int(plaintext.size()));
        Sent << delivery;
        // The exception carries the caller's own emptyDevices text, so a test can recognise it in
        // the error that comes back.
        if (Failing.contains(QStringLiteral("*")) || Failing.contains(destination))
            throw Corvanti::InvalidOperationException(emptyDevices);
        co_return false;
    }
    QStringList StoryDestinations() const
    {
        QStringList out;
        for (const Delivery &d : Sent)
            if (d.Content.has_storymessage())
                out << d.Destination;
        return out;
    }
    // Gives the first sync content, or null if there was none. The pointer refers into Sent and is
    // valid only until that list changes.
    const Delivery *SyncCopy() const
    {
        for (const Delivery &d : Sent)
            if (d.Content.has_syncmessage())
                return &d;
        return nullptr;
    }
};

} // namespace StoryTesting
