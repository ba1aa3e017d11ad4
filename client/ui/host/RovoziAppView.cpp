#include "client/ui/host/RovoziAppView.h"

#include "client/ui/host/IRovoziAppHost.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "common/Tasks.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Quelvan::Controls::Host {

RovoziAppView::RovoziAppView(ViewModels::MainViewModel *viewModel, IRovoziAppHost *host, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_host(host)
{
    setObjectName(QStringLiteral("RovoziAppView"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Rovozi"), this);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setWordWrap(true);
    m_rows = new QListWidget(this);
    m_rows->setObjectName(QStringLiteral("timeline"));
    m_composer = new QLineEdit(this);
    m_composer->setObjectName(QStringLiteral("composer"));
    auto *send = new QPushButton(QStringLiteral("发送"), this);
    send->setObjectName(QStringLiteral("send"));
    auto *composerRow = new QHBoxLayout;
    composerRow->addWidget(m_composer, 1);
    composerRow->addWidget(send);
    // Registration by phone while no account is registered.
    m_register = new QWidget(this);
    m_register->setObjectName(QStringLiteral("register"));
    auto *registerRow = new QHBoxLayout(m_register);
    registerRow->setContentsMargins(0, 0, 0, 0);
    auto *country = new QLineEdit(QStringLiteral("+1"), m_register);
    country->setObjectName(QStringLiteral("registerCountry"));
    country->setMaximumWidth(60);
    auto *number = new QLineEdit(m_register);
    number->setObjectName(QStringLiteral("registerNumber"));
    number->setPlaceholderText(QStringLiteral("手机号"));
    auto *sendCode = new QPushButton(QStringLiteral("发送验证码"), m_register);
    auto *code = new QLineEdit(m_register);
    code->setObjectName(QStringLiteral("registerCode"));
    code->setPlaceholderText(QStringLiteral("验证码"));
    auto *complete = new QPushButton(QStringLiteral("注册账户"), m_register);
    registerRow->addWidget(country);
    registerRow->addWidget(number, 1);
    registerRow->addWidget(sendCode);
    registerRow->addWidget(code);
    registerRow->addWidget(complete);
    connect(sendCode, &QPushButton::clicked, this, [this, country, number] {
        if (!m_viewModel || m_disposed)
            return;
        QPointer<ViewModels::MainViewModel> vm = m_viewModel;
        auto run = [](QPointer<ViewModels::MainViewModel> vm, QString cc, QString national) -> QCoro::Task<void> {
            auto switching = vm->SwitchToRegisterModeAsync();
            co_await std::move(switching);
            if (!vm)
                co_return;
            vm->setRegisterCountryCode(cc);
            vm->setRegisterNationalNumber(national);
            auto sending = vm->SendSmsRegistrationAsync();
            co_await std::move(sending);
        };
        Corvanti::fireAndForget(run(vm, country->text().trimmed(), number->text().trimmed()),
                                QStringLiteral("registration code"));
    });
    connect(complete, &QPushButton::clicked, this, [this, code] {
        if (!m_viewModel || m_disposed)
            return;
        m_viewModel->setRegisterVerificationCode(code->text().trimmed());
        Corvanti::fireAndForget(m_viewModel->CompletePhoneRegistrationAsync(), QStringLiteral("registration"));
    });
    // A direct chat with another account, by its id.
    m_newChat = new QLineEdit(this);
    m_newChat->setObjectName(QStringLiteral("newChat"));
    m_newChat->setPlaceholderText(QStringLiteral("新聊天：对方的账户 ID"));
    connect(m_newChat, &QLineEdit::returnPressed, this, [this] {
        const QString id = m_newChat->text().trimmed();
        if (!m_viewModel || m_disposed || id.isEmpty())
            return;
        m_newChat->clear();
        Corvanti::fireAndForget(m_viewModel->OpenDirectChatAsync(id, QString(), QString()), QStringLiteral("new chat"));
    });

    layout->addWidget(title);
    layout->addWidget(m_status);
    layout->addWidget(m_register);
    layout->addWidget(m_newChat);
    layout->addWidget(m_rows, 1);
    layout->addLayout(composerRow);

    connect(m_composer, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_viewModel && !m_disposed)
            m_viewModel->setComposeText(text);
    });
    connect(send, &QPushButton::clicked, this, [this] {
        if (m_viewModel && !m_disposed)
            m_viewModel->TrySendCompose();
    });
    if (m_viewModel)
        m_changes = connect(m_viewModel.data(), &Corvanti::ObservableObject::PropertyChanged, this, [this] { refresh(); });
    // Rows change their processed lines without a notice of the session's view model.
    m_refresh = new QTimer(this);
    m_refresh->setInterval(250);
    connect(m_refresh, &QTimer::timeout, this, [this] { refresh(); });
    m_refresh->start();
    refresh();
}

RovoziAppView::~RovoziAppView() = default;

void RovoziAppView::refresh()
{
    if (m_disposed || !m_viewModel)
        return;
    m_status->setText(m_viewModel->StatusText());
    m_register->setVisible(!m_viewModel->IsRegistered());
    m_newChat->setVisible(m_viewModel->IsRegistered());
    if (m_composer->text() != m_viewModel->ComposeText())
        m_composer->setText(m_viewModel->ComposeText());
    m_composer->setPlaceholderText(m_viewModel->ComposerHint());
    const auto rows = m_viewModel->ProcessingRows();
    QStringList lines;
    for (const auto *row : rows) {
        QString line = (row->IsOutgoing() ? QStringLiteral("→ ") : QStringLiteral("← ")) + row->Body();
        if (!row->ProcessedText().isEmpty())
            line += QStringLiteral("\n    ") + row->ProcessedText();
        lines << line;
    }
    if (m_rows->count() != lines.size()) {
        m_rows->clear();
        m_rows->addItems(lines);
        return;
    }
    for (int i = 0; i < lines.size(); ++i)
        if (m_rows->item(i)->text() != lines[i])
            m_rows->item(i)->setText(lines[i]);
}

void RovoziAppView::HandlePreviewMouseDown(QMouseEvent *)
{
    ++m_forwardedInput;
}

void RovoziAppView::HandleKeyDown(QKeyEvent *event)
{
    ++m_forwardedInput;
    if (m_disposed || !m_viewModel || !event)
        return;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_composer->hasFocus())
        m_viewModel->TrySendCompose();
}

void RovoziAppView::ApplyHostState()
{
    if (m_disposed || !m_host)
        return;
    ++m_hostStateApplied;
    // The stand-in keeps no screen-security, top-most or media-viewer state of its own: no video open.
    m_host->SyncVideoHost(false, false, QString(), false, [](const QString &) {});
}

void RovoziAppView::DisposeView()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(m_changes);
    m_refresh->stop();
}

} // namespace Quelvan::Controls::Host
