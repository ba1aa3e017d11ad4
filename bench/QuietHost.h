#pragma once
// A host for the client's view that offers nothing: the view's own work is what a benchmark times.

#include "client/ui/host/IRovoziAppHost.h"

namespace Quelvan::Benchmarks {

struct QuietHost : Quelvan::Controls::Host::IRovoziAppHost {
    void RequestQuit() override {}
    void ApplyScreenSecurity(bool) override {}
    void ApplyAlwaysOnTop(bool) override {}
    void ApplyUnreadBadge(int) override {}
    void PreparePopup(QWidget *) override {}
    void SyncVideoHost(bool, bool, const QString &, bool, int, const std::function<void(const QString &)> &) override {}
    QStringList GetClipboardFilePaths() override { return {}; }
    std::optional<QString> GetClipboardText() override { return std::nullopt; }
    bool TryPeekClipboardImage(bool &image, bool &text) override
    {
        image = text = false;
        return false;
    }
};

} // namespace Quelvan::Benchmarks
