#pragma once
// The audiences of own stories: the My Story privacy and named custom lists. Each change is stored,
// pushed to the storage service for the linked devices and announced with StoriesChanged; the
// first My Story save records that the user has chosen who sees My Story.

#include "client/client/account/AccountPushes.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/core/models/StoryModels.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::Storage {
class ICredentialStore;
class IMessageStore;
} // namespace Quelvan::Storage

namespace Quelvan::Client::Stories {

class StoryDistributionLists {
public:
    using Clock = std::function<qint64()>; // Unix ms

    StoryDistributionLists(std::shared_ptr<Storage::IMessageStore> store, Handlers::ClientState &state,
                           std::shared_ptr<Storage::ICredentialStore> credentials, Account::AccountPushes &pushes,
                           Account::AccountPushes::TargetFunction storage, Clock now = {});

    QCoro::Task<Core::Models::StoryDistributionList>
    SaveStoryDistributionListAsync(QString id, QString name, QString membersText, bool allowsReplies, bool isBlockList,
                                   std::stop_token ct = {});
    QCoro::Task<void> DeleteStoryDistributionListAsync(QString id, std::stop_token ct = {});

private:
    QCoro::Task<Core::Models::StoryDistributionList>
    SaveAsync(QString id, QString name, QString membersText, bool allowsReplies, bool isBlockList, std::stop_token ct);
    QCoro::Task<void> DeleteAsync(QString id, std::stop_token ct);
    QCoro::Task<void> PersistAndSyncStoryDistributionListAsync(Core::Models::StoryDistributionList list,
                                                               std::stop_token ct);
    QCoro::Task<void> MarkHasSetMyStoriesPrivacyAsync(std::stop_token ct);

    std::shared_ptr<Storage::IMessageStore> _store;
    Handlers::ClientState &_state;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    Account::AccountPushes &_pushes;
    Account::AccountPushes::TargetFunction _storage;
    Clock _now;
};

} // namespace Quelvan::Client::Stories
