#pragma once
// The add-account and edit-account dialogs of the workspace, with their view models.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/LocalModels.h"
#include "core/models/enumAppType.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace Corvanti::Core::Service {
class IChatListService;
class ISystemProxyService;
} // namespace Corvanti::Core::Service
namespace Corvanti::Controls {
class ElButton;
class ElSelect;
class ElTextBox;
} // namespace Corvanti::Controls

namespace Corvanti::ViewModel {

// Where the dialogs' short confirmations go (the plain message box unless replaced).
using DialogMessage = std::function<void(const QString &text)>;
void ShowPlainMessage(const QString &text);

class AddChatWindowVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString AppName READ AppName WRITE setAppName)
    Q_PROPERTY(bool IsGroup READ IsGroup WRITE setIsGroup)
    Q_PROPERTY(QString AppGroup READ AppGroup WRITE setAppGroup)
    Q_PROPERTY(bool UseProxy READ UseProxy WRITE setUseProxy)
    Q_PROPERTY(QString ProxyProtocol READ ProxyProtocol WRITE setProxyProtocol)
    Q_PROPERTY(QString Host READ Host WRITE setHost)
    Q_PROPERTY(int Port READ Port WRITE setPort)
    Q_PROPERTY(QString UserName READ UserName WRITE setUserName)
    Q_PROPERTY(QString Password READ Password WRITE setPassword)
    CORVANTI_OBSERVABLE(QString, AppName)
    CORVANTI_OBSERVABLE(bool, IsGroup)
    CORVANTI_OBSERVABLE(QString, AppGroup)
    CORVANTI_OBSERVABLE(bool, UseProxy)
    CORVANTI_OBSERVABLE(QString, ProxyProtocol)
    CORVANTI_OBSERVABLE(QString, Host)
    CORVANTI_OBSERVABLE(int, Port)
    CORVANTI_OBSERVABLE(QString, UserName)
    CORVANTI_OBSERVABLE(QString, Password)
    CORVANTI_OBSERVABLE(QString, version)
    CORVANTI_OBSERVABLE(QString, UserOperatingSystem)
    CORVANTI_OBSERVABLE(QString, userAgent)
public:
    // The stores default to the local store's services.
    AddChatWindowVM(std::shared_ptr<Core::Service::IChatListService> chats = {},
                    std::shared_ptr<Core::Service::ISystemProxyService> proxies = {});

    enumAppType AppType() const { return m_AppType; }
    void setAppType(enumAppType type);

    // A click of the dialog's add button (its Tag: the kind's name); other senders do nothing.
    Q_INVOKABLE void AddChat(QObject *sender);

    DialogMessage ShowMessage = ShowPlainMessage;

signals:
    void AddChatEvent(const Corvanti::Core::Models::ChatListModel &model);

private:
    void getUserPoxy();

    QString userId;
    enumAppType m_AppType = enumAppType::WhatsApp;
    std::shared_ptr<Core::Service::IChatListService> chatListService;
    std::shared_ptr<Core::Service::ISystemProxyService> systemProxyService;
};

class EditChatVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString AppId READ AppId WRITE setAppId)
    Q_PROPERTY(QString AppName READ AppName WRITE setAppName)
    Q_PROPERTY(bool UseProxy READ UseProxy WRITE setUseProxy)
    Q_PROPERTY(QString ProxyProtocol READ ProxyProtocol WRITE setProxyProtocol)
    Q_PROPERTY(QString Host READ Host WRITE setHost)
    Q_PROPERTY(int Port READ Port WRITE setPort)
    CORVANTI_OBSERVABLE(QString, AppId)
    CORVANTI_OBSERVABLE(QString, AppName)
    CORVANTI_OBSERVABLE(bool, UseProxy)
    CORVANTI_OBSERVABLE(QString, ProxyProtocol)
    CORVANTI_OBSERVABLE(QString, Host)
    CORVANTI_OBSERVABLE(int, Port)
    CORVANTI_OBSERVABLE(QString, UserName)
    CORVANTI_OBSERVABLE(QString, Password)
    CORVANTI_OBSERVABLE(QString, version)
    CORVANTI_OBSERVABLE(QString, UserOperatingSystem)
    CORVANTI_OBSERVABLE(QString, userAgent)
public:
    explicit EditChatVM(const QString &appId, std::shared_ptr<Core::Service::ISystemProxyService> proxies = {});

    // The "修改" button: checks the host, writes the account's proxy row back and confirms.
    void Save();
    // Writes the proxy row; false when the address is not valid, there is no row, or the store fails.
    bool editChat();

    DialogMessage ShowMessage = ShowPlainMessage;

private:
    void getUserPoxy();

    QString userId;
    std::shared_ptr<Core::Service::ISystemProxyService> systemProxyService;
};

} // namespace Corvanti::ViewModel

namespace Corvanti::View {

class AddChatWindow : public QDialog {
    Q_OBJECT
public:
    explicit AddChatWindow(ViewModel::AddChatWindowVM *vm, QWidget *parent = nullptr);

    QString AppRadioGroup() const { return m_AppRadioGroup; }
    void setAppRadioGroup(const QString &kind);

private:
    void refresh();

    ViewModel::AddChatWindowVM *m_vm;
    QString m_AppRadioGroup;
    Controls::ElSelect *m_kinds = nullptr;
    Controls::ElTextBox *m_remark = nullptr;
    Controls::ElButton *m_add = nullptr;
};

class EditChatWindow : public QDialog {
    Q_OBJECT
public:
    explicit EditChatWindow(ViewModel::EditChatVM *vm, QWidget *parent = nullptr);

private:
    ViewModel::EditChatVM *m_vm;
    Controls::ElTextBox *m_remark = nullptr;
};

} // namespace Corvanti::View
