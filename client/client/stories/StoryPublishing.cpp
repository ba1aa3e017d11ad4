#include "client/client/stories/StoryPublishing.h"

#include "client/client/files/FileMessageOperations.h"
#include "client/client/receiving/GroupServices.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/client/stories/StoryFiles.h"
#include "client/core/messages/MessageTexts.h"
#include "client/core/stories/StorySend.h"
#include "client/core/stories/wire/StoryMessageWire.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/imaging/SentImageEncoder.h"
#include "client/net/rest/ServiceRecords.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include "RovoziService.pb.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Quelvan::Client::Stories {

using Core::Models::Conversation;
using Core::Models::StoryDistributionList;
using Core::Models::StorySendStatus;
namespace StorySend = Core::Util::StorySend;
namespace StoryMessageWire = Core::Util::StoryMessageWire;
namespace Crypto = Quelvan::Protocol::Crypto;
using LibRovozi::Native::GroupV2Native;

namespace {

const QString NotRegistered = QStringLiteral("Not registered");
const QString ProtocolNotReady = QStringLiteral("Protocol not ready");
const QString CannotCreateStory = QStringLiteral("无法创建动态");

[[noreturn]] void fail(const QString &message)
{
    throw Corvanti::InvalidOperationException(message);
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

QByteArray serialized(const google::protobuf::Message &message)
{
    return QByteArray::fromStdString(message.SerializeAsString());
}

QByteArray profileKeyOf(const Core::Models::AccountCredentials &account)
{
    return account.ProfileKey && account.ProfileKey->size() == 32 ? *account.ProfileKey : QByteArray();
}

// ".ext" of the name, or the empty text.
QString extensionOf(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

// The local copy of a file story, removed when the post does not go through, however it ends.
class LocalCopy {
public:
    explicit LocalCopy(QString path) : m_path(std::move(path)) {}
    LocalCopy(const LocalCopy &) = delete;
    LocalCopy &operator=(const LocalCopy &) = delete;
    ~LocalCopy()
    {
        if (!m_kept)
            QFile::remove(m_path); // a copy that cannot be removed is left behind
    }
    void Keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

} // namespace

StoryPublishing::StoryPublishing(std::shared_ptr<const Core::RovoziServerOptions> options,
                                 std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                                 std::shared_ptr<IStoryDelivery> send, Steps steps)
    : _options(std::move(options)),
      _messages(std::move(messages)),
      _state(state),
      _send(std::move(send)),
      _steps(std::move(steps))
{}

qint64 StoryPublishing::now() const
{
    return _steps.Now ? _steps.Now() : QDateTime::currentMSecsSinceEpoch();
}

QString StoryPublishing::storiesFolder() const
{
    if (_options->DataDirectory.trimmed().isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("DataDirectory is required"), QStringLiteral("DataDirectory"));
    return StoriesFolder(_options->DataDirectory);
}

void StoryPublishing::commonChecks() const
{
    const auto snapshot = _state.Snapshot();
    if (!snapshot.Account)
        fail(NotRegistered);
    StorySend::ThrowIfDisabled(snapshot.Account->StoriesDisabled);
    if (!snapshot.Protocol)
        fail(ProtocolNotReady);
    if (_options->IsOfficialLike() && !snapshot.Protocol->UsesNativeFfi())
        fail(Sending::DataMessageSender::OfficialNeedsNative());
}

QCoro::Task<qint32> StoryPublishing::PublishTextStoryAsync(QString text, std::stop_token ct,
                                                           std::optional<QString> groupConversationId,
                                                           std::optional<QString> distributionListId,
                                                           Core::Models::StoryTextStyle textStyle, qint32 background,
                                                           Core::Models::StoryTextBackground textBackground)
{
    commonChecks();
    return publishText(std::move(text), std::move(ct), std::move(groupConversationId), std::move(distributionListId),
                       textStyle, background, textBackground);
}

QCoro::Task<qint32> StoryPublishing::publishText(QString text, std::stop_token ct,
                                                 std::optional<QString> groupConversationId,
                                                 std::optional<QString> distributionListId,
                                                 Core::Models::StoryTextStyle textStyle, qint32 background,
                                                 Core::Models::StoryTextBackground textBackground)
{
    const Handlers::ClientState::AccountPtr account = _state.Account();
    if (!account)
        fail(NotRegistered);
    std::optional<rovoziservice::StoryMessage> story = StoryMessageWire::CreateOutgoingText(
        text, profileKeyOf(*account), true, Core::Util::StoryTextStyleWire::Normalize(textStyle), std::nullopt,
        background, textBackground);
    if (!story)
        fail(QStringLiteral("请输入文字或链接"));

    if (_steps.FetchPreview && _steps.ApplyPreview) {
        auto fetching = _steps.FetchPreview(text, ct);
        std::optional<Core::Models::LinkPreview> preview = co_await std::move(fetching);
        if (preview) {
            auto applying = _steps.ApplyPreview(*story->mutable_textattachment(), std::move(preview), ct);
            co_await std::move(applying);
        }
    }

    auto broadcasting = BroadcastPreparedStoryAsync(std::move(*story), std::nullopt, ct, std::move(groupConversationId),
                                                    std::move(distributionListId), std::nullopt);
    const qint32 sent = co_await std::move(broadcasting);
    co_return sent;
}

QCoro::Task<qint32> StoryPublishing::PublishFileStoryAsync(QString filePath, std::stop_token ct,
                                                           std::optional<QString> groupConversationId,
                                                           std::optional<QString> distributionListId,
                                                           std::optional<QString> caption)
{
    commonChecks();
    return publishFile(std::move(filePath), std::move(ct), std::move(groupConversationId),
                       std::move(distributionListId), std::move(caption));
}

QCoro::Task<qint32> StoryPublishing::publishFile(QString filePath, std::stop_token ct,
                                                 std::optional<QString> groupConversationId,
                                                 std::optional<QString> distributionListId,
                                                 std::optional<QString> caption)
{
    const QFileInfo source(filePath);
    if (filePath.trimmed().isEmpty() || !source.exists() || !source.isFile())
        throw Files::FileNotFoundException(QStringLiteral("找不到要发布的文件"), filePath);
    QString fileName = source.fileName();
    QString contentType = Files::FileMessageOperations::GuessContentType(filePath);
    if (!StorySend::IsMediaContentType(contentType))
        fail(QStringLiteral("动态只能发图片或视频"));
    const bool isGif = StorySend::IsGif(contentType);
    // Judged on disk before a byte is read: a huge file must not reach memory whole.
    if (source.size() > Files::FileMessageOperations::MaxFileBytes)
        fail(Files::FileMessageOperations::FileTooLarge);

    QByteArray bytes;
    {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            throw Corvanti::StorageException(QStringLiteral("cannot read ") + filePath + QStringLiteral(": ") +
                                             file.errorString());
        bytes = file.readAll();
    }
    if (bytes.isEmpty())
        fail(QStringLiteral("不能发送空文件"));
    if (bytes.size() > Files::FileMessageOperations::MaxFileBytes)
        fail(Files::FileMessageOperations::FileTooLarge); // grew since it was measured

    if (Core::Util::SentImageQuality::ShouldScale(contentType, isGif, false)) {
        if (auto encoded = Net::Imaging::SentImageEncoder::TryEncode(filePath, contentType, fileName,
                                                                     _state.HighQualitySentMedia.load())) {
            bytes = std::move(encoded->Bytes);
            fileName = encoded->FileName;
            contentType = encoded->ContentType;
        }
    }

    const Crypto::AttachmentCipher::EncryptResult encrypted = Crypto::AttachmentCipher::Encrypt(bytes);
    auto uploading = _steps.Upload(encrypted.Ciphertext, ct);
    const Net::Http::AttachmentUploadResult upload = co_await std::move(uploading);

    rovoziservice::AttachmentPointer pointer;
    pointer.set_cdnkey(upload.CdnKey.toStdString());
    pointer.set_cdnnumber(upload.CdnNumber);
    pointer.set_contenttype(contentType.toStdString());
    pointer.set_key(encrypted.KeyMaterial.toStdString());
    pointer.set_size(quint32(encrypted.PlaintextLength));
    pointer.set_digest(encrypted.Digest.toStdString());
    const bool gifVideo = isGif && contentType.startsWith(QStringLiteral("video/"), Qt::CaseInsensitive);
    pointer.set_filename((gifVideo ? QStringLiteral("gif.mp4") : fileName).toStdString());
    pointer.set_uploadtimestamp(quint64(now()));
    if (isGif)
        pointer.set_flags(quint32(rovoziservice::AttachmentPointer::GIF));

    const Handlers::ClientState::AccountPtr account = _state.Account();
    if (!account)
        fail(NotRegistered);
    std::optional<rovoziservice::StoryMessage> story =
        StoryMessageWire::CreateOutgoingFile(&pointer, profileKeyOf(*account), true, caption.value_or(QString()));
    if (!story)
        fail(CannotCreateStory);

    auto stamping = _messages->NextSendTimestampAsync(now(), ct);
    const qint64 timestamp = co_await std::move(stamping);
    QString extension = extensionOf(fileName);
    if (extension.isEmpty())
        extension = extensionOf(filePath);
    const QString folder = storiesFolder();
    const QString localPath = QDir(folder).filePath(StoryFileStem(account->Aci, timestamp) + extension);
    LocalCopy copy(localPath);
    if (!Corvanti::Platform::PrivateFiles::EnsureFolder(folder))
        throw Corvanti::StorageException(QStringLiteral("cannot create ") + folder);
    {
        QFile file(localPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size())
            throw Corvanti::StorageException(QStringLiteral("cannot write ") + localPath + QStringLiteral(": ") +
                                             file.errorString());
    }

    // Once the story row is stored the copy is its media, kept even when the broadcast fails later on.
    auto broadcasting = BroadcastPreparedStoryAsync(std::move(*story), localPath, ct, std::move(groupConversationId),
                                                    std::move(distributionListId), timestamp, [&copy] { copy.Keep(); });
    const qint32 sent = co_await std::move(broadcasting);
    co_return sent;
}

QCoro::Task<qint32> StoryPublishing::BroadcastPreparedStoryAsync(rovoziservice::StoryMessage story,
                                                                 std::optional<QString> localPath, std::stop_token ct,
                                                                 std::optional<QString> groupConversationId,
                                                                 std::optional<QString> distributionListId,
                                                                 std::optional<qint64> timestamp,
                                                                 std::function<void()> onStored)
{
    const Handlers::ClientState::AccountPtr account = _state.Account();
    if (account)
        StorySend::ThrowIfDisabled(account->StoriesDisabled);

    QString listId = QString(StorySend::MyStoryId);
    std::optional<QStringList> destinations;
    if (!isBlank(groupConversationId)) {
        auto resolving = ResolveGroupStoryAsync(groupConversationId->trimmed(), ct);
        const ResolvedGroup group = co_await std::move(resolving);
        std::optional<rovoziservice::StoryMessage> withGroup =
            StoryMessageWire::AttachGroup(std::move(story), group.MasterKey, group.Revision);
        if (!withGroup)
            fail(QStringLiteral("无法创建群动态"));
        story = std::move(*withGroup);
        destinations = group.Recipients;
        listId.clear();
    } else if (!isBlank(distributionListId) && !StorySend::IsMyStoryId(*distributionListId)) {
        auto resolving = ResolveDistributionListAsync(distributionListId->trimmed(), ct);
        const ResolvedList list = co_await std::move(resolving);
        destinations = list.Recipients;
        listId = list.Id;
        story.set_allowsreplies(list.AllowsReplies);
    } else {
        const QString group = groupConversationId.value_or(QString());
        const QString list = distributionListId.value_or(QString());
        if (account && !account->HasSetMyStoriesPrivacy && Core::Util::StoryPrivacyWire::IsMyStorySend(group, list))
            fail(Core::Util::StoryPrivacyWire::GateMessage.toString());
        const QString myStoryId = QString(StorySend::MyStoryId);
        auto reading = _messages->GetStoryDistributionListAsync(myStoryId, ct);
        const std::optional<StoryDistributionList> row = co_await std::move(reading);
        const bool active = StorySend::ActiveMyStory(row);
        story.set_allowsreplies(active ? row->AllowsReplies : true);
        if (active) {
            auto listing = _messages->ListConversationsAsync(ConversationScanLimit, ct);
            const QList<Conversation> conversations = co_await std::move(listing);
            const QStringList recipients =
                StorySend::RecipientsForMyStory(conversations, account ? account->Aci : QString(), row);
            if (recipients.isEmpty())
                fail(QStringLiteral("还没有可发送的联系人。"));
            destinations = recipients;
        }
    }

    auto broadcasting = broadcast(std::move(story), std::move(localPath), ct, timestamp, std::move(destinations),
                                  listId, std::move(onStored));
    const qint32 sent = co_await std::move(broadcasting);
    co_return sent;
}

QCoro::Task<QStringList> StoryPublishing::blockedDirectIdsAsync(std::stop_token ct)
{
    auto listing = _messages->ListConversationsAsync(ConversationScanLimit, ct);
    const QList<Conversation> conversations = co_await std::move(listing);
    QStringList blocked = StorySend::BlockedDirectIds(conversations);
    co_return blocked;
}

QCoro::Task<StoryPublishing::ResolvedList> StoryPublishing::ResolveDistributionListAsync(QString listId,
                                                                                         std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = _state.Account();
    if (!account)
        fail(NotRegistered);
    auto reading = _messages->GetStoryDistributionListAsync(listId, ct);
    const std::optional<StoryDistributionList> list = co_await std::move(reading);
    if (!list)
        fail(QStringLiteral("找不到这个分发名单"));
    if (list->DeletedAtMs > 0)
        fail(QStringLiteral("这个分发名单已删除"));
    if (StorySend::IsMyStoryId(list->Id))
        fail(QStringLiteral("请使用 My Story"));
    auto blocking = blockedDirectIdsAsync(ct);
    const QStringList blocked = co_await std::move(blocking);
    // Whether the list hides from its members is a My Story matter only.
    ResolvedList resolved{list->Id, list->AllowsReplies,
                          StorySend::GroupRecipients(list->RecipientServiceIds, account->Aci, blocked)};
    if (resolved.Recipients.isEmpty())
        fail(QStringLiteral("这个名单还没有可发送的联系人。"));
    co_return resolved;
}

QCoro::Task<StoryPublishing::ResolvedGroup> StoryPublishing::ResolveGroupStoryAsync(QString conversationId,
                                                                                    std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = _state.Account();
    if (!account)
        fail(NotRegistered);
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(reading);
    if (!conversation)
        fail(QStringLiteral("找不到这个群"));
    if (conversation->IsBlocked)
        fail(QStringLiteral("已屏蔽该群"));
    ResolvedGroup resolved;
    if (!GroupV2Native::TryParseMasterKey(conversation->ServiceId.value_or(QString()), resolved.MasterKey) &&
        !GroupV2Native::TryParseMasterKey(conversation->Id, resolved.MasterKey))
        fail(QStringLiteral("本地群尚未接入官方 Group v2，不能发动态。"));

    auto listing = _messages->ListGroupMembersAsync(conversation->Id, ct);
    QStringList members = co_await std::move(listing);
    if (members.isEmpty()) {
        const std::shared_ptr<Handlers::IGroupRefresh> groups = _steps.Groups ? _steps.Groups() : nullptr;
        if (groups) {
            try {
                auto refreshing = groups->RefreshAsync(conversation->Id, true, ct);
                co_await std::move(refreshing);
            } catch (const Corvanti::OperationCanceled &) {
                throw;
            } catch (...) {
                // The members already stored, if any, are read again below.
            }
        }
        auto again = _messages->ListGroupMembersAsync(conversation->Id, ct);
        members = co_await std::move(again);
    }
    auto blocking = blockedDirectIdsAsync(ct);
    const QStringList blocked = co_await std::move(blocking);
    resolved.Recipients = StorySend::GroupRecipients(members, account->Aci, blocked);
    if (resolved.Recipients.isEmpty())
        fail(QStringLiteral("还没有群成员，无法发送动态。"));
    auto revising = _messages->GetGroupRevisionAsync(conversation->Id, ct);
    resolved.Revision = co_await std::move(revising);
    co_return resolved;
}

QCoro::Task<qint32> StoryPublishing::BroadcastMyStoryAsync(rovoziservice::StoryMessage story,
                                                           std::optional<QString> localPath, std::stop_token ct,
                                                           std::optional<qint64> timestamp,
                                                           std::optional<QStringList> destinations,
                                                           QString distributionListId)
{
    return broadcast(std::move(story), std::move(localPath), std::move(ct), timestamp, std::move(destinations),
                     std::move(distributionListId));
}

QCoro::Task<qint32> StoryPublishing::broadcast(rovoziservice::StoryMessage story, std::optional<QString> localPath,
                                               std::stop_token ct, std::optional<qint64> timestamp,
                                               std::optional<QStringList> destinations, QString distributionListId,
                                               std::function<void()> onStored)
{
    const auto snapshot = _state.Snapshot();
    if (!snapshot.Account)
        fail(NotRegistered);
    if (!snapshot.Protocol)
        fail(ProtocolNotReady);
    if (_options->IsOfficialLike() && !snapshot.Protocol->UsesNativeFfi())
        fail(Sending::DataMessageSender::OfficialNeedsNative());
    const QString self = snapshot.Account->Aci;
    qint64 sentAt = 0;
    if (timestamp) {
        sentAt = *timestamp;
    } else {
        auto stamping = _messages->NextSendTimestampAsync(now(), ct);
        sentAt = co_await std::move(stamping);
    }

    std::optional<Core::Models::StoryItem> item =
        StoryMessageWire::TryCreate(story, self, sentAt, true, self, [](QByteArrayView masterKey) {
            return GroupV2Native::TryGetGroupIdentifier(masterKey);
        });
    if (!item)
        fail(CannotCreateStory);
    if (!isBlank(localPath))
        item->LocalPath = localPath;
    Core::Models::StoryItem stored = *item;
    auto storing = _messages->UpsertStoryAsync(stored, ct);
    co_await std::move(storing);
    if (onStored)
        onStored();
    auto announcing = _state.EmitAsync(Core::Models::SidecarEvent::StoriesChanged{}, ct);
    co_await std::move(announcing);

    if (!destinations) {
        auto listing = _messages->ListConversationsAsync(ConversationScanLimit, ct);
        const QList<Conversation> conversations = co_await std::move(listing);
        destinations = StorySend::Recipients(conversations, self);
    }

    rovoziservice::Content content;
    *content.mutable_storymessage() = story;
    const QByteArray plaintext = serialized(content);
    auto certifying = _send->EnsureSenderCertificateAsync(ct);
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    const QByteArray senderCert = certificate.value_or(QByteArray());

    qint32 sent = 0;
    for (const QString &destination : *destinations) {
        if (destination.compare(self, Qt::CaseInsensitive) == 0)
            continue;
        auto pending =
            _messages->UpsertStorySendStateAsync(self, sentAt, destination, StorySendStatus::Pending, sentAt, ct);
        co_await std::move(pending);
        bool delivered = false;
        try {
            auto sending = _send->SendAsync(snapshot.Protocol, destination, plaintext, senderCert, std::nullopt, sentAt,
                                            QStringLiteral("对方没有可用设备"), ct, false, true);
            co_await std::move(sending);
            delivered = true;
        } catch (...) {
            // Cancellation included: this recipient failed, the next one is still tried.
        }
        if (delivered) {
            ++sent;
            auto marking =
                _messages->UpsertStorySendStateAsync(self, sentAt, destination, StorySendStatus::Sent, sentAt, ct);
            co_await std::move(marking);
        } else {
            // Written even after a cancellation, so that no recipient stays Pending.
            auto marking = _messages->UpsertStorySendStateAsync(self, sentAt, destination, StorySendStatus::Failed,
                                                                sentAt, std::stop_token{});
            co_await std::move(marking);
        }
    }

    try {
        QList<std::optional<QString>> listed;
        for (const QString &destination : *destinations)
            listed << destination;
        rovoziservice::Content sync;
        *sync.mutable_syncmessage()->mutable_sent() =
            StorySend::CreateSent(story, quint64(sentAt), listed, distributionListId);
        auto syncing =
            _send->SendAsync(snapshot.Protocol, self, serialized(sync), senderCert, snapshot.Account->DeviceId, sentAt,
                             QStringLiteral("没有可同步的其他设备"), ct, false, false);
        co_await std::move(syncing);
    } catch (...) {
        // The recipients have the story; the other devices see it at their next sync.
    }
    co_return sent;
}

} // namespace Quelvan::Client::Stories
