#include "core/browser/ScriptBridge.h"

#include "core/browser/BridgeGate.h"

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
    // The engine's channel carries one object, the gate; the host objects sit on the gate's channel,
    // whose messages pass the gate as text, so that every call is checked and answered there.
    auto *gate = new BridgeGate(page);
    gate->Channel()->registerObject(name, host);
    auto *engineChannel = new QWebChannel(gate);
    engineChannel->registerObject(QStringLiteral("gate"), gate);
    page->setWebChannel(engineChannel, World());

    QWebEngineScript setup;
    setup.setName(QStringLiteral("corvanti-bridge"));
    setup.setWorldId(World());
    setup.setInjectionPoint(QWebEngineScript::DocumentCreation);
    setup.setRunsOnSubFrames(false);
    setup.setSourceCode(channelLibrary() + QStringLiteral(R"(
;new QWebChannel(qt.webChannelTransport, function (outer) {
  var gate = outer.objects.gate;
  var inner = { send: function (text) { gate.post(text); } };
  gate.deliver.connect(function (text) { if (inner.onmessage) inner.onmessage({ data: text }); });
  new QWebChannel(inner, function (c) { window.%1 = c.objects.%2; });
});
)")
                                                  .arg(QString::fromLatin1(HostGlobal), identifier(name)));
    page->scripts().insert(setup);
    return gate->Channel();
}

} // namespace Corvanti::Core
