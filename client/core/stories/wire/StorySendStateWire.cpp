/*
 * Turns per-recipient send states into labels, ranks and the lines of a viewer list, and maps
 * receipt types to states. The functions share no data. Group is the main path: it gathers the
 * recipients of one status at a time, sorts them by title and puts a Label line above them.
 */
#include "client/core/stories/wire/StorySendStateWire.h"

#include "client/core/stories/wire/StoryDetailsWire.h"

#include <algorithm>

namespace Quelvan::Core::Util {

using Models::StorySendState;
using Models::StorySendStatus;

QString StorySendStateWire::Label(StorySendStatus status)
{
    switch (status) {
    case StorySendStatus::Pending:
        return QStringLiteral("发送中");
    case StorySendStatus::Sent:
        return QStringLiteral("已发送");
    case StorySendStatus::Delivered:
        return QStringLiteral("已送达");
    case StorySendStatus::Read:
        return QStringLiteral("已读");
    case StorySendStatus::Viewed:
        return QStringLiteral("已查看");
    case StorySendStatus::Failed:
        return QStringLiteral("发送失败");
    }
    // Reached for a value outside the enum, for instance one cast from a stored number; it gets an
    // empty label.
    return QStringLiteral("");
}

// Makes progress comparable as a number, so Read outranks Delivered. Failed is no stage of
// progress and gets -1, below Pending.
int StorySendStateWire::Rank(StorySendStatus status)
{
    const int n = static_cast<int>(status);
    return n >= 0 && n <= static_cast<int>(StorySendStatus::Viewed) ? n : -1;
}

QString StorySendStateWire::Format(StorySendStatus status)
{
    return Models::StorySendStatusName(status);
}

std::optional<StorySendStatus> StorySendStateWire::TryParse(const QString &text)
{
    if (text.isNull())
        return std::nullopt;
    return Models::TryParseStorySendStatus(text);
}

std::optional<StorySendStatus> StorySendStateWire::TryFromReceipt(int receiptType)
{
    switch (receiptType) {
    case 0:
        return StorySendStatus::Delivered;
    case 1:
        return StorySendStatus::Read;
    case 2:
        return StorySendStatus::Viewed;
    default:
        return std::nullopt;
    }
}

// Letter case matters here, so "AB" and "ab" are different people. Two blank ids do not match.
bool StorySendStateWire::IsSender(const QString &recipientId, const QString &senderId)
{
    const QString r = recipientId.trimmed();
    const QString s = senderId.trimmed();
    return !r.isEmpty() && !s.isEmpty() && r == s;
}

QList<StorySendStateLine> StorySendStateWire::Group(const QList<StorySendState> &states,
                                                    const std::function<QString(const QString &)> &titleOf,
                                                    const QString &senderId)
{
    // This array alone sets the order of the sections; a status missing from it would drop its
    // recipients from the list.
    static constexpr StorySendStatus order[] = {StorySendStatus::Failed, StorySendStatus::Viewed,
                                                StorySendStatus::Read,   StorySendStatus::Delivered,
                                                StorySendStatus::Sent,   StorySendStatus::Pending};
    struct Row {
        QString title;
        // Points into the caller's list, which outlives the row because Group takes it by
        // reference and does not change it.
        const StorySendState *state;
    };
    QList<StorySendStateLine> lines;
    for (StorySendStatus status : order) {
        QList<Row> rows;
        for (const StorySendState &s : states) {
            // A state without a recipient id could not be shown as a person, so it is dropped
            // along with the sender's own.
            if (s.RecipientServiceId.trimmed().isEmpty() || IsSender(s.RecipientServiceId, senderId) ||
                s.Status != status)
                continue;
            // titleOf may be an empty function; calling it then would throw, so the title stays
            // empty and the id is shown below.
            rows.append(Row{titleOf ? titleOf(s.RecipientServiceId) : QString(), &s});
        }
        // Skipping here keeps a header from appearing with nobody under it.
        if (rows.isEmpty())
            continue;
        // Compares titles without regard to case; the stable sort keeps recipients with equal
        // titles in their input order. Untitled rows sort by their empty title, hence first, not
        // by the id displayed.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row &a, const Row &b) { return a.title.toUpper().compare(b.title.toUpper()) < 0; });
        lines.append(StorySendStateLine{Label(status), true});
        for (const Row &row : rows) {
            QString text = row.title.trimmed().isEmpty() ? row.state->RecipientServiceId : row.title;
            // A time of 0 or less means no update time is known, so the line ends after the name.
            if (row.state->UpdatedAtMs > 0)
                text += QStringLiteral(" · ") + StoryDetailsWire::FormatSent(row.state->UpdatedAtMs);
            lines.append(StorySendStateLine{text, false});
        }
    }
    return lines;
}

} // namespace Quelvan::Core::Util
