#include "shell/settings/ProxySettingsView.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/viewmodel/Binding.h"
#include "core/i18n/T.h"
#include "core/utils/IocUtil.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Inputs.h"
#include "shell/settings/SystemProxyVM.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace Corvanti::Settings {

namespace {
QLabel *caption(const QString &text, QWidget *parent)
{
    return new QLabel(text, parent);
}
} // namespace

ProxySettingsView::ProxySettingsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProxySettingsView"));
    m_vm = Core::Utils::IocUtil::Instance().Resolve<SystemProxyVM>();
    if (!m_vm)
        throw InvalidOperationException(QStringLiteral("SystemProxyVM is not registered"));
    SystemProxyVM *vm = m_vm.get();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);

    auto *idRow = new QHBoxLayout;
    m_accountName = new Controls::TextBlock(this);
    m_accountName->setObjectName(QStringLiteral("accountName"));
    // An account's own name, cut with an ellipsis where it is longer (whole in its tooltip).
    m_accountName->setProperty("TrimmedByDesign", true);
    idRow->addWidget(m_accountName, 1);
    auto *toggle = new Controls::ElSwitch(this);
    toggle->setObjectName(QStringLiteral("useProxy"));
    Binding::bind(toggle, "IsChecked", vm, QStringLiteral("UseProxy"), BindingMode::TwoWay);
    idRow->addWidget(caption(QStringLiteral("开启代理"), this));
    idRow->addWidget(toggle);
    stack->addLayout(idRow);

    stack->addWidget(caption(QStringLiteral("*代理协议"), this));
    auto *protocol = new Controls::ElSelect(this);
    protocol->setObjectName(QStringLiteral("proxyProtocol"));
    protocol->setEditable(true);
    protocol->SetPlaceholder(QStringLiteral("请选择代理协议"));
    protocol->setProperty("class", QStringLiteral("el-textbox"));
    protocol->addItems({QStringLiteral("HTTP"), QStringLiteral("HTTPS")});
    protocol->setCurrentIndex(-1);
    Binding::bind(protocol, "currentText", vm, QStringLiteral("ProxyProtocol"), BindingMode::TwoWay);
    stack->addWidget(protocol);

    stack->addWidget(caption(QStringLiteral("*主机"), this));
    auto *host = new Controls::ElTextBox(this);
    host->setObjectName(QStringLiteral("proxyHost"));
    host->SetPlaceholder(QStringLiteral("请输入主机"));
    host->setProperty("class", QStringLiteral("single,el-textbox"));
    host->setFixedHeight(32);
    Binding::bind(host, "Text", vm, QStringLiteral("Host"), BindingMode::TwoWay);
    stack->addWidget(host);

    stack->addWidget(caption(QStringLiteral("*端口"), this));
    auto *port = new QSpinBox(this);
    port->setObjectName(QStringLiteral("proxyPort"));
    port->setProperty("class", QStringLiteral("el-input-number,el-textbox"));
    port->setRange(0, 65535);
    Binding::bind(port, "value", vm, QStringLiteral("Port"), BindingMode::TwoWay);
    stack->addWidget(port);

    stack->addWidget(caption(QStringLiteral("用户名"), this));
    auto *user = new Controls::ElTextBox(this);
    user->setObjectName(QStringLiteral("proxyUserName"));
    user->SetPlaceholder(QStringLiteral("请输入用户名"));
    user->setProperty("class", QStringLiteral("single,el-textbox"));
    user->setFixedHeight(32);
    Binding::bind(user, "Text", vm, QStringLiteral("UserName"), BindingMode::TwoWay);
    stack->addWidget(user);

    stack->addWidget(caption(QStringLiteral("密码"), this));
    auto *password = new QLineEdit(this);
    password->setObjectName(QStringLiteral("proxyPassword"));
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("请输入密码"));
    password->setProperty("class", QStringLiteral("single,el-textbox"));
    Binding::bind(password, "text", vm, QStringLiteral("Password"), BindingMode::TwoWay);
    stack->addWidget(password);

    auto *localRow = new QHBoxLayout;
    localRow->addWidget(caption(QStringLiteral("本机IP："), this));
    auto *local = new QLabel(QStringLiteral("0.0.0.0"), this);
    local->setObjectName(QStringLiteral("localIP"));
    connect(vm, &ObservableObject::PropertyChanged, local, [local, vm](const QString &name) {
        if (name == QLatin1String("localIP") && !vm->localIP().isEmpty())
            local->setText(vm->localIP());
    });
    localRow->addWidget(local, 1);
    stack->addLayout(localRow);

    auto *exitRow = new QHBoxLayout;
    exitRow->addWidget(caption(QStringLiteral("代理IP："), this));
    auto *exit = new QLabel(QStringLiteral("未开启代理"), this);
    exit->setObjectName(QStringLiteral("proxyIP"));
    connect(vm, &ObservableObject::PropertyChanged, exit, [exit, vm](const QString &name) {
        if (name == QLatin1String("ProxyIP"))
            exit->setText(vm->ProxyIP().isEmpty() ? QStringLiteral("未开启代理") : vm->ProxyIP());
    });
    exitRow->addWidget(exit, 1);
    stack->addLayout(exitRow);

    auto *test = new Controls::ElButton(this);
    test->setObjectName(QStringLiteral("testProxy"));
    test->setText(QStringLiteral("测试代理"));
    test->setProperty("class", QStringLiteral("primary"));
    test->setStyleSheet(QStringLiteral("QPushButton { border-radius: 7px; color: #303133; font-size: 14px; }"));
    std::weak_ptr<SystemProxyVM> weak = m_vm;
    connect(test, &QPushButton::clicked, this, [weak] {
        if (std::shared_ptr<SystemProxyVM> vm = weak.lock())
            fireAndForget(vm->Save(), QStringLiteral("proxy test"));
    });
    stack->addWidget(test);
    stack->addStretch();

    fireAndForget(Core::Utils::T::InitCultureOnLoaded(this), QStringLiteral("proxy panel texts"));
}

ProxySettingsView::~ProxySettingsView()
{
    disconnect(m_idWatch);
}

void ProxySettingsView::SetDataContext(ObservableObject *pageVm)
{
    disconnect(m_idWatch);
    m_context = pageVm;
    const auto load = [this] {
        showName();
        try {
            m_vm->Init(m_context);
        } catch (const std::exception &e) {
            Log::warning(QStringLiteral("the proxy of the account could not be loaded: %1").arg(describeException(e)));
        }
    };
    load();
    if (pageVm)
        m_idWatch = connect(pageVm, &ObservableObject::PropertyChanged, this, [this, load](const QString &name) {
            if (name == QLatin1String("ID"))
                load();
            else if (name == QLatin1String("AppName"))
                showName();
        });
}

void ProxySettingsView::showName()
{
    // The account as the user named it; one without a name is known by its id.
    const QString name = m_context ? m_context->GetValue(QStringLiteral("AppName")).toString() : QString();
    m_accountName->setText(name.trimmed().isEmpty() && m_context ? m_context->GetValue(QStringLiteral("ID")).toString()
                                                                 : name);
}

} // namespace Corvanti::Settings
