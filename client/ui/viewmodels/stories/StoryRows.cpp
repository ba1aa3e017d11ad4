#include "client/ui/viewmodels/stories/StoryRows.h"

#include "client/core/stories/wire/StoryCaptionWire.h"
#include "client/core/stories/wire/StoryOnboardingWire.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QTextBoundaryFinder>

namespace Quelvan::Controls::ViewModels {

namespace Wire = Core::Util;

namespace StoryRowTexts {

QString Initial(const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    return QLocale().toUpper(trimmed.left(end > 0 ? end : 1));
}

QString ListTime(qint64 timestampMs, qint64 nowMs)
{
    if (timestampMs <= 0)
        return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(timestampMs).toLocalTime();
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime().date();
    const QLocale locale;
    if (at.date() == today)
        return locale.toString(at.time(), QStringLiteral("HH:mm"));
    if (at.date() == today.addDays(-1))
        return QStringLiteral("昨天");
    return locale.toString(at.date(), QStringLiteral("M/d"));
}

QString ShortTime(qint64 timestampMs)
{
    if (timestampMs <= 0)
        return {};
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(timestampMs).toLocalTime().time(), QLocale::ShortFormat);
}

QString Cut(const QString &text, int maxGraphemes)
{
    const QString trimmed = text.trimmed();
    if (Wire::StoryCaptionWire::TextElementCount(trimmed) <= maxGraphemes)
        return trimmed;
    return Wire::StoryCaptionWire::Truncate(trimmed, maxGraphemes) + QStringLiteral("…");
}

QImage TryLoadImage(const std::optional<QString> &path)
{
    if (!path || path->trimmed().isEmpty() || !QFileInfo(*path).isFile())
        return {};
    QImageReader reader(*path);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace StoryRowTexts

StoryItemViewModel::StoryItemViewModel(const Core::Models::StoryItem &item, QString title, bool hasReplyBadge,
                                       std::optional<QString> avatarPath, qint64 nowMs)
    : m_item(item), m_title(std::move(title)), m_hasReplyBadge(hasReplyBadge),
      m_initial(StoryRowTexts::Initial(m_title)), m_avatar(StoryRowTexts::TryLoadImage(avatarPath)),
      m_thumbnail(StoryRowTexts::TryLoadImage(item.LocalPath)),
      m_timeLabel(StoryRowTexts::ListTime(item.TimestampMs, nowMs))
{
}

bool StoryItemViewModel::CanReply() const
{
    return m_item.AllowsReplies && !m_item.IsOutgoing && m_item.TimestampMs > 0 &&
           !m_item.AuthorServiceId.trimmed().isEmpty();
}

bool StoryItemViewModel::IsOfficial() const
{
    return Wire::StoryOnboardingWire::IsRovozi(m_item.AuthorServiceId);
}

QString StoryItemViewModel::Key() const
{
    return m_item.AuthorServiceId + u'\n' + QString::number(m_item.TimestampMs);
}

bool StoryItemViewModel::SameStory(const QString &authorServiceId, qint64 timestampMs) const
{
    return m_item.TimestampMs == timestampMs &&
           m_item.AuthorServiceId.compare(authorServiceId, Qt::CaseInsensitive) == 0;
}

QString StoryReplyViewModel::ToString() const
{
    const QString body = StoryRowTexts::Cut(Body, 40);
    QString text = Title.trimmed().isEmpty() ? SenderServiceId : Title;
    if (!body.isEmpty())
        text += QStringLiteral("：") + body;
    const QString time = TimeLabel();
    if (!time.trimmed().isEmpty())
        text += QStringLiteral(" · ") + time;
    return text;
}

QString StoryViewerViewModel::ToString() const
{
    const QString time = TimeLabel();
    return time.trimmed().isEmpty() ? Title : Title + QStringLiteral(" · ") + time;
}

} // namespace Quelvan::Controls::ViewModels
