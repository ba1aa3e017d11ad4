// Serves the backend stand-in (with one demo account), the AI-gateway stand-in and the local chat
// service on 127.0.0.1 and prints, one per line, the environment that points the workstation at
// them. Runs until killed.
#include "tests/standin/BackendStandIn.h"
#include "tests/standin/ChatServiceStandIn.h"

#include <QCoreApplication>

#include <cstdio>

using Corvanti::Testing::AiGatewayStandIn;
using Corvanti::Testing::BackendStandIn;
using Corvanti::Testing::ChatServiceStandIn;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString email = QStringLiteral("demo@corvanti.test");
    const QString password = QStringLiteral("demo123456");

    BackendStandIn backend;
    backend.start();
    backend.AddAccount(email, password);
    AiGatewayStandIn gateway;
    gateway.start();
    ChatServiceStandIn chat;
    chat.start();

    const auto line = [](const QString &text) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    };
    line(QStringLiteral("CORVANTI_BACKEND_URL=%1").arg(backend.url().toString()));
    line(QStringLiteral("CORVANTI_BACKEND_KEY=%1").arg(QString::fromLatin1(BackendStandIn::PublishableKey)));
    line(QStringLiteral("CORVANTI_SUBACCOUNT_DOMAIN=%1").arg(QString::fromLatin1(BackendStandIn::SubAccountDomain)));
    line(QStringLiteral("CORVANTI_PUBLIC_IP_URL=%1").arg(backend.url(QStringLiteral("/ip")).toString()));
    line(QStringLiteral("CORVANTI_AI_GATEWAY_URL=%1").arg(gateway.url().toString()));
    line(QStringLiteral("CORVANTI_SERVICE_BASE_URL=%1").arg(chat.baseUrl()));
    line(QStringLiteral("# demo account: %1 / %2").arg(email, password));
    return app.exec();
}
