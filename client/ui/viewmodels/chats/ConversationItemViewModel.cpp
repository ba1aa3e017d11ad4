/*
 * Turns one conversation record into the texts and flags a list row shows. The constructor derives
 * the title, preview, initial, username line and muted state once; the time label is instead
 * worked out from the stored clock on each read. An avatar comes in through LoadAvatar, which
 * decodes on the spot, or through ApplyAvatar with a finished image, and both paths end in
 * ApplyAvatar, which keeps the first usable picture. The static helpers work from their arguments
 * alone, so other code can format titles and times without a row.
 */
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"

#include "client/core/identity/Usernames.h"
#include "client/core/text/SearchMatching.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>

namespace Quelvan::Controls::ViewModels {

namespace {

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

qint64 systemNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// The order of the steps matters: the initial and the username line are made from m_title, and the
// username line also needs m_isGroup. An empty clock is replaced by the system one, so m_now can
// be called without a check. The muted state is fixed here and does not change when the mute runs
// out while the row lives.
ConversationItemViewModel::ConversationItemViewModel(Core::Models::Conversation model, Clock now, QObject *parent)
    : ObservableObject(parent), m_model(std::move(model)), m_now(now ? std::move(now) : Clock(systemNow))
{
    m_isGroup = IsGroupRecord(m_model);
    m_title = FormatTitle(m_model);
    m_preview = SingleLine(m_model.LastMessagePreview).value_or(QStringLiteral("尚无消息"));
    m_initial = Initial(m_title.trimmed());
    if (!m_isGroup)
        m_usernameLine = Core::Util::ConversationUsername::ForListRow(m_model.Username.value_or(QString()), m_title);
    m_isMuted = m_model.MutedUntilMs > m_now();
    Draft = m_model.Draft;
    DraftStyles = m_model.DraftStyles;
}

// The Id prefix counts as well as the flag: a record with IsGroup false and the Id "group:abc" is
// still a group.
bool ConversationItemViewModel::IsGroupRecord(const Core::Models::Conversation &model)
{
    return model.IsGroup || model.Id.startsWith(QLatin1String("GROUP:"), Qt::CaseInsensitive);
}

bool ConversationItemViewModel::CanLoadAvatar() const
{
    return m_avatar.isNull() && !blank(m_model.AvatarPath);
}

QString ConversationItemViewModel::UnreadLabel() const
{
    return m_model.UnreadCount > 99 ? QStringLiteral("99+") : QString::number(m_model.UnreadCount);
}

QString ConversationItemViewModel::TimeLabel() const
{
    return FormatChatTime(m_model.LastMessageAtMs, m_now());
}

void ConversationItemViewModel::RequestListMenu()
{
    if (ListMenuRequested)
        ListMenuRequested(this);
}

void ConversationItemViewModel::LoadAvatar()
{
    if (!CanLoadAvatar())
        return;
    ApplyAvatar(TryLoadAvatar(m_model.AvatarPath));
}

// A null image is dropped without a notice, so after a failed decode CanLoadAvatar stays true and
// a later try is possible. The image is stored before the notices go out, because their receivers
// read it back.
void ConversationItemViewModel::ApplyAvatar(QImage image)
{
    if (image.isNull() || !m_avatar.isNull())
        return;
    m_avatar = std::move(image);
    RaisePropertyChanged(QStringLiteral("AvatarImage"));
    RaisePropertyChanged(QStringLiteral("HasAvatar"));
    if (AvatarLoaded)
        AvatarLoaded(this);
}

bool ConversationItemViewModel::MatchesPick(const QString &query) const
{
    return Core::Util::ConversationPickSearch::Matches(query, m_title, ServiceIdText(), UsernameText(), m_isGroup);
}

// Titles that are really group identifiers are not shown. "group:abc" on a group record gives the
// generic group name; on a direct chat it gives the service id, or "Chat" without one.
QString ConversationItemViewModel::FormatTitle(const Core::Models::Conversation &model)
{
    const QString t = model.Title.trimmed();
    if (!t.isEmpty() && !t.startsWith(QLatin1String("group:"), Qt::CaseInsensitive) &&
        !t.startsWith(QLatin1String("gvmk:"), Qt::CaseInsensitive))
        return t;
    if (IsGroupRecord(model))
        return QStringLiteral("群组");
    return model.ServiceId.value_or(QStringLiteral("Chat"));
}

// Runs of breaks, tabs and spaces become one space and those at the ends vanish: " a\r\n\tb "
// gives "a b".
std::optional<QString> ConversationItemViewModel::SingleLine(const std::optional<QString> &text)
{
    if (blank(text))
        return std::nullopt;
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t ]+"));
    return text->split(breaks, Qt::SkipEmptyParts).join(u' ');
}

QString ConversationItemViewModel::FormatChatTime(qint64 unixMs)
{
    return FormatChatTime(unixMs, systemNow());
}

// The first matching step wins, from the most recent to the oldest. 59'999 ms gives "now" and
// 60'000 gives "1m"; a time ahead of the clock has a negative difference and also gives "now".
// Minutes are tested before dates, so a message of 23:50 read at 00:10 shows "20m", not
// "Yesterday".
QString ConversationItemViewModel::FormatChatTime(qint64 unixMs, qint64 nowMs)
{
    if (unixMs <= 0)
        return QString();
    const qint64 d = nowMs - unixMs;
    if (d < 60'000)
        return QStringLiteral("now");
    if (d < 3'600'000)
        return QString::number(d / 60'000) + u'm';
    const QDateTime then = QDateTime::fromMSecsSinceEpoch(unixMs, Qt::LocalTime);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime);
    const QLocale locale;
    if (then.date() == now.date()) {
        // "h:mm tt": the hour on the 12-hour clock and the locale's AM or PM text.
        const QTime time = then.time();
        // Hours 0 and 12 both show as 12, and 13:05 becomes 1:05 with the PM text.
        const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
        return QString::number(hour) + u':' + QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) + u' ' +
               (time.hour() < 12 ? locale.amText() : locale.pmText());
    }
    if (then.date() == now.date().addDays(-1))
        return QStringLiteral("Yesterday");
    // Counts elapsed time, not calendar days: from 604'800'000 ms on, the date is shown.
    if (d < 7LL * 86'400'000)
        return locale.dayName(then.date().dayOfWeek(), QLocale::ShortFormat);
    return locale.toString(then.date(), QStringLiteral("M/d/yy"));
}

QString ConversationItemViewModel::Initial(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("?");
    const QChar c = text.at(0);
    if (c >= u'a' && c <= u'z')
        return QString(QChar(c.unicode() - u'a' + u'A'));
    if (c.unicode() >= 128 && !c.isSurrogate())
        return QString(c.toUpper());
    return QString(c);
}

// Trimming comes first, so " @@ann" gives "ann".
QString ConversationItemViewModel::WithoutLeadingAt(const QString &text)
{
    QString t = text.trimmed();
    qsizetype i = 0;
    while (i < t.size() && t.at(i) == u'@')
        ++i;
    return t.mid(i);
}

QImage ConversationItemViewModel::TryLoadAvatar(const std::optional<QString> &path)
{
    if (blank(path) || !QFileInfo::exists(*path))
        return QImage();
    QImageReader reader(*path);
    // Must be set before read() for the orientation stored in the file to be applied.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace Quelvan::Controls::ViewModels
