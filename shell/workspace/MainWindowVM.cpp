/*
 * Loads the signed-in user's chat rows into account view models and later copies the values edited
 * there back to the chat service. The rows are read again for each write rather than kept, so view
 * models and stored rows are joined by ID alone. Lookup and removal go straight to the service and
 * leave AppList as it is.
 */
#include "shell/workspace/MainWindowVM.h"

#include "core/service/LocalServices.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/pages/BaseAppVM.h"

namespace Corvanti::ViewModel {

namespace {

QString userId()
{
    return Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId;
}

} // namespace

MainWindowVM::MainWindowVM(std::shared_ptr<Core::Service::IChatListService> chatListService,
                           std::shared_ptr<Core::Store::DocumentStore> store, QObject *parent)
    : ObservableObject(parent), m_chats(std::move(chatListService)), m_store(std::move(store))
{
    for (const auto &row : m_chats->ListChat(userId())) {
        if (BaseAppVM *vm = CreateAppVM(row))
            AppList.append(vm);
    }
}

MainWindowVM::~MainWindowVM() = default;

BaseAppVM *MainWindowVM::CreateAppVM(const Core::Models::ChatListModel &row)
{
    const std::optional<enumAppType> type = ParseEnumAppType(row.AppType);
    // An empty type is refused whatever the parser makes of it. The constructor skips the null
    // this gives, so it adds none to AppList.
    if (row.AppType.isEmpty() || !type)
        return nullptr;
    auto *vm = new BaseAppVM(m_store, this);
    vm->setID(row.ID);
    vm->setAppType(*type);
    vm->setAppOrder(row.AppOrder);
    vm->setAppName(row.AppName);
    vm->setAppGroup(row.AppGroup);
    vm->setCurrentUser(row.CurrentUser);
    return vm;
}

void MainWindowVM::setCurrentAppType(AppItemVM *entry)
{
    if (m_CurrentAppType == entry)
        return;
    emit PropertyChanging(QStringLiteral("CurrentAppType"));
    m_CurrentAppType = entry;
    emit PropertyChanged(QStringLiteral("CurrentAppType"));
}

void MainWindowVM::UpdateList()
{
    const QString user = userId();
    QList<Core::Models::ChatListModel> rows = m_chats->ListChat(user);
    // Besides the user ID, only order, name and group are overwritten; other fields keep what was
    // just read. A row without a view model goes back unchanged, and a view model without a row is
    // not saved.
    for (auto &row : rows) {
        for (const BaseAppVM *vm : std::as_const(AppList)) {
            if (vm->ID() == row.ID) {
                row.UserId = user;
                row.AppOrder = vm->AppOrder();
                row.AppName = vm->AppName();
                row.AppGroup = vm->AppGroup();
                break;
            }
        }
    }
    m_chats->UpdateList(rows);
}

std::optional<Core::Models::ChatListModel> MainWindowVM::GetChat(const QString &id)
{
    return m_chats->GetChat(id);
}

void MainWindowVM::RemoveChat(const QString &id)
{
    m_chats->RemoveChat(id);
}

} // namespace Corvanti::ViewModel
