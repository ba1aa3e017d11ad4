/*
 * Replaces the two sending interfaces beneath the message pipeline, so tests read plaintext
 * instead of network traffic. A delivery call is first appended to a list and then fails if its
 * destination is marked as failing. Tests read that list in call order, either entry by entry or
 * parsed and without the own account. The group half says it has no sender keys, and its tasks
 * finish at once.
 */
#pragma once
// The per-device delivery of the send pipeline, recorded: every content it was asked to send,
// parsed, with its destination. Commands over it run against a real message store.

#include "client/client/sending/DataMessageSender.h"
#include "common/Errors.h"

#include "RovoziService.pb.h"

#include <QList>
#include <QSet>
#include <QString>

namespace Quelvan::Testing::Client {

struct RecordedSend {
    QString Destination;
    std::optional<qint32> SkipDevice;
    QByteArray Plaintext;
    qint64 Timestamp = 0;

    // Parses the kept bytes anew on each call and returns the result by value, so a reference into
    // it needs a named local to outlive the statement.
    rovoziservice::Content Content() const
    {
        rovoziservice::Content content;
        content.ParseFromArray(Plaintext.constData(), int(Plaintext.size()));
        return content;
    }
};

class RecordingDelivery final : public Quelvan::Client::Sending::IEncryptedSend {
public:
    QList<RecordedSend> Sent;
    QSet<QString> Failing; // destinations whose send fails

    QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token) override
    {
        std::optional<QByteArray> none;
        co_return none;
    }
    QCoro::Task<bool> SendEncryptedContentAsync(Quelvan::Client::Handlers::ClientState::ProtocolPtr,
                                                QString destination, QByteArray plaintext, QByteArray,
                                                std::optional<qint32> skip, qint64 timestamp, QString emptyDevices,
                                                std::stop_token, bool, bool) override
    {
        RecordedSend entry;
        entry.Destination = destination;
        entry.SkipDevice = skip;
        entry.Plaintext = plaintext;
        entry.Timestamp = timestamp;
        Sent.append(entry);
        // Checked after the append, so a failed send is in Sent as well. The exception text is the
        // one the caller passed in.
        if (Failing.contains(destination))
            throw Corvanti::InvalidOperationException(emptyDevices);
        co_return false;
    }
    // The contents sent to others (not the own sync copies).
    QList<rovoziservice::Content> ToOthers(const QString &selfAci) const
    {
        QList<rovoziservice::Content> out;
        // Ids are compared without regard to case, so an upper-case own id is left out too. The
        // order of sending is kept.
        for (const auto &entry : Sent)
            if (entry.Destination.compare(selfAci, Qt::CaseInsensitive) != 0)
                out.append(entry.Content());
        return out;
    }
};

// Groups go member by member; a refresh does nothing.
class NoSenderKeys final : public Quelvan::Client::Sending::IGroupSending {
public:
    bool HasSenderKeys() const override { return false; }
    QCoro::Task<void> RefreshAsync(QString, bool, std::stop_token) override { co_return; }
    QCoro::Task<void> SendGroupWithSenderKeyAsync(Quelvan::Client::Handlers::ClientState::ProtocolPtr, QString,
                                                  QStringList, QByteArray, QByteArray, qint64, std::stop_token) override
    {
        co_return;
    }
    QCoro::Task<void> SendSyncAfterGroupAsync(Quelvan::Client::Handlers::ClientState::ProtocolPtr,
                                              Quelvan::Client::Handlers::ClientState::AccountPtr,
                                              std::optional<QByteArray>, QByteArray, qint64, std::stop_token) override
    {
        co_return;
    }
};

} // namespace Quelvan::Testing::Client
