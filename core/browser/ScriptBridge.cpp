#include "core/browser/ScriptBridge.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace Corvanti::Core {

namespace {

QString channelLibrary()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the web channel script is not available");
    return QString::fromUtf8(file.readAll());
}

// Quotes a name for a script snippet: only letters, digits and '_' are kept.
QString identifier(const QString &name)
{
    QString out;
    for (const QChar c : name)
        if (c.isLetterOrNumber() || c == QLatin1Char('_'))
            out.append(c);
    return out;
}

} // namespace

quint32 ScriptBridge::World()
{
    return QWebEngineScript::ApplicationWorld;
}

QWebChannel *ScriptBridge::Attach(QWebEnginePage *page, QObject *host, const QString &name)
{
    auto *channel = new QWebChannel(page);
    channel->registerObject(name, host);
    page->setWebChannel(channel, World());

    QWebEngineScript setup;
    setup.setName(QStringLiteral("corvanti-bridge"));
    setup.setWorldId(World());
    setup.setInjectionPoint(QWebEngineScript::DocumentCreation);
    setup.setRunsOnSubFrames(false);
    setup.setSourceCode(
        channelLibrary() +
        QStringLiteral("\n;new QWebChannel(qt.webChannelTransport, function (c) { window.%1 = c.objects.%2; });\n")
            .arg(QString::fromLatin1(HostGlobal), identifier(name)));
    page->scripts().insert(setup);
    return channel;
}

} // namespace Corvanti::Core
