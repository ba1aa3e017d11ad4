#include "client/client/stories/StoryDistributionLists.h"

#include "client/client/receiving/GroupServices.h"
#include "client/core/stories/StorySend.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Errors.h"

#include <QDateTime>

namespace Quelvan::Client::Stories {

using Core::Models::StoryDistributionList;
namespace StorySend = Core::Util::StorySend;

namespace {

QString normalizedName(const QString &name)
{
    const std::optional<QString> normalized = StorySend::TryNormalizeListName(name, true);
    if (!normalized || normalized->isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("请输入名单名称"));
    return *normalized;
}

} // namespace

StoryDistributionLists::StoryDistributionLists(std::shared_ptr<Storage::IMessageStore> store,
                                               Handlers::ClientState &state,
                                               std::shared_ptr<Storage::ICredentialStore> credentials,
                                               Account::AccountPushes &pushes,
                                               Account::AccountPushes::TargetFunction storage, Clock now)
    : _store(std::move(store)),
      _state(state),
      _credentials(std::move(credentials)),
      _pushes(pushes),
      _storage(std::move(storage)),
      _now(std::move(now))
{
    if (!_now)
        _now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QCoro::Task<StoryDistributionList>
StoryDistributionLists::SaveStoryDistributionListAsync(QString id, QString name, QString membersText,
                                                       bool allowsReplies, bool isBlockList, std::stop_token ct)
{
    if (!_state.Account())
        throw Corvanti::InvalidOperationException(QStringLiteral("Not registered"));
    return SaveAsync(std::move(id), std::move(name), std::move(membersText), allowsReplies, isBlockList, std::move(ct));
}

QCoro::Task<StoryDistributionList> StoryDistributionLists::SaveAsync(QString id, QString name, QString membersText,
                                                                     bool allowsReplies, bool isBlockList,
                                                                     std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = _state.Account();
    if (!account)
        throw Corvanti::InvalidOperationException(QStringLiteral("Not registered"));
    const QStringList members = StorySend::ParseMembers(membersText, account->Aci);

    StoryDistributionList list;
    const bool myStory = !id.trimmed().isEmpty() && StorySend::IsMyStoryId(id);
    if (id.trimmed().isEmpty()) {
        list = StorySend::CreateCustom(normalizedName(name), members, allowsReplies);
    } else if (myStory) {
        const QString myStoryId = QString(StorySend::MyStoryId);
        auto reading = _store->GetStoryDistributionListAsync(myStoryId, ct);
        const std::optional<StoryDistributionList> stored = co_await std::move(reading);
        list =
            StoryDistributionList{myStoryId, stored ? stored->Name : QString(), members, 0, allowsReplies, isBlockList};
    } else {
        auto reading = _store->GetStoryDistributionListAsync(id, ct);
        const std::optional<StoryDistributionList> stored = co_await std::move(reading);
        if (!stored)
            throw Corvanti::InvalidOperationException(QStringLiteral("找不到这个分发名单"));
        if (stored->DeletedAtMs > 0)
            throw Corvanti::InvalidOperationException(QStringLiteral("这个分发名单已删除"));
        list = *stored;
        list.Name = normalizedName(name);
        list.RecipientServiceIds = members;
        list.DeletedAtMs = 0;
        list.AllowsReplies = allowsReplies;
        list.IsBlockList = false;
    }

    StoryDistributionList persisted = list;
    auto persisting = PersistAndSyncStoryDistributionListAsync(persisted, ct);
    co_await std::move(persisting);
    if (myStory) {
        auto marking = MarkHasSetMyStoriesPrivacyAsync(ct);
        co_await std::move(marking);
    }
    co_return list;
}

QCoro::Task<void> StoryDistributionLists::DeleteStoryDistributionListAsync(QString id, std::stop_token ct)
{
    if (StorySend::IsMyStoryId(id))
        throw Corvanti::InvalidOperationException(QStringLiteral("不能删除 My Story"));
    return DeleteAsync(std::move(id), std::move(ct));
}

QCoro::Task<void> StoryDistributionLists::DeleteAsync(QString id, std::stop_token ct)
{
    auto reading = _store->GetStoryDistributionListAsync(id, ct);
    const std::optional<StoryDistributionList> stored = co_await std::move(reading);
    if (!stored)
        throw Corvanti::InvalidOperationException(QStringLiteral("找不到这个分发名单"));
    if (stored->DeletedAtMs > 0)
        co_return;
    StoryDistributionList tombstone = StorySend::Tombstone(stored->Id, _now());
    auto persisting = PersistAndSyncStoryDistributionListAsync(tombstone, ct);
    co_await std::move(persisting);
}

QCoro::Task<void> StoryDistributionLists::PersistAndSyncStoryDistributionListAsync(StoryDistributionList list,
                                                                                   std::stop_token ct)
{
    StoryDistributionList stored = list;
    auto upserting = _store->UpsertStoryDistributionListAsync(stored, ct);
    co_await std::move(upserting);
    // The push announces the new manifest when the service took it; a failure leaves the local list.
    auto pushing = _pushes.PushAccountPrefSafeAsync(
        [list](Handlers::IStorageSettingsPush &target, std::stop_token token) {
            return target.TryPushStoryDistributionListAsync(list, std::move(token));
        },
        ct);
    co_await std::move(pushing);
    _state.Emit(Core::Models::SidecarEvent::StoriesChanged{});
}

QCoro::Task<void> StoryDistributionLists::MarkHasSetMyStoriesPrivacyAsync(std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr before = _state.Account();
    if (!before || before->HasSetMyStoriesPrivacy)
        co_return;
    const Handlers::ClientState::AccountPtr changed =
        _state.UpdateAccount([](Core::Models::AccountCredentials &account) { account.HasSetMyStoriesPrivacy = true; });
    if (!changed)
        co_return;
    auto saving = _credentials->SaveAsync(*changed, ct);
    co_await std::move(saving);
    try {
        const std::shared_ptr<Handlers::IStorageSettingsPush> target = _storage ? _storage() : nullptr;
        if (target) {
            auto pushing = target->TryPushHasSetMyStoriesPrivacyAsync(true, ct);
            co_await std::move(pushing);
        }
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        // The local flag stays set whatever the storage service says.
    }
}

} // namespace Quelvan::Client::Stories
