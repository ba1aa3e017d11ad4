#pragma once
// What the workspace needs of the main window's view model: one account view model per saved account
// of the signed-in user, the selected left-column entry, and the write-back of order, names and groups.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/LocalModels.h"
#include "core/state/AppItemVM.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

namespace Corvanti::Core::Service {
class IChatListService;
}
namespace Corvanti::Core::Store {
class DocumentStore;
}

namespace Corvanti::ViewModel {

class BaseAppVM;

class MainWindowVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(Corvanti::ViewModel::AppItemVM *CurrentAppType READ CurrentAppType WRITE setCurrentAppType)
public:
    // Builds AppList from the signed-in user's saved accounts; the account view models open their
    // settings in `store` (the process's store when none is given).
    explicit MainWindowVM(std::shared_ptr<Core::Service::IChatListService> chatListService,
                          std::shared_ptr<Core::Store::DocumentStore> store = nullptr, QObject *parent = nullptr);
    ~MainWindowVM() override;

    // One view model per account, in stored order; the workspace adds and removes entries directly.
    // The view models are children of this object.
    QList<BaseAppVM *> AppList;

    AppItemVM *CurrentAppType() const { return m_CurrentAppType; }
    void setCurrentAppType(AppItemVM *entry);

    // Writes order, name and group of every listed account back to its stored row.
    void UpdateList();
    std::optional<Core::Models::ChatListModel> GetChat(const QString &id);
    void RemoveChat(const QString &id);

    // A new account view model for a stored row; none when the row's kind does not parse.
    BaseAppVM *CreateAppVM(const Core::Models::ChatListModel &row);

private:
    std::shared_ptr<Core::Service::IChatListService> m_chats;
    std::shared_ptr<Core::Store::DocumentStore> m_store;
    QPointer<AppItemVM> m_CurrentAppType;
};

} // namespace Corvanti::ViewModel
