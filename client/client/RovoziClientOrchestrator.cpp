// The facade's construction (every handler and operations class, wired together), its thread and
// lifecycle: connecting, the network start, unlinking, the event stream and disposal.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/account/AccountPushes.h"
#include "client/client/account/AccountSettings.h"
#include "client/client/account/OwnProfileOperations.h"
#include "client/client/account/UsernameOperations.h"
#include "client/client/backup/LinkAndSyncHandler.h"
#include "client/client/connection/PreKeyManager.h"
#include "client/client/contacts/ContactCommands.h"
#include "client/client/contacts/ContactSync.h"
#include "client/client/conversations/ConversationOperations.h"
#include "client/client/files/FileMessageOperations.h"
#include "client/client/files/ViewOnceFolder.h"
#include "client/client/groups/GroupCommands.h"
#include "client/client/groups/GroupSenderKeySender.h"
#include "client/client/groups/GroupV2CreateHandler.h"
#include "client/client/groups/GroupV2ManageHandler.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/client/lifecycle/UiPrefsFile.h"
#include "client/client/messages/MessageCommands.h"
#include "client/client/notices/ConversationNotices.h"
#include "client/client/profiles/ProfileSyncHandler.h"
#include "client/client/receiving/EnvelopeHandler.h"
#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "client/client/registration/RegistrationHandler.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/client/sending/ExpirySweep.h"
#include "client/client/sending/LinkPreviewFetcher.h"
#include "client/client/sending/OwnDeviceNotices.h"
#include "client/client/storage/StorageSyncHandler.h"
#include "client/client/stories/OnboardingStories.h"
#include "client/client/stories/StoryDistributionLists.h"
#include "client/client/stories/StoryPublishing.h"
#include "client/client/stories/StoryViewing.h"
#include "client/librovozi/protocol/GuardedProtocolService.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/crypto/ciphers/DeviceNameCipher.h"
#include "client/net/crypto/links/LinkDeviceUrl.h"
#include "client/net/gif/GiphyClient.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

#include "RovoziService.pb.h"
#include "RovoziStorage.pb.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QThread>

namespace Quelvan::Client {

using Core::Models::AccountCredentials;
using Core::Models::SidecarEvent;
using Handlers::ClientState;
namespace Code = Core::Models::SidecarErrorCode;
namespace Crypto = Quelvan::Protocol::Crypto;

namespace {

// The forced group refresh of a send, through the receiving side's group handler; the sender-key
// way arrives with the group handlers.
class ReceiverGroupRefresh final : public Sending::IGroupSending {
public:
    // Keeps a reference and not a share of the socket handler, so the handler has to outlive this
    // object. Its group handler is looked up at each refresh, not here.
    explicit ReceiverGroupRefresh(Handlers::MessageSocketHandler &socket) : m_socket(socket) {}
    // Answers false so that a sender that asks first keeps away from the two sender-key methods
    // below, which only raise.
    bool HasSenderKeys() const override { return false; }
    QCoro::Task<void> RefreshAsync(QString conversationId, bool force, std::stop_token ct) override
    {
        // A copy of the shared pointer, held in the coroutine frame, keeps the group handler alive
        // across the await even if the socket's member is replaced meanwhile.
        const auto groups = m_socket.Groups;
        if (!groups)
            throw Corvanti::InvalidOperationException(QStringLiteral("no group handler"));
        auto refreshing = groups->RefreshAsync(std::move(conversationId), force, std::move(ct));
        co_await std::move(refreshing);
    }
    QCoro::Task<void> SendGroupWithSenderKeyAsync(ClientState::ProtocolPtr, QString, QStringList, QByteArray,
                                                  QByteArray, qint64, std::stop_token) override
    {
        // No co_await or co_return makes this a plain function, so the exception leaves at the
        // call itself and not when a task is awaited.
        throw Corvanti::NotSupportedException(QStringLiteral("sender keys"));
    }
    QCoro::Task<void> SendSyncAfterGroupAsync(ClientState::ProtocolPtr, ClientState::AccountPtr,
                                              std::optional<QByteArray>, QByteArray, qint64, std::stop_token) override
    {
        throw Corvanti::NotSupportedException(QStringLiteral("sender keys"));
    }

private:
    Handlers::MessageSocketHandler &m_socket;
};

// Shown to the user by unlinkAsync after the local sign-in is gone: it asks for a new scan of the
// QR code with the phone, which hands out the sync keys during linking.
const QString LocalSignInCleared =
    QStringLiteral("已清除本机登录。请用手机 Rovozi 重新扫描二维码（关联时手机会下发同步密钥）。");
// Counted as QString counts, in UTF-16 units, so a character outside the basic plane takes two.
constexpr qsizetype MaxDeviceNameLength = 50;

} // namespace

// Builds the object graph in dependency order: a handler that takes another by reference comes
// after it. Links that would run in a circle are closed with callbacks that capture this and read
// the member only when called, so they may name parts that are built further down. Entries given
// in parts replace the defaults; a missing one is filled in before its first use. Nothing connects
// here; that begins with connectAsync or with a finished registration or link.
RovoziClientOrchestrator::RovoziClientOrchestrator(std::shared_ptr<Core::RovoziServerOptions> options,
                                                   std::shared_ptr<Storage::ICredentialStore> credentials,
                                                   std::shared_ptr<Storage::IMessageStore> messages,
                                                   std::shared_ptr<Net::Http::RovoziRestClient> rest, Parts parts)
    : _options(std::move(options)),
      _credentials(std::move(credentials)),
      _messages(std::move(messages)),
      _rest(std::move(rest)),
      _protocols(std::move(parts.Protocols))
{
    // The default factory shares ownership of the options and does not touch this, so copies of it
    // can be handed to the registration and provisioning handlers below. It has to be in place
    // before they are built.
    if (!_protocols) {
        const auto opts = _options;
        _protocols = [opts](std::shared_ptr<Storage::IMessageStore> store, ClientState::AccountPtr account) {
            return std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>(
                LibRovozi::Protocol::RovoziProtocolFactory::Create(std::move(store), std::move(account), *opts));
        };
    }
    if (!parts.Connections)
        parts.Connections = Handlers::DefaultMessageConnections(_options);
    if (!parts.Delay)
        parts.Delay = [](std::chrono::milliseconds delay, std::stop_token ct) {
            return Corvanti::delayAsync(delay, std::move(ct));
        };
    // Keep this copy before parts.Delay is moved into the socket handler below; the sender and the
    // expiry sweep use _delay later.
    _delay = parts.Delay;
    // Also moves _rest to the new thread, so this comes before the handlers that are given the
    // client.
    startThread();
    _preKeys = std::make_unique<Handlers::PreKeyManager>(_options, _messages, _rest, _state);
    _messageSocket =
        std::make_unique<Handlers::MessageSocketHandler>(_options, _messages, _credentials, _state, *_preKeys, _rest,
                                                         std::move(parts.Connections), std::move(parts.Delay), _tasks);
    _envelopes = std::make_unique<Handlers::EnvelopeHandler>(_options, _messages, _rest, _state, *_preKeys,
                                                             *_messageSocket, _tasks);
    // One object plays both roles, reading from storage and pushing to it. The own-profile code
    // further down casts StoragePush back to this type, so another implementation there would make
    // its lookup answer nothing.
    const auto storage = std::make_shared<Handlers::StorageSyncHandler>(_rest, _messages, _state, _tasks);
    _messageSocket->StorageSync = storage;
    _messageSocket->StoragePush = storage;
    // The envelope handler was built with a reference to the socket; the way back goes through
    // these callbacks, as neither could be built first with the other in hand. They must be set
    // before the socket is started.
    _messageSocket->HandleEnvelope = [this](const Net::Messaging::IncomingEnvelope &incoming, std::stop_token ct) {
        return _envelopes->HandleEnvelopeAsync(incoming.Envelope, std::move(ct));
    };
    _messageSocket->DecryptRun = [this](QList<Net::Messaging::IncomingEnvelope> run, std::stop_token ct) {
        return _envelopes->DecryptRunAsync(std::move(run), std::move(ct));
    };
    _messageSocket->HandlePending = [this](std::stop_token ct) { return _envelopes->HandlePendingAsync(std::move(ct)); };
    _sender = std::make_unique<Sending::EncryptedContentSender>(
        _options, _messages, parts.SendCalls ? parts.SendCalls : Sending::ServiceCallsOf(_rest),
        [this] {
            // The account is read at each call, so a link or unlink after construction is seen.
            // The local pointer keeps that one snapshot alive between the null test and the read;
            // without an account the answer is an empty id.
            const ClientState::AccountPtr account = _state.Account();
            return account ? account->Aci : QString();
        },
        [this](std::stop_token ct) { return _preKeys->RefreshSenderCertificateAsync(std::move(ct)); },
        Sending::EncryptedContentSender::Parts{_delay, {}});
    _ownDevices = std::make_unique<Sending::OwnDeviceNotices>(_messages, _state, *_sender);
    _contactSync =
        std::make_unique<Contacts::ContactSync>(_options, _credentials, _state, *_messageSocket, *_ownDevices);
    // Contacts' profiles, new group members' included, are refreshed by the receiving side's own handler.
    const auto contactProfiles = std::make_shared<Handlers::ProfileSyncHandler>(_rest, _messages, _state);
    // The same handler is given to the group handler below, so members found by a group refresh
    // and ordinary contacts share one refresher. The user's own profile has a separate instance.
    _messageSocket->Profiles = contactProfiles;
    // The receiving side refreshes groups through it; it needs a data directory for its log and avatars.
    if (_rest && !_options->DataDirectory.trimmed().isEmpty())
        _messageSocket->Groups = std::make_shared<Groups::GroupV2SyncHandler>(
            _rest, _messages, _state, Groups::ContactProfileRefreshOf(contactProfiles));
    // One adapter over the sender, shared by the conversation, data, group and notice code, so it
    // must not outlive _sender.
    const auto encrypted = Sending::EncryptedSendOf(*_sender);
    _conversationOps = std::make_shared<Conversations::ConversationOperations>(_messages, _state, encrypted);
    // Picks the group path. A GroupSending given in parts always wins. Otherwise this refresh-only
    // object is the start, and the sender-key one replaces it when a group handler exists.
    // Example: a DataDirectory of two spaces trims to empty, so Groups stays null, HasSenderKeys
    // answers false and a refresh raises "no group handler".
    auto groups = parts.GroupSending ? parts.GroupSending : std::make_shared<ReceiverGroupRefresh>(*_messageSocket);
    // Groups go the sender-key way once the group handler is there.
    if (!parts.GroupSending && _messageSocket->Groups)
        groups = std::make_shared<Groups::GroupSenderKeySender>(_options, _messages, _state, *_sender, _rest,
                                                                _messageSocket->Groups);
    _dataSender = std::make_unique<Sending::DataMessageSender>(_options, _messages, _state, encrypted,
                                                               std::move(groups), _conversationOps);
    // Group changes, creation and joins, announced through the send pipeline.
    if (const auto sync = std::dynamic_pointer_cast<Groups::GroupV2SyncHandler>(_messageSocket->Groups)) {
        // The cast above is needed because the socket holds the handler by its interface while
        // these two take the concrete type. One manage object fills both the GroupManage and the
        // GroupChanges role.
        auto manage = std::make_shared<Groups::GroupV2ManageHandler>(_rest, _messages, _state, sync);
        auto create = std::make_shared<Groups::GroupV2CreateHandler>(_rest, _messages, _state, sync);
        _messageSocket->GroupManage = manage;
        _messageSocket->GroupChanges = manage;
        _messageSocket->GroupCreate = create;
        // Set in this branch only. Without a group handler it stays null, so code that wants group
        // commands has to go through groupCommands().
        _groupCommands =
            std::make_shared<Groups::GroupCommands>(_messages, _state, manage, create, _messageSocket->Groups,
                                                    Groups::GroupContentSendOf(*_dataSender), encrypted);
    }
    _messageCommands = std::make_unique<Messages::MessageCommands>(_options, _messages, _rest, _state, *_dataSender);
    // Mentionables are reached through a callback, so the contact commands need no dependency on
    // the message commands' type.
    _contactCommands = std::make_unique<Contacts::ContactCommands>(
        _options, _messages, _rest, _state, _conversationOps, [this](QString conversationId, std::stop_token ct) {
            return _messageCommands->LoadMentionablesAsync(std::move(conversationId), std::move(ct));
        });
    // Set this late because _dataSender is built well after _envelopes. It has to be there before
    // the socket delivers anything that needs an answer.
    _envelopes->SendEncryptedContent = [this](QString destination, QByteArray content, bool urgent, bool online,
                                              std::stop_token ct) {
        return _dataSender->SendHandlerContentAsync(std::move(destination), std::move(content), urgent, online,
                                                    std::move(ct));
    };
    // The start callback drops the token it is given: the socket must not stop when the
    // registration command that opened it ends.
    _registration = std::make_unique<Handlers::RegistrationHandler>(
        _options, _credentials, _messages, _rest, _state, *_preKeys,
        [this](std::stop_token) { return startRegisteredSocketAsync(); }, _protocols, std::move(parts.Svr2));
    if (!parts.ProvisioningConnections)
        parts.ProvisioningConnections = [opts = _options] { return Handlers::LibraryProvisioningConnection(opts); };
    _provisioning = std::make_unique<Handlers::ProvisioningHandler>(
        _options, _credentials, _messages, _rest, _state, *_preKeys,
        // The receiving side of a linked account stops with the account, not with the attempt.
        [this](std::stop_token) { return startRegisteredSocketAsync(); }, _protocols, _tasks,
        std::move(parts.ProvisioningConnections));
    _provisioning->SyncContacts = [this](QByteArray masterKey, std::stop_token ct) -> QCoro::Task<void> {
        // Takes a share of the handler for the length of the sync. The key and the token are
        // coroutine parameters and live in the frame, whereas the captured this lives in the
        // closure, which _provisioning holds.
        const std::shared_ptr<Handlers::IStorageContactsSync> storage = _messageSocket->StorageSync;
        if (!storage)
            throw Corvanti::InvalidOperationException(QStringLiteral("storage sync is not available"));
        auto syncing = storage->SyncContactsAsync(masterKey, ct);
        co_await std::move(syncing);
    };
    // The account record's profile key, for a phone that sent none. A record that cannot be read
    // counts as one without a key: the link then fails with the notice that says so.
    _provisioning->ProfileKeyFromStorage = [storage](QByteArray masterKey,
                                                     std::stop_token ct) -> QCoro::Task<std::optional<QByteArray>> {
        // Stays empty unless a record was read and carries a key; both a failed read and a record
        // without a key end in std::nullopt.
        std::optional<QByteArray> key;
        std::shared_ptr<rovoziservice::AccountRecord> record;
        try {
            auto reading = storage->TryReadAccountRecordAsync(masterKey, ct);
            record = co_await std::move(reading);
        } catch (const Corvanti::OperationCanceled &) {
            // Cancellation goes on to the caller. Taken for a failed read, it would let a
            // cancelled link carry on without a key.
            throw;
        } catch (const std::exception &e) {
            storage->Log(QStringLiteral("read profileKey fail: ") + Corvanti::describeException(e));
        }
        // Protobuf gives an unset bytes field as an empty string, hence the test. The size is
        // passed explicitly because key bytes may contain zeros, at which a C string would end.
        if (record && !record->profilekey().empty())
            key = QByteArray(record->profilekey().data(), qsizetype(record->profilekey().size()));
        co_return key;
    };
    _provisioning->ImportHistory = [this](AccountCredentials account, std::stop_token ct) -> QCoro::Task<void> {
        // Lives in this coroutine's frame, which is why the import is awaited here: returning
        // earlier would destroy the handler under a running import.
        Handlers::LinkAndSyncHandler history(_rest, _messages, _credentials, _state);
        auto importing = history.TryImportAfterLinkAsync(account, ct);
        co_await std::move(importing);
    };
    // Comes after the senders and the message commands, which it dereferences.
    buildAccountAndFileOperations(encrypted, std::move(parts.GifAddresses));
    // Runs last, with parts already partly emptied: Protocols, Connections, Delay, Svr2,
    // ProvisioningConnections and GifAddresses have been moved out. Use the members, such as
    // _delay, in their place.
    buildCalling(parts);
}

// Builds the second half of the graph on what the constructor has made. The order matters inside
// too: _accountPushes precedes the settings, profile, username and story list objects that take it
// by reference, and _viewOnce precedes the notices that share it.
void RovoziClientOrchestrator::buildAccountAndFileOperations(std::shared_ptr<Sending::IEncryptedSend> encrypted,
                                                             std::function<QUrl(const QUrl &)> gifAddresses)
{
    _viewOnce = std::make_shared<Files::ViewOnceFolder>(_options->DataDirectory);
    // StoragePush is fetched by a function at each push, so the pushes follow whatever the socket
    // holds at that moment.
    _accountPushes = std::make_unique<Account::AccountPushes>(
        [this](std::stop_token ct) { return _ownDevices->NotifyStorageManifestAsync(std::move(ct)); },
        [this] { return _messageSocket->StoragePush; });
    _giphy = std::make_shared<Net::Gif::GiphyClient>(_options, std::move(gifAddresses));
    // The search callback gets its own share of the client, so it does not depend on this object's
    // member.
    auto giphy = _giphy;
    _files = std::make_unique<Files::FileMessageOperations>(
        _options, _messages, _state, *_dataSender,
        [this](QByteArray ciphertext, std::stop_token ct) {
            return _rest->UploadAttachmentAsync(std::move(ciphertext), std::move(ct));
        },
        [giphy](QString query, int limit, std::stop_token ct) {
            return giphy->SearchAsync(std::move(query), limit, std::move(ct));
        },
        [this](std::stop_token ct) {
            // The storage interface offered to the step is left unused, because sticker positions
            // are pushed through the socket handler. The wrapper is still used, so this push takes
            // the same path as other account preferences.
            return _accountPushes->PushAccountPrefSafeAsync(
                [this](Handlers::IStorageSettingsPush &, std::stop_token token) {
                    return _messageSocket->PushStickerPositionsAsync(std::move(token));
                },
                std::move(ct));
        });
    // Receipts and typing go out through the envelope handler. The receipt type crosses this
    // boundary as a plain number and is turned back into the protobuf enum in the callback, which
    // keeps its value.
    _notices = std::make_unique<Notices::ConversationNotices>(
        _messages, _state, encrypted, *_dataSender, _conversationOps, _viewOnce,
        [this](QString destination, qint32 type, QList<quint64> times, std::stop_token ct) {
            return _envelopes->SendReceiptSafeAsync(std::move(destination), rovoziservice::ReceiptMessage_Type(type),
                                                    std::move(times), std::move(ct));
        },
        [this](QString destination, bool started, std::stop_token ct, std::optional<QByteArray> groupId) {
            return _envelopes->SendTypingSafeAsync(std::move(destination), started, std::move(ct), std::move(groupId));
        });
    // A groups-v2 chat's timer is committed as a group change; raises when the instance has no group commands.
    _notices->GroupTimer = [this](QString conversationId, qint32 seconds, std::stop_token ct) {
        return groupCommands().SetGroupExpireTimerAsync(std::move(conversationId), seconds, std::move(ct));
    };
    // The callback works out the path and writes from _state when it is called, so the state has
    // to be updated before the settings object calls it.
    _settings = std::make_unique<Account::AccountSettings>(_options, _state, _credentials, *_accountPushes,
                                                           [this] { UiPrefsFile::Write(UiPrefsPath(), _state); });
    _ownProfiles = std::make_unique<Handlers::ProfileSyncHandler>(_rest, _messages, _state);
    _ownProfile = std::make_unique<Account::OwnProfileOperations>(
        _options, _state, _credentials, *_ownProfiles, *_accountPushes,
        [this](std::stop_token ct) -> QCoro::Task<std::optional<Handlers::AccountStoragePrefs>> {
            // The number privacy lookup exists on the concrete handler only, so the interface
            // pointer is cast. With no push set, or one of another type, the answer is
            // std::nullopt, meaning that nothing is known rather than that sharing is off.
            const auto storage = std::dynamic_pointer_cast<Handlers::StorageSyncHandler>(_messageSocket->StoragePush);
            if (!storage)
                co_return std::nullopt;
            auto loading = storage->TryLoadNumberPrivacyAsync(ct);
            std::optional<Handlers::AccountStoragePrefs> prefs = co_await std::move(loading);
            co_return prefs;
        },
        [this](bool discoverable, std::stop_token ct) {
            return _rest->PutPhoneNumberDiscoverabilityAsync(discoverable, std::move(ct));
        });
    _usernames = std::make_unique<Account::UsernameOperations>(_state, _credentials, Account::UsernameServiceOf(_rest),
                                                               *_accountPushes);
    _storyLists = std::make_unique<Stories::StoryDistributionLists>(_messages, _state, _credentials, *_accountPushes,
                                                                    [this] { return _messageSocket->StoragePush; });
    // The publishing object gets its outside work as callbacks: upload, fetching a preview,
    // applying it and finding the group handler. They use members of this object, so they are
    // valid only while it lives.
    Stories::StoryPublishing::Steps storySteps;
    storySteps.Upload = [this](QByteArray ciphertext, std::stop_token ct) {
        return _rest->UploadAttachmentAsync(std::move(ciphertext), std::move(ct));
    };
    storySteps.FetchPreview = [this](QString text, std::stop_token ct) {
        return _messageCommands->TryFetchOutgoingPreviewAsync(std::move(text), std::move(ct));
    };
    storySteps.ApplyPreview = [this](rovoziservice::TextAttachment &attachment,
                                     std::optional<Core::Models::LinkPreview> preview, std::stop_token ct) {
        // The attachment is passed by reference and filled in during the task, so the caller must
        // keep it alive until the task has finished.
        return Sending::LinkPreviewFetcher::ApplyToTextAttachmentAsync(attachment, std::move(preview), *_rest,
                                                                       std::move(ct));
    };
    storySteps.Groups = [this] { return _messageSocket->Groups; };
    _storyPublishing = std::make_unique<Stories::StoryPublishing>(
        _options, _messages, _state, Stories::StoryDeliveryOf(*_sender), std::move(storySteps));
    _onboardingStories = std::make_unique<Stories::OnboardingStories>(_options, _rest, _messages, _state, _credentials,
                                                                      [this] { return _messageSocket->StoragePush; });
    // Assigned only after _onboardingStories exists, since the callback dereferences it without a
    // test.
    _messageSocket->AfterStorageSync = [this](std::stop_token ct) {
        return _onboardingStories->SyncOnboardingStoriesAfterStorageAsync(std::move(ct));
    };
    Stories::StoryViewing::Parts viewingParts;
    // Opening a slide of the onboarding sender marks the slides read instead of sending a receipt.
    viewingParts.MarkOnboardingRead = [this](std::stop_token ct) {
        return _onboardingStories->MarkOnboardingStoryAsReadAsync(std::move(ct));
    };
    _storyViewing = std::make_unique<Stories::StoryViewing>(
        _options, _messages, _state, Stories::StoryDeliveryOf(*_sender), *_dataSender, *_messageCommands,
        [this](rovoziservice::AttachmentPointer pointer, QString directory, QString stem, std::stop_token ct) {
            return Handlers::AttachmentPipeline::DownloadToFileAsync(std::move(pointer), *_rest, std::move(directory),
                                                                     std::move(stem), std::move(ct));
        },
        std::move(viewingParts));
}

// Disposes if nobody has, then takes down what a failed disposal may have left. The thread is
// joined before the members go, because work on it uses them.
RovoziClientOrchestrator::~RovoziClientOrchestrator()
{
    // The flag is set at the start of a disposal, so one that was tried and failed is not tried
    // again here. Failures are logged and not passed on: an exception leaving a destructor ends
    // the program.
    if (_disposed.load() == 0) {
        try {
            Dispose();
        } catch (const std::exception &e) {
            Corvanti::Log::warning(QStringLiteral("client disposal: ") + Corvanti::describeException(e));
        }
    }
    // Asks the tasks to stop without waiting. After a complete disposal there is nothing left for
    // it to do; after a failed one it reaches those still running.
    _tasks.Stop();
    // A handler left by a failed disposal goes on its own thread while that still runs.
    if (_calling && _thread && _thread->isRunning() && _context)
        QMetaObject::invokeMethod(
            _context.data(), [this] { endCalls(); }, Qt::BlockingQueuedConnection);
    joinThread();
    // Runs on the destroying thread, now that the instance thread has been joined and can no
    // longer use the calls.
    endCalls();
}

// Gives the instance its own event loop. The context object lives on that thread and serves as the
// address for work sent to it.
void RovoziClientOrchestrator::startThread()
{
    _thread = std::make_unique<QThread>();
    _thread->setObjectName(QStringLiteral("rovozi instance"));
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread.
    _context = new QObject();
    _context->moveToThread(_thread.get());
    // The object belongs to the other thread, so it is not deleted directly: Qt carries out its
    // deferred deletion as that thread finishes. Connected before the start, so the signal cannot
    // be missed.
    QObject::connect(_thread.get(), &QThread::finished, _context.data(), &QObject::deleteLater);
    _thread->start();
    // Its requests are sent and read where the commands run.
    _rest->MoveToThread(_thread.get());
}

void RovoziClientOrchestrator::joinThread()
{
    // A thread cannot wait for its own end, so a call from the instance thread returns and leaves
    // the join to a later call from elsewhere. A thread that was never made or has finished needs
    // nothing.
    if (!_thread || QThread::currentThread() == _thread.get() || _thread->isFinished())
        return;
    // Only asks the event loop to end; the wait below has no time limit, so without this request
    // it would not return.
    _thread->quit();
    _thread->wait();
}

QString RovoziClientOrchestrator::UiPrefsPath() const
{
    return UiPrefsFile::PathIn(_options->DataDirectory);
}

void RovoziClientOrchestrator::LoadUiPrefs()
{
    UiPrefsFile::Load(UiPrefsPath(), _state);
}

// Brings up the local state and, if an account is stored, starts its background work. ct covers
// the steps awaited here, background the work that runs on afterwards. Without stored credentials
// it returns early, with the store ready and no account set.
QCoro::Task<void> RovoziClientOrchestrator::connectAsync(std::stop_token ct, std::stop_token background)
{
    if (!_options->DataDirectory.isEmpty())
        Corvanti::Platform::PrivateFiles::EnsureFolder(_options->DataDirectory);
    // Copies revealed in an earlier session go before anything else runs.
    _viewOnce->Empty();
    LoadUiPrefs();
    auto initializing = _messages->InitializeAsync(ct);
    co_await std::move(initializing);
    auto loading = _credentials->LoadAsync(ct);
    std::optional<AccountCredentials> loaded = co_await std::move(loading);
    if (!loaded)
        co_return;

    AccountCredentials account = std::move(*loaded);
    _rest->SetDeviceAuth(account.Aci, account.DeviceId, account.Password);
    // The published account is an immutable snapshot. Changes are made to the local copy and
    // published as a new object, so code holding the older pointer never sees a half-changed
    // record.
    auto accountPtr = std::make_shared<const AccountCredentials>(account);
    const ClientState::ProtocolPtr protocol = LibRovozi::Protocol::GuardedProtocolService::Wrap(_protocols(_messages, accountPtr));
    // Account and protocol are set in one call, and only after the client has its credentials, so
    // work that finds an account can also send.
    _state.SetAccountAndProtocol(accountPtr, protocol);
    // Reactions by this account are the user's own.
    _messages->SetSelfAci(account.Aci);
    if (protocol->UsesNativeFfi()) {
        // The native library cannot read what the fallback stored as JSON.
        auto purging = _messages->PurgeManagedJsonSessionsAsync(ct);
        co_await std::move(purging);
    }
    // Ties this account's background work to three ends: the caller's background token, the
    // instance's tasks and a Stop on _networkStop, which unlinking and a new registration use.
    auto stop = std::make_shared<LinkedStop>(background, _tasks.Token());
    _networkStop = stop;
    _tasks.Start(SweepExpiredMessagesLoopAsync(stop), QStringLiteral("expiry sweep"));
    // True means the derivation changed the local copy. It is saved before it is published: if
    // saving throws, the state still holds the earlier snapshot, which matches the disk.
    if (Contacts::ContactSync::EnsureMasterKeyDerived(account)) {
        auto saving = _credentials->SaveAsync(account, ct);
        co_await std::move(saving);
        accountPtr = std::make_shared<const AccountCredentials>(account);
        _state.SetAccount(accountPtr);
    }
    // Started as a task and not awaited, so connecting does not wait for the server. It gets
    // accountPtr after the possible replacement above and so sees the derived key.
    _tasks.Start(InitializeRegisteredNetworkAsync(accountPtr, stop), QStringLiteral("network start"));
    _tasks.Start(_onboardingStories->TrySyncOnboardingStoriesAsync(stop->Token()),
                 QStringLiteral("onboarding stories"));
}

QCoro::Task<void> RovoziClientOrchestrator::InitializeRegisteredNetworkAsync(ClientState::AccountPtr account,
                                                                             std::shared_ptr<LinkedStop> stop)
{
    // The token is taken from the shared stop, which the parameter keeps alive for as long as this
    // coroutine runs.
    const std::stop_token ct = stop->Token();
    try {
        // The steps are awaited one by one: certificate, pending key upload, key stock, socket,
        // name. A repaired upload is therefore finished before the stock is looked at. The
        // catch-all takes cancellation too, so a stopped start ends quietly.
        auto refreshing = _preKeys->RefreshSenderCertificateAsync(ct);
        co_await std::move(refreshing);
        auto repairing = _preKeys->RepairPendingUploadAsync(*_credentials, ct);
        co_await std::move(repairing);
        auto topping = _preKeys->EnsureWaterlineAsync(ct);
        co_await std::move(topping);
        auto starting = _messageSocket->StartAsync(ct);
        co_await std::move(starting);
        auto naming = PushDeviceNameAsync(account, ct);
        co_await std::move(naming);
    } catch (...) {
        // Best effort: the message loop retries its connection, the name goes with the next connect.
    }
}

QCoro::Task<void> RovoziClientOrchestrator::SweepExpiredMessagesLoopAsync(std::shared_ptr<LinkedStop> stop)
{
    const std::stop_token ct = stop->Token();
    // A local of the coroutine, so RunAsync is awaited here to keep it alive for the whole loop.
    // The pause comes from _delay, which lets a delay given in parts drive the sweep.
    Sending::ExpirySweep sweep(Sending::ExpirySweep::StoreOf(_messages), _state, _delay, SweepInterval);
    auto running = sweep.RunAsync(ct);
    co_await std::move(running);
}

// Sends the encrypted device name to the server and, when the name differs from the stored one,
// records it locally. The upload comes first: if it fails, the stored name stays as it was.
QCoro::Task<void> RovoziClientOrchestrator::PushDeviceNameAsync(ClientState::AccountPtr account, std::stop_token ct)
{
    // The name is encrypted to this key, so without it there is nothing that could be sent.
    if (account->AciIdentityPublicKey.isEmpty())
        co_return;
    // A blank stored name, spaces included, falls back to the one in the options.
    const QString raw = account->DeviceName.trimmed().isEmpty() ? _options->DeviceName : account->DeviceName;
    QString name = Crypto::LinkDeviceUrl::NormalizeDeviceName(raw);
    // Cut after normalising, so the limit applies to the text that is really sent: 64 units become
    // the first 50.
    if (name.size() > MaxDeviceNameLength)
        name.truncate(MaxDeviceNameLength);
    const QString encrypted = Crypto::DeviceNameCipher::EncryptToBase64(name, account->AciIdentityPublicKey);
    auto updating = _rest->UpdateDeviceNameAsync(encrypted, ct);
    co_await std::move(updating);
    // With "Desk" stored and "Desk" sent, nothing needs saving. A blank stored name with "Desk"
    // from the options goes on and is saved.
    if (account->DeviceName == name)
        co_return;
    // A changed copy of the current account, if it is still this one.
    const ClientState::AccountPtr current = _state.Account();
    // The upload was awaited, and the account may have been unlinked or replaced meanwhile. Saving
    // then would bring back a forgotten account.
    if (!current || current->Aci != account->Aci)
        co_return;
    // Copied from the current snapshot and not from the parameter, so other fields changed during
    // the upload are kept.
    AccountCredentials changed = *current;
    changed.DeviceName = name;
    auto saving = _credentials->SaveAsync(changed, ct);
    co_await std::move(saving);
    _state.SetAccount(std::make_shared<const AccountCredentials>(std::move(changed)));
}

QCoro::Task<void> RovoziClientOrchestrator::startRegisteredSocketAsync()
{
    // The socket outlives the registration command: it stops with the account or the instance.
    auto stop = std::make_shared<LinkedStop>(std::stop_token{}, _tasks.Token());
    // Ends the previous account work, sweep included; otherwise two sweeps would run side by side.
    if (_networkStop)
        _networkStop->Stop();
    _networkStop = stop;
    _tasks.Start(SweepExpiredMessagesLoopAsync(stop), QStringLiteral("expiry sweep"));
    // The lambda captures nothing on purpose: the closure is a temporary that is gone after this
    // statement, while parameters are kept in the coroutine frame. The socket is still only a
    // reference, so the tasks must have ended before it is destroyed.
    _tasks.Start(
        [](Handlers::MessageSocketHandler &socket, std::shared_ptr<LinkedStop> keep) -> QCoro::Task<void> {
            try {
                auto starting = socket.StartAsync(keep->Token());
                co_await std::move(starting);
            } catch (...) {
                // The message loop retries its connection on its own.
            }
        }(*_messageSocket, stop),
        QStringLiteral("message socket"));
    // Makes this a coroutine, as the body awaits nothing. The returned task is done once the work
    // has been started, not once the socket is connected.
    co_return;
}

// Forgets the account on this device, from the outside in: call, background work, socket, client,
// state, stored credentials. The events come last, so whoever reacts to them finds no account any
// more.
QCoro::Task<void> RovoziClientOrchestrator::unlinkAsync(std::stop_token ct)
{
    // A running call is the account's: it ends first, while the peer can still be told.
    if (_calling) {
        auto ending = _calling->EndForStopAsync();
        co_await std::move(ending);
    }
    // Work of the account being forgotten stops with it.
    if (const auto stop = std::exchange(_networkStop, nullptr))
        stop->Stop();
    // A socket that fails to close must not keep the credentials from being cleared, so the
    // failure is dropped.
    try {
        auto disposing = _messageSocket->DisposeAsync();
        co_await std::move(disposing);
    } catch (...) {
    }
    auto clearing = _rest->ClearAuth();
    co_await std::move(clearing);
    _state.ClearAccountAndProtocol();
    // With no own id set, the store no longer counts reactions of the old account as the user's.
    _messages->SetSelfAci(std::nullopt);
    auto forgetting = _credentials->ClearAsync(ct);
    co_await std::move(forgetting);
    // The default-built status tells listeners that there is no account; the text for the user
    // follows as a second event.
    auto status = _state.EmitAsync(SidecarEvent::AccountStatusChanged{Core::Models::AccountStatus{}}, ct);
    co_await std::move(status);
    auto notice = _state.EmitAsync(SidecarEvent::Error{QString(Code::Notification), LocalSignInCleared}, ct);
    co_await std::move(notice);
}

// Passes on events from the channel in _state until a read comes back empty, which ends the
// generator. Disposal closes that channel as its last step, so events sent during the teardown can
// still be read.
QCoro::AsyncGenerator<SidecarEvent> RovoziClientOrchestrator::SubscribeEventsAsync(std::stop_token ct)
{
    auto &events = _state.Events();
    while (true) {
        auto reading = events.readAsync(ct);
        std::optional<SidecarEvent> next = co_await std::move(reading);
        if (!next)
            co_return;
        // Held in the generator's frame, so the yielded event stays valid until the consumer asks
        // for the next one.
        SidecarEvent event = std::move(*next);
        co_yield event;
    }
}

QCoro::Task<void> RovoziClientOrchestrator::DisposeAsync()
{
    return disposeAsync();
}

// Runs the teardown on the instance thread and then ends that thread. This outer part stays
// separate because the thread has to be joined from outside.
QCoro::Task<void> RovoziClientOrchestrator::disposeAsync()
{
    // The exchange gives 0 to the first caller and 1 to later ones. Those return at once, so their
    // finished task does not mean that the disposal is complete.
    if (_disposed.exchange(1) != 0)
        co_return;
    // Cleared before the teardown is handed to the instance thread, so it reads false from the
    // start of the closing.
    _canJoinGroupCalls.store(false);
    std::exception_ptr failure;
    try {
        auto disposing = Corvanti::runOnThread(_context.data(), [this] { return disposeOnInstanceAsync(); });
        co_await std::move(disposing);
    } catch (...) {
        // Kept and not raised here, because the thread has to be joined after a failed teardown as
        // well.
        failure = std::current_exception();
    }
    // Nothing is left to run there.
    joinThread();
    if (failure)
        std::rethrow_exception(failure);
}

// Expects to run on the instance thread. The order is the point: calls need the network and the
// store, tasks need both too, so these end before anything is closed.
QCoro::Task<void> RovoziClientOrchestrator::disposeOnInstanceAsync()
{
    // Set before the first await, since other work on this thread can run while the teardown is
    // waiting.
    _closing = true;
    // A call going on or ringing ends first, recorded here and told to the peer within its bound,
    // while the network and the store are still there.
    if (_calling) {
        auto ending = _calling->EndForStopAsync();
        co_await std::move(ending);
    }
    // Nothing started by the instance may run on once the stores below are closed.
    auto stopping = _tasks.StopAndWaitAsync();
    co_await std::move(stopping);
    endCalls();
    _registration->Cancel();
    // Copies of view-once files revealed in this session are removed now; connectAsync does the
    // same at the next start for a session that never got here.
    _viewOnce->Empty();
    // Each part is closed even when one before it fails, and the event stream always ends; the
    // first failure is raised afterwards.
    std::exception_ptr failure;
    // The socket closes first, as the source of new messages, so the store is not closed under one
    // that is still arriving.
    try {
        auto disposingSocket = _messageSocket->DisposeAsync();
        co_await std::move(disposingSocket);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        auto disposingStore = _messages->DisposeAsync();
        co_await std::move(disposingStore);
    } catch (...) {
        // Only the first failure is kept: if the store and the client both fail, the store's
        // exception is raised and the client's is dropped.
        if (!failure)
            failure = std::current_exception();
    }
    try {
        auto disposingRest = _rest->DisposeAsync();
        co_await std::move(disposingRest);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // Stands after the guarded steps and outside them, so a failure in one of those does not leave
    // subscribers waiting.
    _state.Events().close();
    if (failure)
        std::rethrow_exception(failure);
}

void RovoziClientOrchestrator::Dispose()
{
    // Blocks until the disposal is done. QCoro waits in a nested event loop, so other events of
    // the calling thread can be delivered meanwhile.
    QCoro::waitFor(DisposeAsync());
}

} // namespace Quelvan::Client
