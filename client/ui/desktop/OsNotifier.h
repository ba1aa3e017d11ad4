#pragma once
// Desktop notices for incoming messages: a short-lived notice from "Rovozi" with a title of at most
// 63 and a body of at most 255 UTF-16 units on one line each, shown for 5 s, silent when sounds are
// off. A notice that cannot be shown is lost without a word.

#include "platform/desktop/DesktopNotifications.h"

#include <QString>

#include <memory>

namespace Quelvan::Controls::Desktop {

namespace EphemeralBalloon {

inline constexpr int TitleLimit = 63;
inline constexpr int BodyLimit = 255;
inline constexpr int TimeoutMs = 5000;

// An absent text becomes empty, line breaks blanks, the ends are trimmed, then the text is cut to
// max UTF-16 units (one fewer where the cut would split a surrogate pair).
QString Truncate(const QString &text, int max);
// The notice as it is handed to the desktop: the body escaped for servers that read markup.
Corvanti::Platform::Desktop::DesktopNotice Prepare(const QString &title, const QString &body, bool playSound);
void Show(const QString &title, const QString &body, bool playSound);

} // namespace EphemeralBalloon

namespace OsNotifier {

// Whether the event loop notifies for the chat that is open; nothing sets it.
bool &NotifyEvenIfConversationOpen();

// Where notices go (the session bus's notification service by default; tests give their own).
void UseSink(std::shared_ptr<Corvanti::Platform::Desktop::INotificationSink> sink);

// Shows title and body, honouring playSound; the other arguments name the account for desktops
// that would group by them and are not shown.
void Show(const QString &title, const QString &body, const QString &conversationId, bool playSound,
          const QString &accountLabel, const QString &instanceName, const QString &userId);

} // namespace OsNotifier

} // namespace Quelvan::Controls::Desktop
