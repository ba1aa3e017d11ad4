#pragma once
// What the receive loop does with one envelope: server delivery receipts raise sent messages to
// Delivered; ciphertext is decrypted, unpadded and parsed as Content, a sender-key distribution
// carried along is processed, and the content goes to exactly one handler, first match winning:
// sync, call, receipt, typing, edit, story, data.
//
// Checks this side owns: sync content is applied only from the account's own ACI; group content
// is taken only from a stored member of the group (after one throttled refresh of the group); a
// receipt raises only messages of the receipt sender's own chat or of groups it belongs to; in a
// group the disappearing timer is the group's, a data message's timer counts only one to one.
//
// Runs on the receive loop, one envelope at a time; side work (pre-key top-up, profile-key
// capture, delivery receipts, group refreshes) runs in the instance's task group.

#include "client/client/receiving/ReceiveOutcome.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/core/abstractions/IncomingEnvelope.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/MessageModels.h"
#include "client/storage/conversations/ContactRecord.h"
#include "client/storage/messages/PendingEnvelope.h"
#include "client/storage/messages/ReceivedMessageWrite.h"

#include "RovoziService.pb.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::Client {
class TaskGroup;
}

namespace Quelvan::Client::Handlers {

class ContactsSyncHandler;
class MessageSocketHandler;
class PreKeyManager;
class StickerPackHandler;

// A received call message on its way to the calling side.
struct InboundCallEnvelope {
    QString SenderServiceId;
    qint32 SenderDeviceId = 0;
    quint32 AgeSec = 0; // seconds since it was sent
    rovoziservice::CallMessage Message;

    bool operator==(const InboundCallEnvelope &other) const;
};

class EnvelopeHandler {
public:
    // Sends serialised Content to every device of the destination; raises when it was not sent.
    using SendContentHook = std::function<QCoro::Task<void>(QString destination, QByteArray content, bool urgent,
                                                            bool online, std::stop_token ct)>;
    using CallHook = std::function<QCoro::Task<void>(InboundCallEnvelope call, std::stop_token ct)>;
    using GroupCallUpdateHook = std::function<QCoro::Task<void>(QString conversationId, QString eraId, QString sender,
                                                                quint32 ageSec, std::stop_token ct)>;
    template <typename Part>
    using SyncCallHook = std::function<QCoro::Task<void>(Part part, std::stop_token ct)>;

    EnvelopeHandler(std::shared_ptr<const Core::RovoziServerOptions> options,
                    std::shared_ptr<Storage::IMessageStore> messages, std::shared_ptr<Net::Http::RovoziRestClient> rest,
                    ClientState &state, PreKeyManager &preKeys, MessageSocketHandler &socket, TaskGroup &tasks);
    ~EnvelopeHandler();
    EnvelopeHandler(const EnvelopeHandler &) = delete;
    EnvelopeHandler &operator=(const EnvelopeHandler &) = delete;

    // Bound by the facade; each may stay empty (receipts and typing are then not sent, call
    // messages and group-call updates are skipped).
    SendContentHook SendEncryptedContent;
    CallHook HandleCallMessage;
    GroupCallUpdateHook HandleGroupCallUpdate;
    // The account's own call events from its other devices; skipped while empty.
    SyncCallHook<rovoziservice::SyncMessage_CallEvent> HandleSyncCallEvent;
    SyncCallHook<rovoziservice::SyncMessage_CallLinkUpdate> HandleSyncCallLinkUpdate;
    SyncCallHook<rovoziservice::SyncMessage_CallLogEvent> HandleSyncCallLogEvent;
    // Unix ms; replaced by tests.
    std::function<qint64()> Now;

    StickerPackHandler &Stickers() { return *_stickers; }
    ContactsSyncHandler &ContactsSync() { return *_contactsSync; }

    // Failures other than decryption and parsing (which are reported as events) reach the caller.
    QCoro::Task<void> HandleEnvelopeAsync(rovoziservice::Envelope envelope, std::stop_token ct = {});

    // The receive loop's two steps. First a run of envelopes, in arrival order: those taken before
    // are duplicates; the others are decrypted with the protocol's turn held and their state writes
    // held back, then the writes and one pending row per envelope (its plaintext, or the decision to
    // drop it) are committed in one transaction. One outcome per envelope, in the same order; the
    // loop acknowledges by AcknowledgementRule. After a failure that may pass, the rest of the run
    // is not decrypted (Retry), so that it comes again in order.
    QCoro::Task<QList<ReceiveOutcome>> DecryptRunAsync(QList<Net::Messaging::IncomingEnvelope> run,
                                                       std::stop_token ct = {});
    // Then the pending rows, oldest first: each is dispatched as HandleEnvelopeAsync would after its
    // decryption and then marked handled, or as owing its delivery receipt until that is sent. Rows
    // left by an earlier process (stopped at any point) are handled the same way; a message they
    // stored already is announced again rather than skipped. A failure that may pass leaves the
    // row for the next call; any other failure is logged and drops the row.
    QCoro::Task<void> HandlePendingAsync(std::stop_token ct = {});
    // Handled rows kept as markers of envelopes taken.
    static constexpr qint32 KeptEnvelopeMarkers = 5000;
    // The key of an envelope: its server GUID, or a digest of its ciphertext.
    static QString EnvelopeKey(const rovoziservice::Envelope &envelope);

    // The trimmed text id when not blank, else the byte form; none when both are empty.
    static std::optional<QString> ResolveServiceId(const QString &text, QByteArrayView bytes);
    // 16 bytes: the UUID; 17 bytes: kind and UUID ("PNI:" for kind 1); else lower-case hex.
    static QString ParseServiceIdBinary(QByteArrayView bytes);
    static std::optional<QString> TryConversationIdFromGroupV2(const rovoziservice::DataMessage &data);
    // "group:" + hex of exactly 32 bytes.
    static std::optional<QString> TryConversationIdFromGroupId(QByteArrayView groupId);
    static bool TryResolveGroupV2(const rovoziservice::DataMessage &data, QString &conversationId,
                                  QString &masterKeyId);

    // What the account's other devices report: sent copies, contacts, keys, reads and views,
    // sticker packs, view-once opens, message-request answers and call events. Only for content
    // from the account's own ACI; failures other than the contact and storage syncs (reported as
    // events) reach the caller, and what was applied before stays applied.
    QCoro::Task<void> HandleSyncMessageAsync(rovoziservice::SyncMessage sync, Core::Models::AccountCredentials account,
                                             std::stop_token ct = {});

    // Receipts and statuses.
    QCoro::Task<void> HandleReceiptMessageAsync(QString sender, rovoziservice::ReceiptMessage receipt, bool isStory,
                                                std::stop_token ct = {});
    // Raises the account's sent messages of that time in the sender's chat, or else in groups the
    // sender belongs to.
    QCoro::Task<void> UpgradeOutgoingStatusAsync(QString sender, qint64 sentAtMs, Core::Models::MessageStatus status,
                                                 std::stop_token ct = {});
    QCoro::Task<void> UpgradeIncomingStatusAsync(QString conversationId, qint64 sentAtMs,
                                                 Core::Models::MessageStatus status, std::stop_token ct = {});
    // Never fail: a missing hook or an empty list sends nothing, a failure is only logged.
    QCoro::Task<void> SendReceiptSafeAsync(QString destination, rovoziservice::ReceiptMessage_Type type,
                                           QList<quint64> sentTimes, std::stop_token ct = {});
    QCoro::Task<void> SendTypingSafeAsync(QString destination, bool started, std::stop_token ct = {},
                                          std::optional<QByteArray> groupId = std::nullopt);

    // Data-message helpers.
    static bool IsEmptyChatPayload(const rovoziservice::DataMessage &data);
    static std::optional<Core::Models::PollInfo> TryParsePoll(const rovoziservice::DataMessage &data);
    static std::optional<qint64> ExpireAt(qint64 fromMs, qint32 seconds);
    static QString ExpirePreview(qint32 seconds);
    static QString FormatExpireTimer(qint32 seconds);
    static QString FormatMentionBody(const QString &body, const QList<Core::Models::MessageMention> &mentions,
                                     const QList<Storage::ContactRecord> &contacts);
    static QString PreviewMentionBody(const QString &body, const QList<Core::Models::MessageMention> &mentions,
                                      const QList<Core::Models::MessageTextStyle> &styles,
                                      const QList<Storage::ContactRecord> &contacts);
    static QString MentionName(const QList<Storage::ContactRecord> &contacts, const QString &aci);
    static bool MentionsSelf(const QList<Core::Models::MessageMention> &mentions, const QString &selfAci);

    QCoro::Task<void> CaptureProfileKeyAsync(QString serviceId, QByteArray profileKey, std::stop_token ct = {});
    // A timer for a conversation not stored yet is dropped.
    QCoro::Task<void> ApplyExpireTimerAsync(QString conversationId, qint32 seconds, std::stop_token ct = {});
    QCoro::Task<QList<Core::Models::AttachmentInfo>>
    PersistDataAttachmentsAsync(rovoziservice::DataMessage data, QString messageId, std::stop_token ct = {});

    // Edits and deletes of stored messages. For received content the author is the envelope's
    // sender and isOutgoing false; for the account's own copies the author is its own ACI.
    QCoro::Task<void> HandleEditMessageAsync(QString conversationId, rovoziservice::EditMessage edit, bool isOutgoing,
                                             QString author, std::stop_token ct = {});
    QCoro::Task<void> HandleDeleteAsync(QString conversationId, qint64 targetSentAtMs, QString author,
                                        std::stop_token ct = {});
    // Applies only when the administrator holds that role in the group's stored state.
    QCoro::Task<void> HandleAdminDeleteAsync(QString conversationId, QString adminAci,
                                             rovoziservice::DataMessage_AdminDelete adminDelete,
                                             std::stop_token ct = {});
    // Adds, replaces or removes the author's reaction; a target that is no stored message is taken
    // as a story. sentAtMs: the carrying message's time, 0 when unset.
    QCoro::Task<void> HandleReactionAsync(QString author, rovoziservice::DataMessage_Reaction reaction, bool isOutgoing,
                                          QString conversationHint, qint64 sentAtMs, std::stop_token ct = {});
    QCoro::Task<void> HandleStoryReactionAsync(QString reactor, rovoziservice::DataMessage_Reaction reaction,
                                               bool isOutgoing, QString conversationHint, qint64 sentAtMs,
                                               std::stop_token ct = {});
    // isOutgoing: the account's own vote from another device.
    QCoro::Task<void> HandlePollVoteAsync(QString voter, rovoziservice::DataMessage_PollVote vote,
                                          QString conversationHint, bool isOutgoing = false, std::stop_token ct = {});
    QCoro::Task<void> HandlePollTerminateAsync(QString conversationId,
                                               rovoziservice::DataMessage_PollTerminate terminate, QString author,
                                               std::stop_token ct = {});
    // Stories: kept unless stories are off, the author is blocked, the story has expired or, in a
    // group, the author is no member. Delete: true when a story was removed.
    QCoro::Task<void> HandleStoryMessageAsync(QString author, qint64 timestampMs, rovoziservice::StoryMessage story,
                                              bool isOutgoing, std::stop_token ct = {});
    QCoro::Task<bool> HandleStoryDeleteAsync(QString author, qint64 timestampMs, std::stop_token ct = {});
    // A received reply to a story, hidden from a group's timeline: notified only for the account's
    // own stories or ones it replied to, and not when blocked or muted (unless mentioned).
    QCoro::Task<void> MaybeNotifyHiddenStoryReplyAsync(Core::Models::ChatMessage message, bool isGroup,
                                                       QString senderName, QString senderUsername,
                                                       QString conversationId,
                                                       QList<Core::Models::MessageMention> mentions, QString ownAci,
                                                       std::stop_token ct = {});
    // Receipts for the account's own stories.
    QCoro::Task<void> RecordStorySendStatesAsync(QString sender, rovoziservice::ReceiptMessage receipt,
                                                 std::stop_token ct = {});
    QCoro::Task<void> RecordStoryViewersAsync(QString sender, rovoziservice::ReceiptMessage receipt,
                                              std::stop_token ct = {});
    // From the account's other devices (called by sync handling): a view-once message opened
    // there, and the answer to a message request.
    QCoro::Task<void> HandleViewOnceOpenAsync(rovoziservice::SyncMessage_ViewOnceOpen open, std::stop_token ct = {});
    // Marks it opened and removes its media for good; an opened message is left alone.
    QCoro::Task<void> ConsumeViewOnceLocalAsync(Core::Models::ChatMessage message, std::stop_token ct = {});
    QCoro::Task<void> HandleMessageRequestResponseAsync(rovoziservice::SyncMessage_MessageRequestResponse response,
                                                        Core::Models::AccountCredentials account,
                                                        std::stop_token ct = {});
    // The message's sender is the author, or it is outgoing and the author is the account itself.
    static bool MatchesAuthor(const Core::Models::ChatMessage &message, const QString &author, const QString &selfAci);
    // Body emptied, attachments, quote and link preview dropped; all else kept.
    static Core::Models::ChatMessage Tombstone(Core::Models::ChatMessage message);

private:
    QString selfAci() const;
    // The first message of that sent time, in store order, that passes the test.
    QCoro::Task<std::optional<Core::Models::ChatMessage>>
    findTargetAsync(QString conversationId, qint64 sentAtMs,
                    std::function<bool(const Core::Models::ChatMessage &)> test, std::stop_token ct);
    // Writes the copy and announces what reads back; nothing when it reads back as gone.
    QCoro::Task<void> rewriteAndAnnounceAsync(Core::Models::ChatMessage message, std::stop_token ct);
    // Writes the copy, reads it back and announces it.
    QCoro::Task<Core::Models::ChatMessage> writeAndAnnounceAsync(Core::Models::ChatMessage message, std::stop_token ct);
    // The chat's preview line follows a deleted message out of its thread, and the chat is announced.
    QCoro::Task<void> followDeletedAsync(QString conversationId, QString messageId, std::stop_token ct);
    QCoro::Task<void> handleEnvelope(rovoziservice::Envelope envelope, std::stop_token ct);
    // Unpads (when asked), parses and dispatches decrypted content.
    QCoro::Task<void> handleDecryptedAsync(ClientState::AccountAndProtocol snapshot, rovoziservice::Envelope envelope,
                                           QString sender, qint32 deviceId, qint32 decryptedDevice, QByteArray plain,
                                           std::stop_token ct, bool unpad = true);
    QCoro::Task<QList<ReceiveOutcome>> decryptRunAsync(QList<Net::Messaging::IncomingEnvelope> run,
                                                       std::stop_token ct);
    QCoro::Task<void> handlePendingAsync(std::stop_token ct);
    QCoro::Task<void> handlePendingRowAsync(ClientState::AccountAndProtocol snapshot, Storage::PendingEnvelope row,
                                            std::stop_token ct);
    // What a pass over the pending rows has handled and not yet written.
    struct PendingBatch {
        QStringList Handled;
        QStringList Owed;
        struct Receipt {
            QStringList Keys;
            QList<quint64> Times;
        };
        // By destination.
        QMap<QString, Receipt> Receipts;
    };
    static constexpr qsizetype PendingBatchLength = 100;
    // Writes the batch's states, then sends its owed receipts beside the loop.
    QCoro::Task<void> settlePendingBatchAsync(PendingBatch batch, std::stop_token ct);
    // The receipts one batch sends: how many are still unanswered, and the rows of those sent.
    struct ReceiptRound {
        qsizetype Left = 0;
        QStringList Sent;
    };
    // Sends the receipt the rows owe; the last receipt of the round to be answered marks the rows of
    // all those sent handled, in one commit. A failed send leaves its rows owed.
    QCoro::Task<void> settleOwedReceiptAsync(QStringList keys, QString destination, QList<quint64> sentTimes,
                                             std::shared_ptr<ReceiptRound> round, std::stop_token ct);
    // A delivery receipt for a stored message: owed by the pending row being handled, else sent.
    void oweDeliveryReceipt(const QString &destination, const QList<quint64> &sentTimes, std::stop_token ct);
    // False when it could not be sent.
    QCoro::Task<bool> trySendReceiptAsync(QString destination, rovoziservice::ReceiptMessage_Type type,
                                          QList<quint64> sentTimes, std::stop_token ct);
    QCoro::Task<void> dispatchAsync(ClientState::AccountAndProtocol snapshot, rovoziservice::Envelope envelope,
                                    QString sender, qint32 deviceId, qint32 decryptedDevice,
                                    rovoziservice::Content content, std::stop_token ct);
    QCoro::Task<void> processSenderKeyAsync(ClientState::ProtocolPtr protocol, QString sender, qint32 deviceId,
                                            QByteArray distribution, std::stop_token ct);
    QCoro::Task<void> intakeAsync(ClientState::AccountPtr account, QString sender, bool sealed,
                                  rovoziservice::Envelope envelope, rovoziservice::DataMessage data,
                                  std::stop_token ct);
    // Who a stored data message is from, where it goes and when; the rest comes from the wire.
    struct DataMessageOrigin {
        QString ConversationId;
        QString SenderServiceId;
        qint64 SentAtMs = 0;
        qint64 ReceivedAtMs = 0;
        qint32 ExpireTimerSeconds = 0;
        bool IsOutgoing = false;
        Core::Models::MessageStatus Status = Core::Models::MessageStatus::Unspecified;
        bool IsSealedSender = false;
    };
    // Saves the attachments, the quote's thumbnail and the link preview's image under a new id,
    // stores the message and remembers its sticker pack. Received messages and the account's own
    // copies from its other devices are stored alike.
    QCoro::Task<Core::Models::ChatMessage> storeDataMessageAsync(rovoziservice::DataMessage data,
                                                                 DataMessageOrigin origin, std::stop_token ct);
    // The same up to the message itself, which the caller stores (with its chat, in one commit).
    QCoro::Task<Core::Models::ChatMessage> prepareDataMessageAsync(rovoziservice::DataMessage data,
                                                                   DataMessageOrigin origin, std::stop_token ct);
    // Once the message is stored.
    void rememberStickerPack(const rovoziservice::DataMessage &data, const Core::Models::ChatMessage &message,
                             std::stop_token ct);
    static DataMessageOrigin receivedOrigin(const QString &conversationId, const QString &sender, qint64 sentAt,
                                            qint64 now, bool isGroup,
                                            const std::optional<Core::Models::Conversation> &existing,
                                            const rovoziservice::DataMessage &data, bool sealed);
    // A received chat message ready to be stored with its chat's row, and what announces it.
    struct ReceivedChatMessage {
        Storage::ReceivedMessageWrite Write;
        QString Sender;
        bool IsGroup = false;
        bool MentionsSelf = false;
        QString NoteTitle;
        QString NoteBody;
        QList<quint64> ReceiptTimes;
    };
    // The chat's title and line, the notification's text and the chat row (its unread count 1).
    static ReceivedChatMessage composeReceived(const Core::Models::AccountCredentials &account, const QString &sender,
                                               bool isGroup, const QString &masterKeyId,
                                               const std::optional<Storage::ContactRecord> &contact,
                                               const QList<Storage::ContactRecord> &contacts,
                                               const rovoziservice::DataMessage &data, Core::Models::ChatMessage msg);
    static QString storedLine(const ReceivedChatMessage &received);
    // Once stored: the message, its chat (as before and after leaving the archive), the notification
    // (not for a blocked or muted chat) and the delivery receipt (not for a blocked one).
    QCoro::Task<void> announceReceivedAsync(ReceivedChatMessage received, Storage::ReceivedMessageResult result,
                                            qint64 now, std::stop_token ct);
    // A pending row this process took that holds a plain one-to-one text: a body and nothing that
    // needs more than the message, its chat and the contacts (no attachments, quote, preview,
    // sticker, timer, group, reaction, edit, delete, story or sync). None for any other row.
    struct PlainText {
        QString Key;
        QString Sender;
        bool Sealed = false;
        rovoziservice::Envelope Envelope;
        rovoziservice::DataMessage Data;
    };
    std::optional<PlainText> plainTextOf(const ClientState::AccountAndProtocol &snapshot,
                                         const Storage::PendingEnvelope &row) const;
    // A run of plain texts stored in one transaction after one read of the contacts, then each
    // announced as the whole path announces it. The receipt each owes, in order (none: not stored).
    QCoro::Task<QList<std::optional<QPair<QString, QList<quint64>>>>>
    storePlainTextsAsync(ClientState::AccountPtr account, QList<PlainText> texts, std::stop_token ct);
    // The chat list's line for stored content: the poll's question, the sticker, the shared contact,
    // else the text (mentions by name) with its attachments.
    static QString contentPreview(const rovoziservice::DataMessage &data, const Core::Models::ChatMessage &message,
                                  const QList<Storage::ContactRecord> &contacts);
    // View-once media and story replies show their own line instead.
    static QString markedPreview(QString preview, const Core::Models::ChatMessage &message);
    // Whether the stored members of the group include the service id.
    QCoro::Task<bool> isGroupMemberAsync(QString conversationId, QString serviceId, std::stop_token ct);
    // With the master-key id, a group not stored yet can be fetched by the refresh.
    QCoro::Task<bool> isMemberAfterRefreshAsync(QString conversationId, QString serviceId, std::stop_token ct,
                                                QString masterKeyId = {});
    // Whether a receipt from the sender may touch a message of that conversation.
    QCoro::Task<bool> receiptMayTouchAsync(QString conversationId, QString sender, std::stop_token ct);
    QCoro::Task<QList<Core::Models::ChatMessage>> outgoingForReceiptAsync(QString sender, qint64 sentAtMs,
                                                                          std::stop_token ct);
    QCoro::Task<void> handleSyncKeysAsync(rovoziservice::SyncMessage_Keys keys,
                                          Core::Models::AccountCredentials account, std::stop_token ct);
    // The sender's incoming message of that time: in its own chat, else in a group.
    QCoro::Task<void> markReadElsewhereAsync(QString sender, qint64 sentAtMs, std::stop_token ct);
    // Announces a received message's raised status, and the message itself when that started its timer.
    QCoro::Task<void> EmitIncomingUpgradeAsync(Core::Models::ChatMessage before, Core::Models::ChatMessage updated,
                                               std::stop_token ct);
    QCoro::Task<void> handleSyncSentAsync(rovoziservice::SyncMessage_Sent sent, QString own, std::stop_token ct);
    QCoro::Task<void> storeSentCopyAsync(rovoziservice::SyncMessage_Sent sent, rovoziservice::DataMessage data,
                                         QString own, QString destination, bool isGroup, QString conversation,
                                         QString masterKeyId, std::stop_token ct);
    // Reported as an event with the code and the prefix; cancellation of the caller passes.
    QCoro::Task<void> syncStorageReportingAsync(QByteArray masterKey, std::stop_token ct);
    qint64 nowMs() const;
    void LogReceive(const QString &line) const;

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    ClientState &_state;
    PreKeyManager &_preKeys;
    MessageSocketHandler &_socket;
    TaskGroup &_tasks;
    std::unique_ptr<StickerPackHandler> _stickers;
    std::unique_ptr<ContactsSyncHandler> _contactsSync;

    // The pending row being handled (one at a time, on the receive loop).
    struct PendingContext {
        QString Key;
        // Left by an earlier process: what it stored may not have been announced.
        bool Recovered = false;
        std::optional<QPair<QString, QList<quint64>>> OwedReceipt;
    };
    std::optional<PendingContext> _pending;
    // Rows taken by this process, and rows whose owed receipt is being sent.
    QSet<QString> _takenHere;
    QSet<QString> _receiptsInFlight;
    bool _markersPruned = false;
};

} // namespace Quelvan::Client::Handlers
