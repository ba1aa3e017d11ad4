#include "shell/workspace/AccountDialogs.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/utils/TimesUtil.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/ThemedSheet.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/pages/BaseApp.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/workspace/AppCenterView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

namespace Corvanti::ViewModel {

using Core::Utils::CurrentUserUtil;

void ShowPlainMessage(const QString &text)
{
    QMessageBox::information(nullptr, QString(), text);
}

namespace {

// The stored proxy as both dialogs show it.
template <typename VM>
void showProxy(VM &vm, const Core::Models::SystemProxyModel &proxy)
{
    vm.setUseProxy(proxy.UseProxy);
    vm.setProxyProtocol(proxy.ProxyProtocol);
    vm.setHost(proxy.Host);
    vm.setPort(proxy.Port);
    vm.setUserName(proxy.UserName);
    vm.setPassword(proxy.Password);
}

} // namespace

// ---- add-account ----

AddChatWindowVM::AddChatWindowVM(std::shared_ptr<Core::Service::IChatListService> chats,
                                 std::shared_ptr<Core::Service::ISystemProxyService> proxies)
    : userId(CurrentUserUtil::Instance().CurrentUser.userId),
      chatListService(chats ? std::move(chats) : std::make_shared<Core::Service::ChatListService>()),
      systemProxyService(proxies ? std::move(proxies) : std::make_shared<Core::Service::SystemProxyService>())
{
    setAppName(EnumAppTypeName(m_AppType));
    getUserPoxy();
}

void AddChatWindowVM::setAppType(enumAppType type)
{
    if (m_AppType == type)
        return;
    emit PropertyChanging(QStringLiteral("AppType"));
    m_AppType = type;
    emit PropertyChanged(QStringLiteral("AppType"));
}

void AddChatWindowVM::getUserPoxy()
{
    const std::optional<Core::Models::SystemProxyModel> proxy = systemProxyService->GetSystemProxyByUserId(userId);
    if (!proxy)
        return;
    showProxy(*this, *proxy);
}

void AddChatWindowVM::AddChat(QObject *sender)
{
    auto *button = qobject_cast<Controls::ElButton *>(sender);
    if (!button || button->objectName() != QLatin1String("addButton"))
        return;
    const std::optional<enumAppType> kind = ParseEnumAppType(button->property("Tag").toString());
    if (!kind || EnumAppTypeName(*kind) != button->property("Tag").toString())
        return; // the name exactly as the kinds spell it
    Core::Models::ChatListModel row;
    try {
        // Two additions within one millisecond get different ids.
        row.ID = Core::Utils::TimesUtil::NextFreeTimestamp(
            [this](const QString &id) { return chatListService->ExistsChat(id); });
        row.UserId = userId;
        row.AppType = EnumAppTypeName(*kind);
        row.AppName = AppName();
        // The system entry stands for accounts without a group; it is never a group of its own.
        if (AppGroup() != QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName))
            row.AppGroup = AppGroup();
        chatListService->AddChat(row);
        if (UseProxy()) {
            Core::Models::SystemProxyModel proxy;
            proxy.AppID = row.ID;
            proxy.UserId = userId;
            proxy.UseProxy = UseProxy();
            proxy.ProxyProtocol = ProxyProtocol();
            proxy.Host = Host();
            proxy.Port = Port();
            proxy.UserName = UserName();
            proxy.Password = Password();
            proxy.version = version();
            proxy.UserOperatingSystem = UserOperatingSystem();
            proxy.userAgent = userAgent();
            systemProxyService->AddSystemProxy(proxy);
        }
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("AddChat: ") + describeException(e));
        ShowMessage(Core::Utils::T::L(QStringLiteral("AddChatWindow"), QStringLiteral("添加失败：")) +
                    describeException(e));
        return;
    }
    emit AddChatEvent(row);
    ShowMessage(button->text() + Core::Utils::T::L(QStringLiteral("AddChatWindow"), QStringLiteral(",添加成功。")));
}

// ---- edit-account ----

EditChatVM::EditChatVM(const QString &appId, std::shared_ptr<Core::Service::ISystemProxyService> proxies)
    : userId(CurrentUserUtil::Instance().CurrentUser.userId),
      systemProxyService(proxies ? std::move(proxies) : std::make_shared<Core::Service::SystemProxyService>())
{
    setAppId(appId);
    getUserPoxy();
}

void EditChatVM::getUserPoxy()
{
    const std::optional<Core::Models::SystemProxyModel> proxy = systemProxyService->GetSystemProxy(userId, AppId());
    if (!proxy)
        return;
    showProxy(*this, *proxy);
    setversion(proxy->version);
    setUserOperatingSystem(proxy->UserOperatingSystem);
    setuserAgent(proxy->userAgent);
}

void EditChatVM::Save()
{
    if (UseProxy() && Host().isEmpty()) {
        ShowMessage(Core::Utils::T::L(QStringLiteral("EditChatWindow"), QStringLiteral("主机不能为空。")));
        return;
    }
    if (editChat())
        ShowMessage(Core::Utils::T::L(QStringLiteral("EditChatWindow"), QStringLiteral("修改成功。")));
}

bool EditChatVM::editChat()
{
    try {
        // A proxy switched off keeps its host; "0.0" only stands in for a missing one in the check.
        const QString host = !UseProxy() && Host().isEmpty() ? QStringLiteral("0.0") : Host();
        const QUrl address(ProxyProtocol() + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(Port()),
                           QUrl::StrictMode);
        if (!address.isValid() || address.isRelative() || address.host().isEmpty())
            return false;
        std::optional<Core::Models::SystemProxyModel> proxy = systemProxyService->GetSystemProxy(userId, AppId());
        if (!proxy)
            return false; // no row is made here
        proxy->AppID = AppId();
        proxy->UserId = userId;
        proxy->UseProxy = UseProxy();
        proxy->ProxyProtocol = ProxyProtocol();
        proxy->Host = Host();
        proxy->Port = Port();
        proxy->UserName = UserName();
        proxy->Password = Password();
        proxy->version = version();
        proxy->UserOperatingSystem = UserOperatingSystem();
        proxy->userAgent = userAgent();
        return systemProxyService->UpdateSystemProxy(*proxy);
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("editChat: ") + describeException(e));
        return false;
    }
}

} // namespace Corvanti::ViewModel

namespace Corvanti::View {

using Core::Utils::T;
using ViewModel::enumAppType;

namespace {

const char *const DialogSheet = R"(
QDialog { background: palette(base); }
QLabel { color: #606266; }
)";

// At night the labels, placeholders and captions take a light grey that reads on the dark face.
const char *const NightDialogSheet = R"(
QLabel { color: #c0c4cc; }
)";

QStringList kindNames()
{
    return {QStringLiteral("WhatsApp"),  QStringLiteral("Telegram"), QStringLiteral("Facebook"),
            QStringLiteral("Messenger"), QStringLiteral("Line"),     QStringLiteral("Zalo"),
            QStringLiteral("Instagram"), QStringLiteral("Tiktok"),   QStringLiteral("Discord"),
            QStringLiteral("Skype"),     QStringLiteral("Rovozi")};
}

} // namespace

AddChatWindow::AddChatWindow(ViewModel::AddChatWindowVM *vm, QWidget *parent) : QDialog(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("AddChatWindow"));
    setWindowTitle(T::L(QStringLiteral("AddChatWindow"), QStringLiteral("添加账户")));
    setFixedSize(600, 160);
    Controls::FollowTheme(this, QString::fromLatin1(DialogSheet), QString::fromLatin1(NightDialogSheet));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(17, 4, 17, 0);
    m_kinds = new Controls::ElSelect(this);
    m_kinds->setObjectName(QStringLiteral("kinds"));
    m_kinds->setFixedSize(160, 30);
    m_kinds->SetPlaceholder(QStringLiteral("请选择应用"));
    for (const QString &name : kindNames())
        m_kinds->addItem(name, name);
    m_kinds->setEnabled(vm->IsGroup());
    layout->addWidget(m_kinds);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(3, 10, 0, 0);
    row->addWidget(new QLabel(T::L(QStringLiteral("AddChatWindow"), QStringLiteral("应用备注")), this));
    m_remark = new Controls::ElTextBox(this);
    m_remark->setObjectName(QStringLiteral("remark"));
    m_remark->setFixedSize(180, 30);
    m_remark->SetText(vm->AppName());
    row->addWidget(m_remark);
    m_add = new Controls::ElButton(this);
    m_add->setObjectName(QStringLiteral("addButton"));
    Controls::SetClasses(m_add, {QStringLiteral("primary")});
    m_add->setFixedHeight(30);
    m_add->setText(QStringLiteral("添加账户"));
    row->addWidget(m_add);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();

    connect(m_remark, &Controls::ElTextBox::TextChanged, vm, [vm](const QString &text) { vm->setAppName(text); });
    connect(vm, &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("AppName") && m_remark->Text() != m_vm->AppName())
            m_remark->SetText(m_vm->AppName());
        if (name == QLatin1String("IsGroup"))
            m_kinds->setEnabled(m_vm->IsGroup());
    });
    connect(m_kinds, &Controls::ElSelect::SelectionChanged, this, [this](int index) {
        if (index < 0)
            return;
        setAppRadioGroup(m_kinds->itemData(index).toString());
        if (const std::optional<enumAppType> kind = ViewModel::ParseEnumAppType(m_AppRadioGroup)) {
            m_vm->setAppType(*kind);
            m_vm->setAppName(ViewModel::EnumAppTypeName(*kind));
        }
    });
    connect(m_add, &QPushButton::clicked, this, [this] { m_vm->AddChat(m_add); });
    setAppRadioGroup(ViewModel::EnumAppTypeName(vm->AppType()));
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(Core::Utils::T::CategoryOf(this), this);
}

void AddChatWindow::setAppRadioGroup(const QString &kind)
{
    m_AppRadioGroup = kind;
    const int index = m_kinds->findData(kind);
    if (index != m_kinds->currentIndex()) {
        const QSignalBlocker block(m_kinds);
        m_kinds->setCurrentIndex(index);
    }
    refresh();
}

void AddChatWindow::refresh()
{
    const QString category = QStringLiteral("AddChatWindow");
    m_add->setEnabled(!m_AppRadioGroup.isEmpty());
    m_add->setProperty("Tag", m_AppRadioGroup);
    if (!m_AppRadioGroup.isEmpty())
        m_add->setText(T::L(category, QStringLiteral("添加")) + QLatin1Char(' ') + m_AppRadioGroup + QLatin1Char(' ') +
                       T::L(category, QStringLiteral("账户")));
}

EditChatWindow::EditChatWindow(ViewModel::EditChatVM *vm, QWidget *parent) : QDialog(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("EditChatWindow"));
    const QString category = QStringLiteral("EditChatWindow");
    setWindowTitle(T::L(category, QStringLiteral("编辑应用")));
    setFixedSize(600, 160);
    Controls::FollowTheme(this, QString::fromLatin1(DialogSheet), QString::fromLatin1(NightDialogSheet));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 4, 0, 0);
    row->addWidget(new QLabel(T::L(category, QStringLiteral("应用备注")), this));
    m_remark = new Controls::ElTextBox(this);
    m_remark->setObjectName(QStringLiteral("remark"));
    m_remark->setFixedSize(180, 30);
    m_remark->SetPlaceholder(T::L(category, QStringLiteral("请修改应用备注")));
    m_remark->setStyleSheet(QStringLiteral("border: 1px solid #DCDFE6;"));
    m_remark->SetText(vm->AppName());
    row->addWidget(m_remark);
    auto *save = new Controls::ElButton(this);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setText(T::L(category, QStringLiteral("修改")));
    save->setFixedHeight(30);
    row->addWidget(save);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    connect(m_remark, &Controls::ElTextBox::TextChanged, vm, [vm](const QString &text) { vm->setAppName(text); });
    connect(save, &QPushButton::clicked, this, [this] { m_vm->Save(); });
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(Core::Utils::T::CategoryOf(this), this);
}

} // namespace Corvanti::View

// ---- the workspace's commands that open the dialogs ----

namespace Corvanti::View {

void AppCenterView::AddChat(QObject *, const QVariant &)
{
    ViewModel::AddChatWindowVM vm;
    const ViewModel::AppItemVM *entry = m_CurrentAppType;
    enumAppType kind = enumAppType::WhatsApp;
    if (entry && entry->AppType() != int(enumAppType::UserDefined))
        kind = enumAppType(entry->AppType());
    else if (!m_AppListHeader.isEmpty())
        kind = m_AppListHeader.first()->AppType();
    vm.setAppType(kind);
    vm.setAppName(ViewModel::EnumAppTypeName(kind));
    vm.setIsGroup(entry && entry->IsGroup());
    if (entry && entry->IsGroup())
        vm.setAppGroup(entry->AppName());
    AddChatWindow window(&vm, this);
    connect(&vm, &ViewModel::AddChatWindowVM::AddChatEvent, this,
            [this](const Core::Models::ChatListModel &model) { OnAddChat(model); });
    window.setAppRadioGroup(ViewModel::EnumAppTypeName(kind));
    window.exec();
}

void AppCenterView::EditChat(QObject *sender, const QVariant &)
{
    if (!m_mainVm || !sender)
        return;
    const QString id = sender->property("Tag").toString();
    const std::optional<Core::Models::ChatListModel> row = m_mainVm->GetChat(id);
    if (!row)
        return;
    ViewModel::EditChatVM vm(id);
    vm.setAppName(row->AppName);
    vm.setAppId(id);
    EditChatWindow window(&vm, this);
    window.exec();
    for (ViewModel::BaseAppVM *account : std::as_const(m_mainVm->AppList))
        if (account->ID() == id)
            account->setAppName(vm.AppName());
    for (BaseApp *page : std::as_const(m_AppList))
        if (page->ID() == id)
            page->setAppName(vm.AppName());
    m_mainVm->UpdateList();
}

} // namespace Corvanti::View
