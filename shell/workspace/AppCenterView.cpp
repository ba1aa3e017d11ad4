#include "shell/workspace/AppCenterView.h"
#include "core/i18n/T.h"

#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/Errors.h"
#include "core/browser/MyWebBrowser.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "shell/assistant/LumeroVM.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/ListBox.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/pages/BaseApp.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/pages/ServicePages.h"
#include "shell/workspace/PageEntry.h"
#include "shell/workspace/WorkspaceLoop.h"

#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace Corvanti::View {

using ViewModel::AppItemVM;
using ViewModel::BaseAppVM;

namespace {

BaseAppVM *vmOf(const BaseApp *page)
{
    return page ? qobject_cast<BaseAppVM *>(page->DataContext()) : nullptr;
}

int orderOf(const BaseApp *page)
{
    const BaseAppVM *vm = vmOf(page);
    return vm ? vm->AppOrder() : 0;
}

void sortByOrder(QList<BaseAppVM *> &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const BaseAppVM *a, const BaseAppVM *b) { return a->AppOrder() < b->AppOrder(); });
}

void sortPagesByOrder(QList<BaseApp *> &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const BaseApp *a, const BaseApp *b) { return orderOf(a) < orderOf(b); });
}

QString tagOf(const QObject *sender)
{
    return sender ? sender->property("Tag").toString() : QString();
}

} // namespace

AppCenterView::AppCenterView(ViewModel::MainWindowVM *mainVm, QWidget *parent, PageFactory pageFactory)
    : QWidget(parent), m_mainVm(mainVm), m_pageFactory(std::move(pageFactory))
{
    if (!m_pageFactory)
        m_pageFactory = [](ViewModel::enumAppType type, const QString &id) {
            return App::AppFactory::CreateApp(type, id);
        };
    m_TranslateSettingSource = QStringLiteral("全局设置");
    InitializeComponent();
    if (m_mainVm) {
        m_CurrentAppType = m_mainVm->CurrentAppType();
        // The main window's selected left-column entry is this view's.
        connect(m_mainVm, &ObservableObject::PropertyChanged, this, [this](const QString &name) {
            if (name == QLatin1String("CurrentAppType"))
                setCurrentAppType(m_mainVm->CurrentAppType());
        });
    }
    TabControlItems();
}

AppCenterView::~AppCenterView()
{
    // The pages go while this view is whole; the lists name none of them afterwards.
    Close();
    // The panels must not reach a page that goes with this view.
    auto &holder = Core::Utils::CurrentAppUtil::Instance();
    if (m_CurrentApp && holder.App() == m_CurrentApp.data()) {
        holder.setApp(nullptr);
        holder.setFinishLoadedAppId(QString());
    }
    for (const auto &c : std::as_const(m_vmConnections))
        disconnect(c);
    for (const auto &handlers : std::as_const(m_pageHandlers))
        for (const auto &c : handlers)
            disconnect(c);
}

// ---- the entry filter ----

bool AppCenterView::BelongsTo(const AppItemVM *entry, const BaseApp *page)
{
    if (!entry || !page)
        return false;
    const BaseAppVM *vm = vmOf(page);
    // An empty group is no group (deleting a group leaves its accounts with an empty one).
    if (entry->AppName() == QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName))
        return !vm || IsUngrouped(vm->AppGroup());
    if (!entry->IsGroup())
        return int(page->AppType()) == entry->AppType();
    return vm && vm->AppGroup() == entry->AppName();
}

QList<BaseApp *> AppCenterView::filtered() const
{
    QList<BaseApp *> pages;
    for (BaseApp *page : m_AppList)
        if (BelongsTo(m_CurrentAppType, page))
            pages.append(page);
    return pages;
}

// ---- state ----

AppItemVM *AppCenterView::CurrentAppType() const
{
    return m_CurrentAppType;
}

BaseApp *AppCenterView::CurrentApp() const
{
    return m_CurrentApp;
}

BaseAppVM *AppCenterView::CurrentAppVM() const
{
    return m_CurrentAppVM;
}

ViewModel::MainWindowVM *AppCenterView::MainVM() const
{
    return m_mainVm;
}

void AppCenterView::setCurrentAppType(AppItemVM *entry)
{
    if (m_CurrentAppType == entry)
        return;
    m_CurrentAppType = entry;
    notify("CurrentAppType");
    InitTabControlItems();
}

void AppCenterView::setIsSendMode(bool value)
{
    if (m_IsSendMode == value)
        return;
    m_IsSendMode = value;
    notify("IsSendMode");
    refreshComposer();
}

void AppCenterView::setCurrentContact(const QString &value)
{
    if (m_CurrentContact == value)
        return;
    m_CurrentContact = value;
    notify("CurrentContact");
    notify("HasCurrentContact");
    refreshContactLine();
}

void AppCenterView::setTranslateSettingSource(const QString &value)
{
    if (m_TranslateSettingSource == value)
        return;
    m_TranslateSettingSource = value;
    notify("TranslateSettingSource");
    refreshContactLine();
}

void AppCenterView::setShowOrHide(bool value)
{
    if (m_ShowOrHide == value)
        return;
    m_ShowOrHide = value;
    notify("ShowOrHide");
    notify("LeftWidth");
    applyLayout();
}

void AppCenterView::setIsLoading(bool value)
{
    if (m_IsLoading == value)
        return;
    m_IsLoading = value;
    notify("IsLoading");
}

void AppCenterView::setCurrentAppVM(BaseAppVM *vm)
{
    for (const auto &c : std::as_const(m_vmConnections))
        disconnect(c);
    m_vmConnections.clear();
    m_CurrentAppVM = vm;
    notify("CurrentAppVM");
    if (vm) {
        m_vmConnections << connect(vm, &ObservableObject::PropertyChanged, this,
                                   [this](const QString &name) { CurrentAppVM_PropertyChanged(name); });
        m_vmConnections << connect(vm, &BaseAppVM::UserReciveMsg, this,
                                   [this](const ViewModel::UserReciveMsgEventArgs &e) { OnUserReciveMsg(e); });
        if (ViewModel::LumeroVM *lumero = Lumero()) {
            lumero->setID(vm->ID());
            lumero->setCurrentContact(vm->CurrentContact());
        }
        if (vm->CurrentContact() != m_CurrentContact)
            setCurrentContact(vm->CurrentContact());
        setIsSendMode(false);
    } else {
        setCurrentContact(QString());
    }
    UpdateTranslateSettingSource();
    refreshComposer();
}

void AppCenterView::UpdateTranslateSettingSource()
{
    if (m_CurrentAppVM && !m_CurrentContact.isEmpty())
        setTranslateSettingSource(
            m_CurrentAppVM->HasCurrentUserConfig()
                ? Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("当前联系人设置"))
                : Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("全局设置")));
    else
        setTranslateSettingSource(Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("全局设置")));
}

void AppCenterView::CurrentAppVM_PropertyChanged(const QString &name)
{
    if (!m_CurrentAppVM)
        return;
    if (name == QLatin1String("CurrentContact")) {
        setIsSendMode(false);
        setCurrentContact(m_CurrentAppVM->CurrentContact());
        if (ViewModel::LumeroVM *lumero = Lumero()) {
            lumero->setIgnoreUpdate(true);
            lumero->setID(m_CurrentAppVM->ID());
            lumero->setCurrentContact(m_CurrentContact);
            lumero->Init();
            lumero->setIgnoreUpdate(false);
        }
        UpdateTranslateSettingSource();
    } else if (name == QLatin1String("SendLangTarget")) {
        UpdateTranslateSettingSource();
        refreshComposer();
    } else if (name == QLatin1String("LangTarget")) {
        if (ViewModel::LumeroVM *lumero = Lumero()) {
            lumero->setIgnoreUpdate(true);
            lumero->setLangTarget(m_CurrentAppVM->LangTarget());
            lumero->setIgnoreUpdate(false);
        }
    }
}

void AppCenterView::OnAppChanged(const QString &id)
{
    emit AppChanged(AppChangedEventArgs{id});
}

// ---- pages ----

BaseApp *AppCenterView::CreatePage(BaseAppVM *vm, const QString &proxyIP)
{
    std::unique_ptr<BaseApp> made = m_pageFactory(vm->AppType(), vm->ID());
    if (!made) {
        Log::warning(QStringLiteral("no page for the account kind ") + kindName(vm));
        return nullptr;
    }
    BaseApp *page = made.release();
    page->setParent(m_appContent);
    page->setID(vm->ID());
    page->setAppName(vm->AppName());
    page->setCurrentUser(vm->CurrentUser());
    page->setProxyIP(proxyIP);
    page->setDataContext(vm);
    Controls::SetDataContext(page, vm);
    Controls::SetCommandContext(page, vm);
    m_entries.insert(page, new PageEntry(page, this));
    connect(page, &BaseApp::PropertyChanged, this, [this, page](const QString &name) {
        if (name == QLatin1String("FinishLoadedApp") && page == m_CurrentApp)
            reportLoaded(page);
    });

    // One subscription of each handler per view model, whatever page it had before.
    for (const auto &c : m_pageHandlers.take(vm))
        disconnect(c);
    QPointer<BaseAppVM> guard(vm);
    QList<QMetaObject::Connection> &handlers = m_pageHandlers[vm];
    handlers << connect(vm, &BaseAppVM::CurrentUserChange, this, [this, guard] { OnCurrentUserChange(guard); });
    handlers << connect(vm, &BaseAppVM::PlaceholderChanged, this, [this, guard] { OnPlaceholderChangede(guard); });
    handlers << connect(vm, &BaseAppVM::TranslationSettingsChanged, this,
                        [this, guard](const ViewModel::TranslationSettingsChangedEventArgs &e) {
                            OnTranslationSettingsChanged(guard, e);
                        });
    return page;
}

BaseApp *AppCenterView::PageOf(const QString &id) const
{
    for (BaseApp *page : m_AppList)
        if (page->ID() == id)
            return page;
    return nullptr;
}

void AppCenterView::OnCurrentUserChange(BaseAppVM *vm)
{
    if (!vm)
        return;
    QPointer<BaseApp> page = PageOf(vm->ID());
    if (!page)
        return;
    QPointer<BaseAppVM> guard(vm);
    fireAndForget(
        [](QPointer<BaseApp> page, QPointer<BaseAppVM> vm) -> QCoro::Task<void> {
            if (!page)
                co_return;
            QCoro::Task<QString> asking = page->GetCurrentUserName();
            const QString name = co_await std::move(asking);
            if (!vm)
                co_return;
            vm->setCurrentUser(name);
            vm->UpdateCurrentUser();
        }(page, guard),
        QStringLiteral("OnCurrentUserChange"));
}

void AppCenterView::OnPlaceholderChangede(BaseAppVM *vm)
{
    if (vm)
        if (BaseApp *page = PageOf(vm->ID()))
            page->OnPlaceholderChanged();
}

void AppCenterView::OnTranslationSettingsChanged(BaseAppVM *vm, const ViewModel::TranslationSettingsChangedEventArgs &e)
{
    if (vm)
        if (BaseApp *page = PageOf(vm->ID()))
            page->OnTranslationSettingsChanged(e.UserName, e.Name, e.Value);
}

void AppCenterView::collapse(BaseApp *page)
{
    if (page)
        page->setVisible(false);
}

void AppCenterView::showCurrent(BaseApp *page)
{
    m_CurrentApp = page;
    notify("CurrentApp");
    // The panels (quick replies, the proxy test, bulk sending) act on the page on screen.
    Core::Utils::CurrentAppUtil::Instance().setApp(page);
    reportLoaded(page);
    if (page)
        page->setVisible(true);
    refreshTabLists();
}

void AppCenterView::reportLoaded(BaseApp *page)
{
    // Empty until the page on screen has loaded: its change is what makes the bulk panel read the
    // page's contacts.
    Core::Utils::CurrentAppUtil::Instance().setFinishLoadedAppId(page && page->FinishLoadedApp() ? page->ID()
                                                                                                : QString());
}

void AppCenterView::clearCurrent()
{
    // An entry without accounts: no page, chat or composer target stays behind from the last one.
    showCurrent(nullptr);
    setCurrentAppVM(nullptr);
}

void AppCenterView::setHeader(QList<BaseApp *> pages)
{
    m_AppListHeader = std::move(pages);
    notify("AppListHeader");
    refreshTabLists();
}

void AppCenterView::sortHeader()
{
    QList<BaseApp *> header = m_AppListHeader;
    sortPagesByOrder(header);
    setHeader(header);
}

void AppCenterView::TabControlItems()
{
    if (m_mainVm) {
        for (BaseAppVM *vm : std::as_const(m_mainVm->AppList))
            if (BaseApp *page = CreatePage(vm, vm->ProxyIP()))
                m_AppList.append(page);
    }
    for (BaseApp *page : std::as_const(m_AppList)) {
        collapse(page);
        m_appContentLayout->addWidget(page);
        page->OnPlacedInWorkspace();
    }
    m_built = true;
    setHeader(filtered());
    if (m_AppListHeader.isEmpty()) {
        clearCurrent();
        return;
    }
    collapse(m_CurrentApp);
    BaseApp *first = m_AppListHeader.first();
    showCurrent(first);
    setCurrentAppVM(vmOf(first));
    OnAppChanged(first->ID());
}

void AppCenterView::InitTabControlItems()
{
    // The entry may have been renamed since it was chosen (the groups editor renames in place).
    if (m_headerName)
        m_headerName->setText(m_CurrentAppType ? m_CurrentAppType->AppName() : QString());
    if (!m_built)
        return;
    collapse(m_CurrentApp);
    QList<BaseApp *> header = filtered();
    sortPagesByOrder(header);
    setHeader(header);
    if (m_AppListHeader.isEmpty()) {
        clearCurrent();
        return;
    }
    BaseApp *first = m_AppListHeader.first();
    showCurrent(first);
    setCurrentAppVM(vmOf(first));
    OnAppChanged(first->ID());
}

void AppCenterView::SelectedItem(BaseApp *page)
{
    if (!page)
        return;
    // Choosing the page that is already current keeps it on screen.
    if (m_CurrentApp && m_CurrentApp->ID() == page->ID()) {
        showCurrent(m_CurrentApp);
        return;
    }
    collapse(m_CurrentApp);
    showCurrent(page);
    setCurrentAppVM(vmOf(page));
    ViewModel::LumeroVM *lumero = Lumero();
    BaseAppVM *vm = vmOf(page);
    if (lumero && vm) {
        lumero->setIgnoreUpdate(true);
        lumero->setID(page->ID());
        lumero->setIsOpenAIReply(vm->IsOpenAIReply());
        lumero->setLangTarget(vm->LangTarget());
        lumero->setCurrentContact(m_CurrentContact);
        lumero->Init();
    }
    OnAppChanged(page->ID());
    if (lumero)
        lumero->setIgnoreUpdate(false);
}

// ---- accounts ----

void AppCenterView::OnAddChat(const Core::Models::ChatListModel &model)
{
    if (model.AppType.isEmpty() || !ViewModel::ParseEnumAppType(model.AppType) || !m_mainVm)
        return;
    BaseAppVM *vm = m_mainVm->CreateAppVM(model);
    if (!vm)
        return;
    // An account added under the system entry has no group: one that named the entry would vanish
    // from every entry after the next start.
    const bool systemGroup = model.AppGroup == QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName);
    if (systemGroup)
        vm->setAppGroup(QString());
    m_mainVm->AppList.append(vm);
    if (systemGroup)
        m_mainVm->UpdateList();
    BaseApp *page = CreatePage(vm, model.ProxyIP);
    if (!page)
        return;
    m_AppList.append(page);
    collapse(page);
    m_appContentLayout->addWidget(page);
    page->OnPlacedInWorkspace();
    if (BelongsTo(m_CurrentAppType, page)) {
        m_AppListHeader.append(page);
        notify("AppListHeader");
    }
    refreshTabLists();
}

void AppCenterView::StopBackgroundLoop()
{
    if (m_loop)
        m_loop->Stop();
}

QCoro::Task<void> AppCenterView::EndClientsAsync()
{
    // All end at once; each is awaited in turn.
    std::vector<QCoro::Task<void>> ending;
    for (BaseApp *page : std::as_const(m_AppList))
        ending.push_back(page->EndClientAsync());
    for (QCoro::Task<void> &task : ending) {
        try {
            co_await std::move(task);
        } catch (const std::exception &e) {
            Log::warning(QStringLiteral("an account's client ended with a failure: ") + describeException(e));
        }
    }
}

QCoro::Task<void> AppCenterView::ClosePagesAsync()
{
    QList<QPointer<Core::MyWebBrowser>> browsers;
    for (BaseApp *page : std::as_const(m_AppList))
        if (QPointer<Core::MyWebBrowser> browser = page->TakeBrowserForClose())
            browsers.append(browser);
    auto closing = Core::MyWebBrowser::CloseAsync(std::move(browsers));
    co_await std::move(closing);
}

bool AppCenterView::Close()
{
    StopBackgroundLoop();
    // The panels must not reach a page that goes now.
    auto &holder = Core::Utils::CurrentAppUtil::Instance();
    if (m_CurrentApp && holder.App() == m_CurrentApp.data()) {
        holder.setApp(nullptr);
        holder.setFinishLoadedAppId(QString());
    }
    if (m_AppList.isEmpty() && m_entries.isEmpty())
        return false;
    const QList<BaseApp *> pages = std::exchange(m_AppList, {});
    m_AppListHeader.clear();
    m_CurrentApp = nullptr;
    // The tab lists let go of the entries before the entries and their pages go.
    m_syncingSelection = true;
    for (Controls::ListBox *list : {m_tabList, m_tabListTop})
        if (list)
            list->SetItemsSource(QVariant::fromValue(QList<QObject *>()));
    m_syncingSelection = false;
    for (const auto &c : std::as_const(m_vmConnections))
        disconnect(c);
    m_vmConnections.clear();
    m_CurrentAppVM = nullptr;
    for (const auto &handlers : std::as_const(m_pageHandlers))
        for (const auto &c : handlers)
            disconnect(c);
    m_pageHandlers.clear();
    const QHash<BaseApp *, PageEntry *> entries = std::exchange(m_entries, {});
    for (PageEntry *entry : entries)
        delete entry;
    for (BaseApp *page : pages) {
        disconnect(page, nullptr, this, nullptr);
        page->CloseBrowser();
        delete page;
    }
    return !pages.isEmpty();
}

void AppCenterView::ClickShowOrHide(QObject *, const QVariant &)
{
    setShowOrHide(!m_ShowOrHide);
}

// ---- account commands ----

QString AppCenterView::kindName(const BaseAppVM *vm) const
{
    return ViewModel::EnumAppTypeName(vm->AppType());
}

void AppCenterView::followAccountOrder()
{
    sortPagesByOrder(m_AppList);
    notify("AppList");
}

void AppCenterView::MoveUp(QObject *sender, const QVariant &)
{
    if (!m_mainVm)
        return;
    const QString id = tagOf(sender);
    sortByOrder(m_mainVm->AppList);
    const QList<BaseAppVM *> list = m_mainVm->AppList;
    for (int i = 0; i < list.size(); ++i) {
        list[i]->setAppOrder(i);
        if (list[i]->ID() == id)
            ExchangeUp(kindName(list[i]), i);
    }
    m_mainVm->UpdateList();
    followAccountOrder();
    sortHeader();
}

void AppCenterView::MoveDown(QObject *sender, const QVariant &)
{
    if (!m_mainVm)
        return;
    const QString id = tagOf(sender);
    sortByOrder(m_mainVm->AppList);
    const QList<BaseAppVM *> list = m_mainVm->AppList;
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        list[i]->setAppOrder(i);
        if (list[i]->ID() == id)
            ExchangeDown(kindName(list[i]), i);
    }
    m_mainVm->UpdateList();
    followAccountOrder();
    sortHeader();
}

void AppCenterView::ExchangeUp(const QString &AppType, int start)
{
    const QList<BaseAppVM *> &list = m_mainVm->AppList;
    if (start <= 0 || start >= list.size())
        return;
    for (int j = start - 1; j >= 0; --j) {
        if (kindName(list[j]) == AppType) {
            list[j]->setAppOrder(start);
            list[start]->setAppOrder(j);
            return;
        }
    }
}

void AppCenterView::ExchangeDown(const QString &AppType, int start)
{
    const QList<BaseAppVM *> &list = m_mainVm->AppList;
    if (start < 0 || start >= list.size())
        return;
    for (int k = start + 1; k < list.size(); ++k) {
        list[k]->setAppOrder(k);
        if (kindName(list[k]) == AppType) {
            list[k]->setAppOrder(start);
            list[start]->setAppOrder(k);
            return;
        }
    }
}

void AppCenterView::DropExchange(QString targetid, QString sourceid)
{
    if (!m_mainVm)
        return;
    QList<BaseAppVM *> &list = m_mainVm->AppList;
    sortByOrder(list);
    const auto indexOf = [&](const QString &id) {
        for (int i = 0; i < list.size(); ++i)
            if (list[i]->ID() == id)
                return i;
        return -1;
    };
    const int target = indexOf(targetid);
    const int source = indexOf(sourceid);
    if (target < 0 || source < 0 || target == source)
        return;
    BaseAppVM *moved = list.takeAt(source);
    list.insert(target, moved);
    for (int i = 0; i < list.size(); ++i)
        list[i]->setAppOrder(i);
    m_mainVm->UpdateList();
    followAccountOrder();
    setHeader(filtered());
}

void AppCenterView::removePage(BaseApp *page)
{
    // The deleted account's browser session ends with it.
    m_appContentLayout->removeWidget(page);
    page->CloseBrowser();
    page->hide();
    // The tab lists still hold its entry until they are refreshed.
    if (PageEntry *entry = m_entries.take(page))
        entry->deleteLater();
    page->deleteLater();
}

void AppCenterView::DeleteChat(QObject *sender, const QVariant &)
{
    using namespace Controls::MessageBox;
    const QString id = tagOf(sender);
    if (MessageBox::Show(Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("是否删除？")),
                         Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("提示")),
                         MessageBoxButton::OKCancel, MessageBoxImage::Question, window()) != MessageBoxResult::OK)
        return;
    if (m_mainVm)
        m_mainVm->RemoveChat(id);
    QList<BaseAppVM *> gone;
    if (m_mainVm) {
        for (int i = int(m_mainVm->AppList.size()) - 1; i >= 0; --i)
            if (m_mainVm->AppList[i]->ID() == id)
                gone << m_mainVm->AppList.takeAt(i);
    }
    bool wasCurrent = false;
    for (int i = int(m_AppList.size()) - 1; i >= 0; --i) {
        if (m_AppList[i]->ID() != id)
            continue;
        BaseApp *page = m_AppList.takeAt(i);
        wasCurrent = wasCurrent || page == m_CurrentApp;
        removePage(page);
    }
    for (int i = int(m_AppListHeader.size()) - 1; i >= 0; --i)
        if (m_AppListHeader[i]->ID() == id)
            m_AppListHeader.removeAt(i);
    notify("AppList");
    notify("AppListHeader");
    if (wasCurrent) {
        m_CurrentApp = nullptr;
        BaseApp *next = m_AppListHeader.value(0);
        showCurrent(next);
        setCurrentAppVM(vmOf(next));
        if (next)
            OnAppChanged(next->ID());
    }
    refreshTabLists();
    for (BaseAppVM *vm : std::as_const(gone)) {
        for (const auto &c : m_pageHandlers.take(vm))
            disconnect(c);
        vm->deleteLater();
    }
}

void AppCenterView::Sleep(QObject *sender, const QVariant &)
{
    BaseApp *old = PageOf(tagOf(sender));
    BaseAppVM *vm = vmOf(old);
    if (!old || !vm || !old->CanSleep())
        return;
    const int listIndex = int(m_AppList.indexOf(old));
    const int headerIndex = int(m_AppListHeader.indexOf(old));
    BaseApp *fresh = CreatePage(vm, old->ProxyIP());
    if (!fresh)
        return;
    m_AppList[listIndex] = fresh;
    if (headerIndex >= 0)
        m_AppListHeader[headerIndex] = fresh;
    const bool wasCurrent = old == m_CurrentApp;
    removePage(old);
    AddPage(fresh, listIndex);
    // The current page stays a live page: the fresh one takes its place.
    if (wasCurrent)
        showCurrent(fresh);
    refreshTabLists();
}

void AppCenterView::AddPage(BaseApp *tabItem, int index)
{
    collapse(tabItem);
    m_appContentLayout->insertWidget(index, tabItem);
}

// ---- the background loop ----

WorkspaceLoop *AppCenterView::BackgroundLoop()
{
    if (!m_loop)
        m_loop = new WorkspaceLoop(this, WorkspaceLoop::Services::FromContainer(), this);
    return m_loop;
}

void AppCenterView::SetBackgroundLoop(WorkspaceLoop *loop)
{
    m_loop = loop;
}

void AppCenterView::StartBackgroundThread()
{
    BackgroundLoop()->Start();
}

} // namespace Corvanti::View
