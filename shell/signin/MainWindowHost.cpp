#include "shell/signin/MainWindowHost.h"

#include "core/state/CurrentUserUtil.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvanti::SignIn {

namespace {
QMutex g_mutex;
MainWindowHost g_host;
} // namespace

void MainWindowHost::Register(MainWindowHost host)
{
    QMutexLocker lock(&g_mutex);
    g_host = std::move(host);
}

MainWindowHost MainWindowHost::Current()
{
    QMutexLocker lock(&g_mutex);
    if (g_host.Create)
        return g_host;
    MainWindowHost standIn;
    standIn.ViewModel = [] { return nullptr; };
    standIn.Create = [] { return new StandIn::MainWindow; };
    return standIn;
}

namespace StandIn {

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("科文迪翻译"));
    resize(480, 240);
    auto *layout = new QVBoxLayout(this);
    auto *who = new QLabel(
        QStringLiteral("已登录：%1").arg(Core::Utils::CurrentUserUtil::Instance().CurrentUser.UserName), this);
    who->setObjectName(QStringLiteral("signedInUser"));
    who->setAlignment(Qt::AlignCenter);
    layout->addWidget(who);
    auto *signOut = new QPushButton(QStringLiteral("退出登录"), this);
    signOut->setObjectName(QStringLiteral("signOut"));
    connect(signOut, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(signOut, 0, Qt::AlignCenter);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit Closed();
}

} // namespace StandIn

} // namespace Corvanti::SignIn
