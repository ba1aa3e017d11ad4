#pragma once
// The desktop's file manager over the session bus (org.freedesktop.FileManager1).

#include <QDBusConnection>
#include <QStringList>

#include <functional>
#include <memory>

namespace Corvanti::Platform::Desktop {

class IFileManager {
public:
    virtual ~IFileManager() = default;
    // Opens the items' folders with the items selected; uris are file URIs, each handed over as one
    // argument. done runs later on the caller's thread (it needs its event loop): false when no file
    // manager answered or it refused.
    virtual void ShowItems(const QStringList &uris, std::function<void(bool shown)> done) = 0;
};

std::unique_ptr<IFileManager> CreateFreedesktopFileManager(const QDBusConnection &bus);

} // namespace Corvanti::Platform::Desktop
