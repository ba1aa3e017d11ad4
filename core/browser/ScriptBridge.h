#pragma once
// The bridge between a hosted page and the host functions its product scripts call by name. The
// channel lives in the application world, an isolated script world: the product's own scripts
// (injected there) reach the host object, the page's scripts (main world) never see it.

#include <QString>

class QObject;
class QWebChannel;
class QWebEnginePage;

namespace Corvanti::Core {

class ScriptBridge {
public:
    // The global the product scripts find the host object under, in their world.
    static constexpr const char *HostGlobal = "corvantiHost";

    // Registers the host object on the page's channel in the application world and injects the
    // channel set-up there, before any other script of the document. Every call from the page passes
    // a BridgeGate (the page's child), which checks it and answers it; the channel returned is the
    // gate's, where host objects are registered and deregistered.
    static QWebChannel *Attach(QWebEnginePage *page, QObject *host, const QString &name = QStringLiteral("host"));
    // The world the product scripts run in.
    static quint32 World();
};

} // namespace Corvanti::Core
