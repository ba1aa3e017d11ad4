/*
 * Turns a title and body into a desktop notice and hands it to the current sink. OsNotifier::Show
 * passes to EphemeralBalloon::Show, which prepares the texts and creates the session bus sink on
 * first use if none was set. UseSink and Show share one static slot.
 */
#include "client/ui/desktop/OsNotifier.h"

#include "common/Logging.h"

#include <QDBusConnection>

namespace Quelvan::Controls::Desktop {
namespace {

using Corvanti::Platform::Desktop::DesktopNotice;
using Corvanti::Platform::Desktop::INotificationSink;

std::shared_ptr<INotificationSink> &sinkSlot()
{
    static std::shared_ptr<INotificationSink> sink;
    return sink;
}

// Works in a single pass, so the ampersands it inserts are not escaped a second time.
QString escapeMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QLatin1StringView("&amp;");
        else if (c == u'<')
            escaped += QLatin1StringView("&lt;");
        else if (c == u'>')
            escaped += QLatin1StringView("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

QString EphemeralBalloon::Truncate(const QString &text, int max)
{
    QString prepared = text;
    // A CR LF pair becomes two blanks. Trimming comes before measuring, so blanks at the ends do
    // not use up the limit.
    prepared.replace(u'\r', u' ').replace(u'\n', u' ');
    prepared = prepared.trimmed();
    if (max < 0)
        max = 0;
    if (prepared.size() <= max)
        return prepared;
    // Half a pair is no text at all: the bus would refuse the whole notice.
    qsizetype cut = max;
    // The text is longer than max here, so reading at cut is in range. With max 63 and a pair at
    // indexes 62 and 63, the cut moves to 62.
    if (cut > 0 && prepared.at(cut - 1).isHighSurrogate() && prepared.at(cut).isLowSurrogate())
        --cut;
    return prepared.left(cut);
}

DesktopNotice EphemeralBalloon::Prepare(const QString &title, const QString &body, bool playSound)
{
    DesktopNotice notice;
    notice.appName = QStringLiteral("Rovozi");
    notice.summary = Truncate(title, TitleLimit);
    // Escaping follows the cut, so no entity is ever split; the escaped body may therefore be
    // longer than BodyLimit.
    notice.body = escapeMarkup(Truncate(body, BodyLimit));
    notice.expireTimeoutMs = TimeoutMs;
    notice.suppressSound = !playSound;
    return notice;
}

void EphemeralBalloon::Show(const QString &title, const QString &body, bool playSound)
{
    std::shared_ptr<INotificationSink> &sink = sinkSlot();
    if (!sink)
        sink = Corvanti::Platform::Desktop::CreateFreedesktopNotifications(QDBusConnection::sessionBus());
    sink->Show(Prepare(title, body, playSound));
}

bool &OsNotifier::NotifyEvenIfConversationOpen()
{
    static bool notifyEvenIfOpen = false;
    return notifyEvenIfOpen;
}

void OsNotifier::UseSink(std::shared_ptr<INotificationSink> sink)
{
    // Setting an empty pointer makes the next notice create the default sink again.
    sinkSlot() = std::move(sink);
}

void OsNotifier::Show(const QString &title, const QString &body, const QString &, bool playSound, const QString &,
                      const QString &, const QString &)
{
    // A standard exception from preparing or sending ends here as a log line, so a failed notice
    // does not disturb the caller.
    try {
        EphemeralBalloon::Show(title, body, playSound);
    } catch (const std::exception &e) {
        Corvanti::Log::info(QStringLiteral("Notification not shown: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace Quelvan::Controls::Desktop
