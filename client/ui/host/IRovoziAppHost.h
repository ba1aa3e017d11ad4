#pragma once
// What the client's view asks of the program that shows it (the workstation page), ten members in
// this order. Only TryShowCaptcha has a default: a host that keeps it shows no captcha page.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace Quelvan::Controls::Host {

class IRovoziAppHost {
public:
    virtual ~IRovoziAppHost() = default;

    virtual void RequestQuit() = 0;
    virtual void ApplyScreenSecurity(bool enabled) = 0;
    virtual void ApplyAlwaysOnTop(bool enabled) = 0;
    // The account's total unread count for the host's own badge; a host may ignore it.
    virtual void ApplyUnreadBadge(int count) = 0;
    // A pop-up of the view takes the host's style sheet before it is shown.
    virtual void PreparePopup(QWidget *popup) = 0;
    // The media viewer shows (or stops showing) a video; the host places the video window, leaving
    // bottomReserve pixels at the bottom free for what the viewer shows there (a story's reply bar).
    virtual void SyncVideoHost(bool playerOpen, bool isVideo, const QString &path, bool loop, int bottomReserve,
                               const std::function<void(const QString &)> &reportError) = 0;
    virtual QStringList GetClipboardFilePaths() = 0;
    virtual std::optional<QString> GetClipboardText() = 0;
    virtual bool TryPeekClipboardImage(bool &hasImage, bool &hasText) = 0;
    // A host that shows captcha pages answers true and calls onToken with the solved token; the
    // view opens the page outside otherwise.
    virtual bool TryShowCaptcha(const QString &url, const std::function<void(const QString &)> &onToken)
    {
        (void)url;
        (void)onToken;
        return false;
    }
};

} // namespace Quelvan::Controls::Host
