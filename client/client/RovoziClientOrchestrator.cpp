#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/account/AccountPushes.h"
#include "client/client/account/AccountSettings.h"
#include "client/client/account/OwnProfileOperations.h"
#include "client/client/account/UsernameOperations.h"
#include "client/client/backup/LinkAndSyncHandler.h"
#include "client/client/contacts/ContactCommands.h"
#include "client/client/conversations/ConversationOperations.h"
#include "client/client/files/FileMessageOperations.h"
#include "client/client/files/ViewOnceFolder.h"
#include "client/client/groups/GroupCommands.h"
#include "client/client/groups/GroupSenderKeySender.h"
#include "client/client/groups/GroupV2CreateHandler.h"
#include "client/client/groups/GroupV2ManageHandler.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/client/handlers/PreKeyManager.h"
#include "client/client/handlers/ProfileSyncHandler.h"
#include "client/client/handlers/RegistrationHandler.h"
#include "client/client/handlers/attachments/AttachmentPipeline.h"
#include "client/client/handlers/receiving/EnvelopeHandler.h"
#include "client/librovozi/protocol/GuardedProtocolService.h"
#include "client/client/lifecycle/UiPrefsFile.h"
#include "client/client/messages/MessageCommands.h"
#include "client/client/notices/ConversationNotices.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/client/sending/ExpirySweep.h"
#include "client/client/sending/LinkPreviewFetcher.h"
#include "client/client/storage/StorageSyncHandler.h"
#include "client/client/stories/OnboardingStories.h"
#include "client/client/stories/StoryDistributionLists.h"
#include "client/client/stories/StoryPublishing.h"
#include "client/client/stories/StoryViewing.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/crypto/ciphers/DeviceNameCipher.h"
#include "client/net/crypto/links/LinkDeviceUrl.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "client/net/gif/GiphyClient.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

#include "RovoziService.pb.h"
#include "RovoziStorage.pb.h"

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
    explicit ReceiverGroupRefresh(Handlers::MessageSocketHandler &socket) : m_socket(socket) {}
    bool HasSenderKeys() const override { return false; }
    QCoro::Task<void> RefreshAsync(QString conversationId, bool force, std::stop_token ct) override
    {
        const auto groups = m_socket.Groups;
        if (!groups)
            throw Corvanti::InvalidOperationException(QStringLiteral("no group handler"));
        auto refreshing = groups->RefreshAsync(std::move(conversationId), force, std::move(ct));
        co_await std::move(refreshing);
    }
    QCoro::Task<void> SendGroupWithSenderKeyAsync(ClientState::ProtocolPtr, QString, QStringList, QByteArray,
                                                  QByteArray, qint64, std::stop_token) override
    {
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

const QString LocalSignInCleared =
    QStringLiteral("已清除本机登录。请用手机 Rovozi 重新扫描二维码（关联时手机会下发同步密钥）。");
constexpr qsizetype MaxDeviceNameLength = 50;

QCoro::Task<bool> falseOnFailure(QCoro::Task<bool> probing)
{
    bool healthy = false;
    try {
        healthy = co_await std::move(probing);
    } catch (...) {
        healthy = false;
    }
    co_return healthy;
}

// A blank id or text counts as none.
std::optional<QString> OrNone(const QString &text)
{
    return text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QCoro::Task<QString> NullWhenNone(QCoro::Task<std::optional<QString>> reading)
{
    auto task = std::move(reading);
    const std::optional<QString> value = co_await std::move(task);
    co_return value.value_or(QString());
}

QCoro::Task<Core::Models::DirectoryLookup>
EmptyWhenNone(QCoro::Task<std::optional<Core::Models::DirectoryLookup>> looking)
{
    auto task = std::move(looking);
    const std::optional<Core::Models::DirectoryLookup> found = co_await std::move(task);
    co_return found.value_or(Core::Models::DirectoryLookup{});
}
} // namespace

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
    _delay = parts.Delay;
    startThread();
    _preKeys = std::make_unique<Handlers::PreKeyManager>(_options, _messages, _rest, _state);
    _messageSocket =
        std::make_unique<Handlers::MessageSocketHandler>(_options, _messages, _credentials, _state, *_preKeys, _rest,
                                                         std::move(parts.Connections), std::move(parts.Delay), _tasks);
    _envelopes = std::make_unique<Handlers::EnvelopeHandler>(_options, _messages, _rest, _state, *_preKeys,
                                                             *_messageSocket, _tasks);
    const auto storage = std::make_shared<Handlers::StorageSyncHandler>(_rest, _messages, _state, _tasks);
    _messageSocket->StorageSync = storage;
    _messageSocket->StoragePush = storage;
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
            const ClientState::AccountPtr account = _state.Account();
            return account ? account->Aci : QString();
        },
        [this](std::stop_token ct) { return _preKeys->RefreshSenderCertificateAsync(std::move(ct)); },
        Sending::EncryptedContentSender::Parts{_delay, {}});
    // Contacts' profiles, new group members' included, are refreshed by the receiving side's own handler.
    const auto contactProfiles = std::make_shared<Handlers::ProfileSyncHandler>(_rest, _messages, _state);
    _messageSocket->Profiles = contactProfiles;
    // The receiving side refreshes groups through it; it needs a data directory for its log and avatars.
    if (_rest && !_options->DataDirectory.trimmed().isEmpty())
        _messageSocket->Groups = std::make_shared<Groups::GroupV2SyncHandler>(
            _rest, _messages, _state, Groups::ContactProfileRefreshOf(contactProfiles));
    const auto encrypted = Sending::EncryptedSendOf(*_sender);
    _conversationOps = std::make_shared<Conversations::ConversationOperations>(_messages, _state, encrypted);
    auto groups = parts.GroupSending ? parts.GroupSending : std::make_shared<ReceiverGroupRefresh>(*_messageSocket);
    // Groups go the sender-key way once the group handler is there.
    if (!parts.GroupSending && _messageSocket->Groups)
        groups = std::make_shared<Groups::GroupSenderKeySender>(_options, _messages, _state, *_sender, _rest,
                                                                _messageSocket->Groups);
    _dataSender = std::make_unique<Sending::DataMessageSender>(_options, _messages, _state, encrypted,
                                                               std::move(groups), _conversationOps);
    // Group changes, creation and joins, announced through the send pipeline.
    if (const auto sync = std::dynamic_pointer_cast<Groups::GroupV2SyncHandler>(_messageSocket->Groups)) {
        auto manage = std::make_shared<Groups::GroupV2ManageHandler>(_rest, _messages, _state, sync);
        auto create = std::make_shared<Groups::GroupV2CreateHandler>(_rest, _messages, _state, sync);
        _messageSocket->GroupManage = manage;
        _messageSocket->GroupChanges = manage;
        _messageSocket->GroupCreate = create;
        _groupCommands =
            std::make_shared<Groups::GroupCommands>(_messages, _state, manage, create, _messageSocket->Groups,
                                                    Groups::GroupContentSendOf(*_dataSender), encrypted);
    }
    _messageCommands = std::make_unique<Messages::MessageCommands>(_options, _messages, _rest, _state, *_dataSender);
    _contactCommands = std::make_unique<Contacts::ContactCommands>(
        _options, _messages, _rest, _state, _conversationOps, [this](QString conversationId, std::stop_token ct) {
            return _messageCommands->LoadMentionablesAsync(std::move(conversationId), std::move(ct));
        });
    _envelopes->SendEncryptedContent = [this](QString destination, QByteArray content, bool urgent, bool online,
                                              std::stop_token ct) {
        return _dataSender->SendHandlerContentAsync(std::move(destination), std::move(content), urgent, online,
                                                    std::move(ct));
    };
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
        std::optional<QByteArray> key;
        std::shared_ptr<rovoziservice::AccountRecord> record;
        try {
            auto reading = storage->TryReadAccountRecordAsync(masterKey, ct);
            record = co_await std::move(reading);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (const std::exception &e) {
            storage->Log(QStringLiteral("read profileKey fail: ") + Corvanti::describeException(e));
        }
        if (record && !record->profilekey().empty())
            key = QByteArray(record->profilekey().data(), qsizetype(record->profilekey().size()));
        co_return key;
    };
    _provisioning->ImportHistory = [this](AccountCredentials account, std::stop_token ct) -> QCoro::Task<void> {
        Handlers::LinkAndSyncHandler history(_rest, _messages, _credentials, _state);
        auto importing = history.TryImportAfterLinkAsync(account, ct);
        co_await std::move(importing);
    };
    buildAccountAndFileOperations(encrypted);
}

QCoro::Task<Core::Models::ProvisioningQr> RovoziClientOrchestrator::StartProvisioningAsync(QString deviceName,
                                                                                           std::stop_token ct)
{
    return onInstance(ct, [this, ct, deviceName](std::stop_token command) {
        return _provisioning->StartAsync(deviceName, ct, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::CancelProvisioningAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token) -> QCoro::Task<void> {
        _provisioning->Cancel();
        co_return;
    });
}

void RovoziClientOrchestrator::buildAccountAndFileOperations(std::shared_ptr<Sending::IEncryptedSend> encrypted)
{
    _viewOnce = std::make_shared<Files::ViewOnceFolder>(_options->DataDirectory);
    _accountPushes = std::make_unique<Account::AccountPushes>(
        [this](std::stop_token ct) { return NotifyStorageManifestAsync(std::move(ct)); },
        [this] { return _messageSocket->StoragePush; });
    auto giphy = std::make_shared<Net::Gif::GiphyClient>(_options);
    _files = std::make_unique<Files::FileMessageOperations>(
        _options, _messages, _state, *_dataSender,
        [this](QByteArray ciphertext, std::stop_token ct) {
            return _rest->UploadAttachmentAsync(std::move(ciphertext), std::move(ct));
        },
        [giphy](QString query, int limit, std::stop_token ct) {
            return giphy->SearchAsync(std::move(query), limit, std::move(ct));
        },
        [this](std::stop_token ct) {
            return _accountPushes->PushAccountPrefSafeAsync(
                [this](Handlers::IStorageSettingsPush &, std::stop_token token) {
                    return _messageSocket->PushStickerPositionsAsync(std::move(token));
                },
                std::move(ct));
        });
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
    _settings = std::make_unique<Account::AccountSettings>(_options, _state, _credentials, *_accountPushes,
                                                           [this] { UiPrefsFile::Write(UiPrefsPath(), _state); });
    _ownProfiles = std::make_unique<Handlers::ProfileSyncHandler>(_rest, _messages, _state);
    _ownProfile = std::make_unique<Account::OwnProfileOperations>(
        _options, _state, _credentials, *_ownProfiles, *_accountPushes,
        [this](std::stop_token ct) -> QCoro::Task<std::optional<Handlers::AccountStoragePrefs>> {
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
    Stories::StoryPublishing::Steps storySteps;
    storySteps.Upload = [this](QByteArray ciphertext, std::stop_token ct) {
        return _rest->UploadAttachmentAsync(std::move(ciphertext), std::move(ct));
    };
    storySteps.FetchPreview = [this](QString text, std::stop_token ct) {
        return _messageCommands->TryFetchOutgoingPreviewAsync(std::move(text), std::move(ct));
    };
    storySteps.ApplyPreview = [this](rovoziservice::TextAttachment &attachment,
                                     std::optional<Core::Models::LinkPreview> preview, std::stop_token ct) {
        return Sending::LinkPreviewFetcher::ApplyToTextAttachmentAsync(attachment, std::move(preview), *_rest,
                                                                       std::move(ct));
    };
    storySteps.Groups = [this] { return _messageSocket->Groups; };
    _storyPublishing = std::make_unique<Stories::StoryPublishing>(
        _options, _messages, _state, Stories::StoryDeliveryOf(*_sender), std::move(storySteps));
    _onboardingStories = std::make_unique<Stories::OnboardingStories>(_options, _rest, _messages, _state, _credentials,
                                                                      [this] { return _messageSocket->StoragePush; });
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

RovoziClientOrchestrator::~RovoziClientOrchestrator()
{
    if (_disposed.load() == 0) {
        try {
            Dispose();
        } catch (const std::exception &e) {
            Corvanti::Log::warning(QStringLiteral("client disposal: ") + Corvanti::describeException(e));
        }
    }
    _tasks.Stop();
    joinThread();
}

void RovoziClientOrchestrator::startThread()
{
    _thread = std::make_unique<QThread>();
    _thread->setObjectName(QStringLiteral("rovozi instance"));
    _context = new QObject();
    _context->moveToThread(_thread.get());
    QObject::connect(_thread.get(), &QThread::finished, _context.data(), &QObject::deleteLater);
    _thread->start();
    // Its requests are sent and read where the commands run.
    _rest->MoveToThread(_thread.get());
}

void RovoziClientOrchestrator::joinThread()
{
    if (!_thread || QThread::currentThread() == _thread.get() || _thread->isFinished())
        return;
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

bool RovoziClientOrchestrator::EnsureMasterKeyDerived(AccountCredentials &account)
{
    if (account.MasterKey && account.MasterKey->size() == 32)
        return false;
    if (!Crypto::AccountEntropyPool::IsValid(account.AccountEntropyPool))
        return false;
    const QByteArray key = Crypto::AccountEntropyPool::DeriveMasterKey(*account.AccountEntropyPool);
    if (key.size() != 32)
        return false;
    account.MasterKey = key;
    return true;
}

QCoro::Task<void> RovoziClientOrchestrator::ConnectAsync(std::stop_token ct)
{
    return onInstance(ct, [this, ct](std::stop_token command) { return connectAsync(command, ct); });
}

QCoro::Task<void> RovoziClientOrchestrator::connectAsync(std::stop_token ct, std::stop_token background)
{
    if (!_options->DataDirectory.isEmpty())
        QDir().mkpath(_options->DataDirectory);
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
    auto accountPtr = std::make_shared<const AccountCredentials>(account);
    const ClientState::ProtocolPtr protocol = LibRovozi::Protocol::GuardedProtocolService::Wrap(_protocols(_messages, accountPtr));
    _state.SetAccountAndProtocol(accountPtr, protocol);
    // Reactions by this account are the user's own.
    _messages->SetSelfAci(account.Aci);
    if (protocol->UsesNativeFfi()) {
        // The native library cannot read what the fallback stored as JSON.
        auto purging = _messages->PurgeManagedJsonSessionsAsync(ct);
        co_await std::move(purging);
    }
    auto stop = std::make_shared<LinkedStop>(background, _tasks.Token());
    _networkStop = stop;
    _tasks.Start(SweepExpiredMessagesLoopAsync(stop), QStringLiteral("expiry sweep"));
    if (EnsureMasterKeyDerived(account)) {
        auto saving = _credentials->SaveAsync(account, ct);
        co_await std::move(saving);
        accountPtr = std::make_shared<const AccountCredentials>(account);
        _state.SetAccount(accountPtr);
    }
    _tasks.Start(InitializeRegisteredNetworkAsync(accountPtr, stop), QStringLiteral("network start"));
    _tasks.Start(_onboardingStories->TrySyncOnboardingStoriesAsync(stop->Token()),
                 QStringLiteral("onboarding stories"));
}

QCoro::Task<void> RovoziClientOrchestrator::InitializeRegisteredNetworkAsync(ClientState::AccountPtr account,
                                                                             std::shared_ptr<LinkedStop> stop)
{
    const std::stop_token ct = stop->Token();
    try {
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
    Sending::ExpirySweep sweep(Sending::ExpirySweep::StoreOf(_messages), _state, _delay, SweepInterval);
    auto running = sweep.RunAsync(ct);
    co_await std::move(running);
}

QCoro::Task<void> RovoziClientOrchestrator::PushDeviceNameAsync(ClientState::AccountPtr account, std::stop_token ct)
{
    if (account->AciIdentityPublicKey.isEmpty())
        co_return;
    const QString raw = account->DeviceName.trimmed().isEmpty() ? _options->DeviceName : account->DeviceName;
    QString name = Crypto::LinkDeviceUrl::NormalizeDeviceName(raw);
    if (name.size() > MaxDeviceNameLength)
        name.truncate(MaxDeviceNameLength);
    const QString encrypted = Crypto::DeviceNameCipher::EncryptToBase64(name, account->AciIdentityPublicKey);
    auto updating = _rest->UpdateDeviceNameAsync(encrypted, ct);
    co_await std::move(updating);
    if (account->DeviceName == name)
        co_return;
    // A changed copy of the current account, if it is still this one.
    const ClientState::AccountPtr current = _state.Account();
    if (!current || current->Aci != account->Aci)
        co_return;
    AccountCredentials changed = *current;
    changed.DeviceName = name;
    auto saving = _credentials->SaveAsync(changed, ct);
    co_await std::move(saving);
    _state.SetAccount(std::make_shared<const AccountCredentials>(std::move(changed)));
}

QCoro::Task<void> RovoziClientOrchestrator::ReconnectMessagingAsync(std::stop_token ct)
{
    return onInstance(ct, [this, ct](std::stop_token) {
        if (!_state.Account())
            return []() -> QCoro::Task<void> { co_return; }();
        // The new run keeps the caller's token; disposal stops it through the task group.
        return _messageSocket->StartAsync(ct);
    });
}

QCoro::Task<bool> RovoziClientOrchestrator::HealthAsync(std::stop_token ct)
{
    // Also after disposal: a probe says false instead of raising.
    return falseOnFailure(onInstance(ct, [this](std::stop_token command) { return healthAsync(command); }));
}

QCoro::Task<bool> RovoziClientOrchestrator::healthAsync(std::stop_token ct)
{
    bool healthy = false;
    try {
        auto probing = _rest->HealthAsync(ct);
        healthy = co_await std::move(probing);
    } catch (...) {
        healthy = false;
    }
    co_return healthy;
}

QCoro::Task<Core::Models::AccountStatus> RovoziClientOrchestrator::GetAccountStatusAsync(std::stop_token)
{
    std::optional<AccountCredentials> account;
    if (const ClientState::AccountPtr current = _state.Account())
        account = *current;
    co_return Storage::CredentialStore::ToAccountStatus(account);
}

QCoro::Task<void> RovoziClientOrchestrator::UnlinkLocalDeviceAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return unlinkAsync(command); });
}

QCoro::Task<Core::Models::RegistrationSessionStatus>
RovoziClientOrchestrator::StartPhoneRegistrationAsync(QString e164Number, QString captchaToken, QString transport,
                                                      std::stop_token ct)
{
    return onInstance(ct, [this, e164Number, captchaToken, transport](std::stop_token command) {
        return _registration->StartAsync(e164Number, captchaToken, transport, command);
    });
}

QCoro::Task<Core::Models::RegistrationSessionStatus>
RovoziClientOrchestrator::SubmitRegistrationCaptchaAsync(QString captchaToken, std::stop_token ct)
{
    return onInstance(ct, [this, captchaToken](std::stop_token command) {
        return _registration->SubmitCaptchaAsync(captchaToken, command);
    });
}

QCoro::Task<Core::Models::RegistrationSessionStatus>
RovoziClientOrchestrator::RequestRegistrationCodeAsync(QString transport, std::stop_token ct)
{
    return onInstance(
        ct, [this, transport](std::stop_token command) { return _registration->RequestCodeAsync(transport, command); });
}

QCoro::Task<Core::Models::AccountStatus>
RovoziClientOrchestrator::CompletePhoneRegistrationAsync(QString verificationCode, QString deviceName,
                                                         std::stop_token ct)
{
    return onInstance(ct, [this, verificationCode, deviceName](std::stop_token command) {
        return _registration->CompleteAsync(verificationCode, deviceName, command);
    });
}

QCoro::Task<Core::Models::AccountStatus>
RovoziClientOrchestrator::UnlockRegistrationLockAsync(QString pin, QString deviceName, std::stop_token ct)
{
    return onInstance(ct, [this, pin, deviceName](std::stop_token command) {
        return _registration->UnlockWithPinAsync(pin, deviceName, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::CancelRegistrationAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token) -> QCoro::Task<void> {
        _registration->Cancel();
        co_return;
    });
}

Groups::GroupCommands &RovoziClientOrchestrator::groupCommands()
{
    if (!_groupCommands)
        throw Corvanti::InvalidOperationException(QStringLiteral("Group commands are not available"));
    return *_groupCommands;
}

QCoro::Task<Core::Models::GroupDetails> RovoziClientOrchestrator::GetGroupDetailsAsync(QString conversationId,
                                                                                       std::stop_token ct)
{
    return onInstance(ct, [this, conversationId](std::stop_token command) {
        return groupCommands().GetGroupDetailsAsync(conversationId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::UpdateGroupTitleAsync(QString conversationId, QString title,
                                                                  std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, title](std::stop_token command) {
        return groupCommands().UpdateGroupTitleAsync(conversationId, title, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::UpdateGroupDescriptionAsync(QString conversationId, QString description,
                                                                        std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, description](std::stop_token command) {
        return groupCommands().UpdateGroupDescriptionAsync(conversationId, description, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetGroupAccessAsync(QString conversationId, bool attributesAdminsOnly,
                                                                bool addMembersAdminsOnly, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, attributesAdminsOnly, addMembersAdminsOnly](std::stop_token command) {
        return groupCommands().SetGroupAccessAsync(conversationId, attributesAdminsOnly, addMembersAdminsOnly, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::AddGroupMembersAsync(QString conversationId, QStringList memberServiceIds,
                                                                 std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, memberServiceIds](std::stop_token command) {
        return groupCommands().AddGroupMembersAsync(conversationId, memberServiceIds, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::RemoveGroupMemberAsync(QString conversationId, QString memberServiceId,
                                                                   std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, memberServiceId](std::stop_token command) {
        return groupCommands().RemoveGroupMemberAsync(conversationId, memberServiceId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetGroupMemberAdminAsync(QString conversationId, QString memberServiceId,
                                                                     bool isAdmin, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, memberServiceId, isAdmin](std::stop_token command) {
        return groupCommands().SetGroupMemberAdminAsync(conversationId, memberServiceId, isAdmin, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetGroupInviteLinkAsync(QString conversationId, bool enabled,
                                                                    bool requireAdminApproval, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, enabled, requireAdminApproval](std::stop_token command) {
        return groupCommands().SetGroupInviteLinkAsync(conversationId, enabled, requireAdminApproval, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::ResetGroupInviteLinkAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId](std::stop_token command) {
        return groupCommands().ResetGroupInviteLinkAsync(conversationId, command);
    });
}

QCoro::Task<Core::Models::GroupJoinPreview> RovoziClientOrchestrator::PreviewGroupInviteLinkAsync(QString url,
                                                                                                  std::stop_token ct)
{
    return onInstance(
        ct, [this, url](std::stop_token command) { return groupCommands().PreviewGroupInviteLinkAsync(url, command); });
}

QCoro::Task<Core::Models::Conversation> RovoziClientOrchestrator::JoinGroupInviteLinkAsync(QString url,
                                                                                           std::stop_token ct)
{
    return onInstance(
        ct, [this, url](std::stop_token command) { return groupCommands().JoinGroupInviteLinkAsync(url, command); });
}

QCoro::Task<void> RovoziClientOrchestrator::TerminateGroupAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId](std::stop_token command) {
        return groupCommands().TerminateGroupAsync(conversationId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetGroupMemberLabelAsync(QString conversationId, QString label,
                                                                     std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, label](std::stop_token command) {
        return groupCommands().SetGroupMemberLabelAsync(conversationId, label, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::startRegisteredSocketAsync()
{
    // The socket outlives the registration command: it stops with the account or the instance.
    auto stop = std::make_shared<LinkedStop>(std::stop_token{}, _tasks.Token());
    if (_networkStop)
        _networkStop->Stop();
    _networkStop = stop;
    _tasks.Start(SweepExpiredMessagesLoopAsync(stop), QStringLiteral("expiry sweep"));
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
    co_return;
}

QCoro::Task<void> RovoziClientOrchestrator::unlinkAsync(std::stop_token ct)
{
    // Work of the account being forgotten stops with it.
    if (const auto stop = std::exchange(_networkStop, nullptr))
        stop->Stop();
    try {
        auto disposing = _messageSocket->DisposeAsync();
        co_await std::move(disposing);
    } catch (...) {
    }
    auto clearing = _rest->ClearAuth();
    co_await std::move(clearing);
    _state.ClearAccountAndProtocol();
    _messages->SetSelfAci(std::nullopt);
    auto forgetting = _credentials->ClearAsync(ct);
    co_await std::move(forgetting);
    auto status = _state.EmitAsync(SidecarEvent::AccountStatusChanged{Core::Models::AccountStatus{}}, ct);
    co_await std::move(status);
    auto notice = _state.EmitAsync(SidecarEvent::Error{QString(Code::Notification), LocalSignInCleared}, ct);
    co_await std::move(notice);
}

QCoro::AsyncGenerator<SidecarEvent> RovoziClientOrchestrator::SubscribeEventsAsync(std::stop_token ct)
{
    auto &events = _state.Events();
    while (true) {
        auto reading = events.readAsync(ct);
        std::optional<SidecarEvent> next = co_await std::move(reading);
        if (!next)
            co_return;
        SidecarEvent event = std::move(*next);
        co_yield event;
    }
}

QCoro::Task<void> RovoziClientOrchestrator::DisposeAsync()
{
    return disposeAsync();
}

QCoro::Task<void> RovoziClientOrchestrator::disposeAsync()
{
    if (_disposed.exchange(1) != 0)
        co_return;
    std::exception_ptr failure;
    try {
        auto disposing = Corvanti::runOnThread(_context.data(), [this] { return disposeOnInstanceAsync(); });
        co_await std::move(disposing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing is left to run there.
    joinThread();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> RovoziClientOrchestrator::disposeOnInstanceAsync()
{
    // Nothing started by the instance may run on once the stores below are closed.
    auto stopping = _tasks.StopAndWaitAsync();
    co_await std::move(stopping);
    _registration->Cancel();
    _viewOnce->Empty();
    // Each part is closed even when one before it fails, and the event stream always ends; the
    // first failure is raised afterwards.
    std::exception_ptr failure;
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
    _state.Events().close();
    if (failure)
        std::rethrow_exception(failure);
}

void RovoziClientOrchestrator::Dispose()
{
    QCoro::waitFor(DisposeAsync());
}

QCoro::Task<QList<Core::Models::Conversation>> RovoziClientOrchestrator::ListConversationsAsync(qint32 limit,
                                                                                                std::stop_token ct)
{
    return onInstance(ct,
                      [this, limit](std::stop_token c) { return _conversationOps->ListConversationsAsync(limit, c); });
}

QCoro::Task<Core::Models::Conversation> RovoziClientOrchestrator::EnsureNoteToSelfAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token c) { return _conversationOps->EnsureNoteToSelfAsync(c); });
}

QCoro::Task<Core::Models::Conversation>
RovoziClientOrchestrator::CreateGroupConversationAsync(QString title, QStringList memberServiceIds, std::stop_token ct)
{
    return onInstance(ct, [this, title, memberServiceIds](std::stop_token command) {
        return groupCommands().CreateGroupConversationAsync(title, memberServiceIds, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteConversationAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return _conversationOps->DeleteConversationAsync(conversationId, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::ClearConversationMessagesAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return _conversationOps->ClearConversationMessagesAsync(conversationId, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationPinnedAsync(QString conversationId, bool pinned,
                                                                       std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), pinned](std::stop_token c) {
        return _conversationOps->SetConversationPinnedAsync(conversationId, pinned, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationUnreadAsync(QString conversationId, qint32 unreadCount,
                                                                       std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), unreadCount](std::stop_token c) {
        return _conversationOps->SetConversationUnreadAsync(conversationId, unreadCount, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread,
                                                                             std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), markedUnread](std::stop_token c) {
        return _conversationOps->SetConversationMarkedUnreadAsync(conversationId, markedUnread, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled,
                                                                                   std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), enabled](std::stop_token c) {
        return _conversationOps->SetConversationDontNotifyMentionsAsync(conversationId, enabled, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationHiddenAsync(QString conversationId, bool hidden,
                                                                       std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), hidden](std::stop_token c) {
        return _conversationOps->SetConversationHiddenAsync(conversationId, hidden, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationHideStoryAsync(QString conversationId, bool hideStory,
                                                                          std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), hideStory](std::stop_token c) {
        return _conversationOps->SetConversationHideStoryAsync(conversationId, hideStory, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationArchivedAsync(QString conversationId, bool archived,
                                                                         std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), archived](std::stop_token c) {
        return _conversationOps->SetConversationArchivedAsync(conversationId, archived, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs,
                                                                           std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), mutedUntilMs](std::stop_token c) {
        return _conversationOps->SetConversationMutedUntilAsync(conversationId, mutedUntilMs, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationBlockedAsync(QString conversationId, bool blocked,
                                                                        std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), blocked](std::stop_token c) {
        return _conversationOps->SetConversationBlockedAsync(conversationId, blocked, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetConversationMessageRequestAsync(QString conversationId, bool pending,
                                                                               std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), pending](std::stop_token c) {
        return _conversationOps->SetConversationMessageRequestAsync(conversationId, pending, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SaveDraftAsync(QString conversationId, QString draft, std::stop_token ct,
                                                           Core::Abstractions::TextStyles textStyles)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), draft = std::move(draft),
                           textStyles = std::move(textStyles)](std::stop_token c) {
        return _messages->SetConversationDraftAsync(
            conversationId, draft.isNull() ? std::nullopt : std::optional<QString>(draft), c, textStyles);
    });
}

QCoro::Task<QList<Core::Models::ContactInfo>>
RovoziClientOrchestrator::ListConversationMembersAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return _contactCommands->ListConversationMembersAsync(conversationId, c);
    });
}

QCoro::Task<QList<Core::Models::AttachmentInfo>>
RovoziClientOrchestrator::ListConversationMediaAsync(QString conversationId, qint32 limit, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), limit](std::stop_token c) {
        return _messages->ListConversationMediaAsync(conversationId, limit, c);
    });
}

QCoro::Task<QList<Core::Models::ChatMessage>>
RovoziClientOrchestrator::GetMessagesAsync(QString conversationId, qint32 limit, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), limit](std::stop_token c) {
        return _messages->GetMessagesAsync(conversationId, limit, c);
    });
}

QCoro::Task<Core::Models::ChatMessage>
RovoziClientOrchestrator::SendTextMessageAsync(QString conversationId, QString recipientServiceId, QString body,
                                               std::stop_token ct, std::optional<QString> quoteMessageId,
                                               Core::Abstractions::TextStyles textStyles)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId),
                           recipientServiceId = std::move(recipientServiceId), body = std::move(body),
                           quoteMessageId = std::move(quoteMessageId),
                           textStyles = std::move(textStyles)](std::stop_token c) {
        return _messageCommands->SendTextMessageAsync(OrNone(conversationId), OrNone(recipientServiceId), body, c,
                                                      quoteMessageId, textStyles);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendReactionAsync(QString conversationId, QString messageId, QString emoji,
                                                              std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), messageId = std::move(messageId),
                           emoji = std::move(emoji)](std::stop_token c) {
        return _messageCommands->SendReactionAsync(conversationId, messageId, emoji, c);
    });
}

QCoro::Task<Core::Models::ChatMessage>
RovoziClientOrchestrator::EditMessageAsync(QString conversationId, QString messageId, QString body, std::stop_token ct,
                                           Core::Abstractions::TextStyles textStyles)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), messageId = std::move(messageId),
                           body = std::move(body), textStyles = std::move(textStyles)](std::stop_token c) {
        return _messageCommands->EditMessageAsync(conversationId, messageId, body, c, textStyles);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteMessageAsync(QString conversationId, QString messageId,
                                                               std::stop_token ct)
{
    return onInstance(
        ct, [this, conversationId = std::move(conversationId), messageId = std::move(messageId)](std::stop_token c) {
            return _messageCommands->DeleteMessageAsync(conversationId, messageId, c);
        });
}

QCoro::Task<Core::Models::ChatMessage>
RovoziClientOrchestrator::SendPollCreateAsync(QString conversationId, QString recipientServiceId, QString question,
                                              QStringList options, bool allowMultiple, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId),
                           recipientServiceId = std::move(recipientServiceId), question = std::move(question),
                           options = std::move(options), allowMultiple](std::stop_token c) {
        return _messageCommands->SendPollCreateAsync(OrNone(conversationId), OrNone(recipientServiceId), question,
                                                     options, allowMultiple, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendPollVoteAsync(QString conversationId, QString messageId,
                                                              QList<qint32> optionIndexes, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), messageId = std::move(messageId),
                           optionIndexes = std::move(optionIndexes)](std::stop_token c) {
        return _messageCommands->SendPollVoteAsync(conversationId, messageId, optionIndexes, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendPollTerminateAsync(QString conversationId, QString messageId,
                                                                   std::stop_token ct)
{
    return onInstance(
        ct, [this, conversationId = std::move(conversationId), messageId = std::move(messageId)](std::stop_token c) {
            return _messageCommands->SendPollTerminateAsync(conversationId, messageId, c);
        });
}

QCoro::Task<Core::Models::ChatMessage> RovoziClientOrchestrator::SendContactMessageAsync(QString conversationId,
                                                                                         QString recipientServiceId,
                                                                                         QString contactServiceId,
                                                                                         std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId),
                           recipientServiceId = std::move(recipientServiceId),
                           contactServiceId = std::move(contactServiceId)](std::stop_token c) {
        return _messageCommands->SendContactMessageAsync(OrNone(conversationId), OrNone(recipientServiceId),
                                                         contactServiceId, c);
    });
}

QCoro::Task<QList<Core::Models::ContactInfo>> RovoziClientOrchestrator::ListContactsAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token c) { return _contactCommands->ListContactsAsync(c); });
}

QCoro::Task<void> RovoziClientOrchestrator::UpsertContactAsync(Core::Models::ContactInfo contact, std::stop_token ct)
{
    return onInstance(ct, [this, contact = std::move(contact)](std::stop_token c) {
        return _contactCommands->UpsertContactAsync(contact, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetContactNicknameAsync(QString conversationId, QString nickname,
                                                                    std::stop_token ct)
{
    return onInstance(
        ct, [this, conversationId = std::move(conversationId), nickname = std::move(nickname)](std::stop_token c) {
            return _contactCommands->SetContactNicknameAsync(conversationId, OrNone(nickname), c);
        });
}

QCoro::Task<void> RovoziClientOrchestrator::SetContactNoteAsync(QString conversationId, QString note,
                                                                std::stop_token ct)
{
    return onInstance(ct,
                      [this, conversationId = std::move(conversationId), note = std::move(note)](std::stop_token c) {
                          return _contactCommands->SetContactNoteAsync(conversationId, OrNone(note), c);
                      });
}

QCoro::Task<QString> RovoziClientOrchestrator::GetContactNicknameAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return NullWhenNone(_contactCommands->GetContactNicknameAsync(conversationId, c));
    });
}

QCoro::Task<QString> RovoziClientOrchestrator::GetContactNoteAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return NullWhenNone(_contactCommands->GetContactNoteAsync(conversationId, c));
    });
}

QCoro::Task<QString> RovoziClientOrchestrator::GetContactAboutAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return NullWhenNone(_contactCommands->GetContactAboutAsync(conversationId, c));
    });
}

QCoro::Task<QString> RovoziClientOrchestrator::GetContactUsernameAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return NullWhenNone(_contactCommands->GetContactUsernameAsync(conversationId, c));
    });
}

QCoro::Task<Core::Models::DirectoryLookup> RovoziClientOrchestrator::LookupUsernameAsync(QString username,
                                                                                         std::stop_token ct)
{
    return onInstance(ct, [this, username = std::move(username)](std::stop_token c) {
        return EmptyWhenNone(_contactCommands->LookupUsernameAsync(username, c));
    });
}

QCoro::Task<Core::Models::DirectoryLookup> RovoziClientOrchestrator::LookupPhoneAsync(QString e164, std::stop_token ct)
{
    return onInstance(ct, [this, e164 = std::move(e164)](std::stop_token c) {
        return EmptyWhenNone(_contactCommands->LookupPhoneAsync(e164, c));
    });
}

QCoro::Task<Core::Models::SafetyNumber> RovoziClientOrchestrator::GetSafetyNumberAsync(QString conversationId,
                                                                                       std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return _contactCommands->GetSafetyNumberAsync(conversationId, c);
    });
}

QCoro::Task<Core::Models::IdentityTrust> RovoziClientOrchestrator::GetIdentityTrustAsync(QString conversationId,
                                                                                         std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return _contactCommands->GetIdentityTrustAsync(conversationId, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::MarkIdentityVerifiedAsync(QString conversationId, bool verified,
                                                                      std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), verified](std::stop_token c) {
        return _contactCommands->MarkIdentityVerifiedAsync(conversationId, verified, c);
    });
}

QCoro::Task<Core::Models::ChatMessage>
RovoziClientOrchestrator::SendFileMessageAsync(QString conversationId, QString recipientServiceId, QString filePath,
                                               std::optional<QString> caption, bool viewOnce, bool voiceNote, bool gif,
                                               std::stop_token ct, Core::Abstractions::TextStyles textStyles)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        return _files->SendFileMessageAsync(conversationId, recipientServiceId, filePath, caption, viewOnce, voiceNote,
                                            gif, command, textStyles);
    });
}

QCoro::Task<Core::Models::AttachmentInfo>
RovoziClientOrchestrator::StageAttachmentAsync(QString messageId, QString filePath, std::stop_token ct)
{
    return onInstance(
        ct, [this, messageId, filePath](std::stop_token command) -> QCoro::Task<Core::Models::AttachmentInfo> {
            auto staging = _files->StageAttachmentAsync(messageId, filePath, command);
            const std::optional<Core::Models::AttachmentInfo> staged = co_await std::move(staging);
            Core::Models::AttachmentInfo info = staged.value_or(Core::Models::AttachmentInfo{});
            co_return info;
        });
}

QCoro::Task<Core::Models::ChatMessage>
RovoziClientOrchestrator::SendStickerMessageAsync(QString conversationId, QString recipientServiceId, QString packId,
                                                  qint32 stickerId, std::stop_token ct)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        return _files->SendStickerMessageAsync(conversationId, recipientServiceId, packId, stickerId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::MoveStickerPackAsync(QString packId, qint32 delta, std::stop_token ct)
{
    return onInstance(ct, [this, packId, delta](std::stop_token command) {
        return _files->MoveStickerPackAsync(packId, delta, command);
    });
}

QCoro::Task<QList<Core::Models::GifSearchHit>> RovoziClientOrchestrator::SearchGifsAsync(QString query,
                                                                                         std::stop_token ct)
{
    return onInstance(ct, [this, query](std::stop_token command) { return _files->SearchGifsAsync(query, command); });
}

QCoro::Task<void> RovoziClientOrchestrator::RememberRecentGifAsync(Core::Models::GifSearchHit hit, std::stop_token ct)
{
    return onInstance(ct,
                      [this, hit](std::stop_token command) { return _files->RememberRecentGifAsync(hit, command); });
}

QCoro::Task<QString> RovoziClientOrchestrator::OpenViewOnceAsync(QString messageId, std::stop_token ct)
{
    return onInstance(ct, [this, messageId](std::stop_token command) -> QCoro::Task<QString> {
        auto opening = _notices->OpenViewOnceAsync(messageId, command);
        const std::optional<QString> path = co_await std::move(opening);
        QString out = path.value_or(QString());
        co_return out;
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendReadReceiptAsync(QString conversationId, QString messageId,
                                                                 std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, messageId](std::stop_token command) {
        return _notices->SendReadReceiptAsync(conversationId, messageId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendTypingAsync(QString conversationId, bool isTyping, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, isTyping](std::stop_token command) {
        return _notices->SendTypingAsync(conversationId, isTyping, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds,
                                                                std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, expireTimerSeconds](std::stop_token command) {
        return _notices->SetExpireTimerAsync(conversationId, expireTimerSeconds, command);
    });
}

QCoro::Task<QList<Core::Models::ChatMessage>>
RovoziClientOrchestrator::SearchMessagesAsync(QString conversationId, QString query, qint32 limit, std::stop_token ct)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        return _notices->SearchMessagesAsync(conversationId, query, limit, command);
    });
}

QCoro::Task<QList<Core::Models::ChatMessage>>
RovoziClientOrchestrator::SearchAllMessagesAsync(QString query, qint32 limit, std::stop_token ct)
{
    return onInstance(ct, [this, query, limit](std::stop_token command) {
        return _notices->SearchAllMessagesAsync(query, limit, command);
    });
}

QCoro::Task<Core::Models::ClientSettings> RovoziClientOrchestrator::GetSettingsAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _settings->GetSettingsAsync(command); });
}

QCoro::Task<void> RovoziClientOrchestrator::UpdateSettingsAsync(Core::Models::ClientSettings settings,
                                                                std::stop_token ct)
{
    return onInstance(
        ct, [this, settings](std::stop_token command) { return _settings->UpdateSettingsAsync(settings, command); });
}

QCoro::Task<Core::Models::OwnProfile> RovoziClientOrchestrator::GetOwnProfileAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _ownProfile->GetOwnProfileAsync(command); });
}

QCoro::Task<Core::Models::OwnProfile>
RovoziClientOrchestrator::UpdateOwnProfileAsync(QString name, QString about, std::optional<QString> avatarFilePath,
                                                bool removeAvatar, std::optional<bool> sharePhoneNumber,
                                                std::optional<bool> discoverableByPhoneNumber,
                                                std::optional<QString> aboutEmoji, std::stop_token ct)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        return _ownProfile->UpdateOwnProfileAsync(name, about, avatarFilePath, removeAvatar, sharePhoneNumber,
                                                  discoverableByPhoneNumber, aboutEmoji, command);
    });
}

QCoro::Task<QString> RovoziClientOrchestrator::SetOwnUsernameAsync(QString nicknameOrUsername, std::stop_token ct)
{
    return onInstance(ct, [this, nicknameOrUsername](std::stop_token command) {
        return _usernames->SetOwnUsernameAsync(nicknameOrUsername, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteOwnUsernameAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _usernames->DeleteOwnUsernameAsync(command); });
}

QCoro::Task<QString> RovoziClientOrchestrator::GetOwnUsernameLinkAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _usernames->GetOwnUsernameLinkAsync(command); });
}

QCoro::Task<QString> RovoziClientOrchestrator::ResetOwnUsernameLinkAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _usernames->ResetOwnUsernameLinkAsync(command); });
}

QCoro::Task<Core::Models::StoryDistributionList>
RovoziClientOrchestrator::SaveStoryDistributionListAsync(QString id, QString name, QString membersText,
                                                         bool allowsReplies, bool isBlockList, std::stop_token ct)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        return _storyLists->SaveStoryDistributionListAsync(id, name, membersText, allowsReplies, isBlockList, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteStoryDistributionListAsync(QString id, std::stop_token ct)
{
    return onInstance(
        ct, [this, id](std::stop_token command) { return _storyLists->DeleteStoryDistributionListAsync(id, command); });
}

QCoro::Task<qint32> RovoziClientOrchestrator::PublishTextStoryAsync(QString text, std::stop_token ct,
                                                                    std::optional<QString> groupConversationId,
                                                                    std::optional<QString> distributionListId,
                                                                    Core::Models::StoryTextStyle textStyle,
                                                                    qint32 background,
                                                                    Core::Models::StoryTextBackground textBackground)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        return _storyPublishing->PublishTextStoryAsync(text, command, groupConversationId, distributionListId,
                                                       textStyle, background, textBackground);
    });
}

QCoro::Task<qint32> RovoziClientOrchestrator::PublishFileStoryAsync(QString filePath, std::stop_token ct,
                                                                    std::optional<QString> groupConversationId,
                                                                    std::optional<QString> distributionListId,
                                                                    std::optional<QString> caption)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        return _storyPublishing->PublishFileStoryAsync(filePath, command, groupConversationId, distributionListId,
                                                       caption);
    });
}

QCoro::Task<QList<Core::Models::StoryItem>> RovoziClientOrchestrator::ListStoriesAsync(qint32 limit, std::stop_token ct)
{
    return onInstance(
        ct, [this, limit](std::stop_token command) { return _storyViewing->ListStoriesAsync(limit, command); });
}

QCoro::Task<Core::Models::StoryItem> RovoziClientOrchestrator::GetStoryAsync(QString authorServiceId,
                                                                             qint64 timestampMs, std::stop_token ct)
{
    return onInstance(
        ct, [this, authorServiceId, timestampMs](std::stop_token command) -> QCoro::Task<Core::Models::StoryItem> {
            auto reading = _messages->GetStoryAsync(authorServiceId, timestampMs, command);
            const std::optional<Core::Models::StoryItem> item = co_await std::move(reading);
            Core::Models::StoryItem found = item.value_or(Core::Models::StoryItem{});
            co_return found;
        });
}

QCoro::Task<Core::Models::StoryView> RovoziClientOrchestrator::OpenStoryAsync(QString authorServiceId,
                                                                              qint64 timestampMs, std::stop_token ct)
{
    return onInstance(
        ct, [this, authorServiceId, timestampMs](std::stop_token command) -> QCoro::Task<Core::Models::StoryView> {
            auto opening = _storyViewing->OpenStoryAsync(authorServiceId, timestampMs, command);
            const std::optional<Core::Models::StoryView> view = co_await std::move(opening);
            Core::Models::StoryView shown = view.value_or(Core::Models::StoryView{});
            co_return shown;
        });
}

QCoro::Task<QList<Core::Models::StoryDistributionList>>
RovoziClientOrchestrator::ListStoryDistributionListsAsync(std::stop_token ct)
{
    return onInstance(ct,
                      [this](std::stop_token command) { return _messages->ListStoryDistributionListsAsync(command); });
}

QCoro::Task<QList<Core::Models::StoryViewer>>
RovoziClientOrchestrator::ListStoryViewersAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs](std::stop_token command) {
        return _messages->ListStoryViewersAsync(authorServiceId, timestampMs, command);
    });
}

QCoro::Task<QList<Core::Models::StorySendState>>
RovoziClientOrchestrator::ListStorySendStatesAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs](std::stop_token command) {
        return _messages->ListStorySendStatesAsync(authorServiceId, timestampMs, command);
    });
}

QCoro::Task<QList<Core::Models::ChatMessage>> RovoziClientOrchestrator::ListStoryRepliesAsync(QString authorServiceId,
                                                                                              qint64 timestampMs,
                                                                                              qint32 limit,
                                                                                              std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs, limit](std::stop_token command) {
        return _storyViewing->ListStoryRepliesAsync(authorServiceId, timestampMs, limit, command);
    });
}

QCoro::Task<Core::Models::StoryDistributionList>
RovoziClientOrchestrator::GetStoryDistributionListAsync(QString id, std::stop_token ct)
{
    return onInstance(ct, [this, id](std::stop_token command) -> QCoro::Task<Core::Models::StoryDistributionList> {
        auto reading = _messages->GetStoryDistributionListAsync(id, command);
        const std::optional<Core::Models::StoryDistributionList> list = co_await std::move(reading);
        Core::Models::StoryDistributionList found = list.value_or(Core::Models::StoryDistributionList{});
        co_return found;
    });
}

QCoro::Task<Core::Models::ChatMessage> RovoziClientOrchestrator::ReplyToStoryAsync(QString authorServiceId,
                                                                                   qint64 timestampMs, QString body,
                                                                                   std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs, body](std::stop_token command) {
        return _storyViewing->ReplyToStoryAsync(authorServiceId, timestampMs, body, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                             std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs](std::stop_token command) {
        return _storyViewing->DeleteStoryAsync(authorServiceId, timestampMs, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::ReactToStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                              QString emoji, std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs, emoji](std::stop_token command) {
        return _storyViewing->ReactToStoryAsync(authorServiceId, timestampMs, emoji, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteStoryReplyAsync(QString conversationId, QString messageId,
                                                                  std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, messageId](std::stop_token command) {
        return _storyViewing->DeleteStoryReplyAsync(conversationId, messageId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::PushStorageSafeAsync(QString conversationId, std::stop_token ct)
{
    try {
        const QString id = conversationId;
        auto pushing = _messageSocket->PushConversationAttributesAsync(id, ct);
        const bool written = co_await std::move(pushing);
        if (written) {
            auto notifying = NotifyStorageManifestAsync(ct);
            co_await std::move(notifying);
        }
    } catch (...) {
        // The user's change is stored; the other devices catch up at their next full read.
    }
}

QCoro::Task<void> RovoziClientOrchestrator::NotifyStorageManifestAsync(std::stop_token ct)
{
    const Handlers::ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    rovoziservice::Content content;
    content.mutable_syncmessage()->mutable_fetchlatest()->set_type(
        rovoziservice::SyncMessage_FetchLatest_Type_STORAGE_MANIFEST);
    const QByteArray plaintext = QByteArray::fromStdString(content.SerializeAsString());
    auto certifying = _sender->EnsureSenderCertificateAsync(ct);
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    const QString own = snapshot.Account->Aci;
    const std::optional<qint32> skip = snapshot.Account->DeviceId;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto sending = _sender->SendEncryptedContentAsync(
        snapshot.Protocol, own, plaintext, certificate.value_or(QByteArray()), skip, now,
        QStringLiteral("没有可送达的其他设备（请确认手机 Rovozi 在线且仍链接本设备）"), ct, true, false, std::nullopt,
        false);
    co_await std::move(sending);
}

} // namespace Quelvan::Client
