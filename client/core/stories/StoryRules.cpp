/*
 * These rules are stateless functions: the caller passes in the stored value and gets back a new
 * value, an answer or, from Apply, a filled text attachment. Style and background values pass
 * through their Normalize before a switch, so a number this client does not know ends up as
 * Regular or None instead of failing. The colour rules build on one another: Foreground and Chip
 * pick the numbers, and both the brush texts and Apply read from those two, so preview and message
 * stay in step.
 */
#include "client/core/stories/StoryRules.h"

#include "client/core/stories/wire/StoryBackgroundWire.h"

#include "RovoziService.pb.h"

namespace Quelvan::Core::Util {

using Models::StorySendStatus;
using Models::StoryTextBackground;
using Models::StoryTextStyle;

// The 0 returned for an unset timestamp is the same 0 that IsExpired reads as no expiry. A
// timestamp of 1,000 gives 86,401,000.
qint64 StoryExpire::ExpiresAt(qint64 timestampMs)
{
    return timestampMs <= 0 ? 0 : timestampMs + LifetimeMs;
}

bool StoryExpire::IsExpired(qint64 expiresAtMs, qint64 nowMs)
{
    // The first test keeps an expiry of 0 from counting as long past. The limit itself is already
    // expired: with an expiry of 86,401,000, a clock at 86,400,999 is too early and 86,401,000 is
    // enough.
    return expiresAtMs > 0 && nowMs >= expiresAtMs;
}

bool StorySend::IsMyStoryId(const QString &id)
{
    // A blank id counts as My Story, so callers that need a real list id must check for blank
    // themselves.
    const QString trimmed = id.trimmed();
    return trimmed.isEmpty() || trimmed.compare(MyStoryId, Qt::CaseInsensitive) == 0;
}

namespace {

// Turns a status into its place in the Pending..Viewed order, or -1 outside it. This relies on the
// enum numbers rising in the order in which a send progresses.
int sendRank(StorySendStatus status)
{
    const int n = static_cast<int>(status);
    return n >= static_cast<int>(StorySendStatus::Pending) && n <= static_cast<int>(StorySendStatus::Viewed) ? n : -1;
}

} // namespace

bool StorySendStateWire::CanUpgrade(StorySendStatus current, StorySendStatus next)
{
    // Repeating a state is no upgrade, so a duplicate receipt returns false.
    if (current == next)
        return false;
    // Failed is decided before the ranks are compared, so a late failure cannot replace Sent or
    // anything after it.
    if (next == StorySendStatus::Failed)
        return current == StorySendStatus::Pending;
    // Leaving Failed ignores rank as well: Sent through Viewed are accepted, while going back to
    // Pending is refused.
    if (current == StorySendStatus::Failed)
        return next == StorySendStatus::Sent || next == StorySendStatus::Delivered || next == StorySendStatus::Read ||
               next == StorySendStatus::Viewed;
    // An unknown next has rank -1 and so loses to whatever is stored, while an unknown current
    // gives way to a known state.
    return sendRank(next) > sendRank(current);
}

StoryTextStyle StoryTextStyleWire::Normalize(StoryTextStyle style)
{
    const int n = static_cast<int>(style);
    // Regular needs no test of its own, since it comes out of the fallback. A new style must lie
    // between Bold and Condensed or it is turned into Regular here.
    return n >= static_cast<int>(StoryTextStyle::Bold) && n <= static_cast<int>(StoryTextStyle::Condensed)
               ? style
               : StoryTextStyle::Regular;
}

StoryTextStyle StoryTextStyleWire::Next(StoryTextStyle style)
{
    switch (Normalize(style)) {
    case StoryTextStyle::Regular:
        return StoryTextStyle::Bold;
    case StoryTextStyle::Bold:
        return StoryTextStyle::Serif;
    case StoryTextStyle::Serif:
        return StoryTextStyle::Script;
    case StoryTextStyle::Script:
        return StoryTextStyle::Condensed;
    default:
        return StoryTextStyle::Regular;
    }
}

QString StoryTextStyleWire::Label(StoryTextStyle style)
{
    switch (Normalize(style)) {
    case StoryTextStyle::Bold:
        return QStringLiteral("粗体");
    case StoryTextStyle::Serif:
        return QStringLiteral("衬线");
    case StoryTextStyle::Script:
        return QStringLiteral("手写");
    case StoryTextStyle::Condensed:
        return QStringLiteral("紧凑");
    default:
        return QStringLiteral("常规");
    }
}

QString StoryTextStyleWire::FontFamily(StoryTextStyle style)
{
    switch (Normalize(style)) {
    case StoryTextStyle::Serif:
        return QStringLiteral("Georgia");
    case StoryTextStyle::Script:
        return QStringLiteral("Segoe Script");
    case StoryTextStyle::Condensed:
        return QStringLiteral("Bahnschrift");
    // Regular and Bold share this family; Bold differs through IsBold, so a caller needs both
    // answers to draw the text.
    default:
        return QStringLiteral("Microsoft YaHei UI");
    }
}

bool StoryTextStyleWire::IsBold(StoryTextStyle style)
{
    return style == StoryTextStyle::Bold;
}

int StoryTextStyleWire::ToProto(StoryTextStyle style)
{
    return static_cast<int>(Normalize(style));
}

StoryTextStyle StoryTextStyleWire::FromProto(int wireStyle)
{
    // The cast may give a number with no matching enumerator, and Normalize turns that into
    // Regular before it reaches a caller.
    return Normalize(static_cast<StoryTextStyle>(wireStyle));
}

StoryTextBackground StoryTextBackgroundWire::Normalize(StoryTextBackground mode)
{
    return mode == StoryTextBackground::Background || mode == StoryTextBackground::Inverse ? mode
                                                                                           : StoryTextBackground::None;
}

StoryTextBackground StoryTextBackgroundWire::Next(StoryTextBackground mode)
{
    switch (Normalize(mode)) {
    case StoryTextBackground::None:
        return StoryTextBackground::Background;
    case StoryTextBackground::Background:
        return StoryTextBackground::Inverse;
    default:
        return StoryTextBackground::None;
    }
}

QString StoryTextBackgroundWire::Label(StoryTextBackground mode)
{
    switch (Normalize(mode)) {
    case StoryTextBackground::Background:
        return QStringLiteral("字底：白");
    case StoryTextBackground::Inverse:
        return QStringLiteral("字底：反");
    default:
        return QStringLiteral("字底：无");
    }
}

quint32 StoryTextBackgroundWire::Foreground(StoryTextBackground mode)
{
    switch (Normalize(mode)) {
    case StoryTextBackground::Background:
        return Black;
    case StoryTextBackground::Inverse:
        return White;
    default:
        // Plain text without a chip uses full white, which differs from the slightly darker White
        // (0xFFFBFBFB) used with or as a chip.
        return 0xFFFFFFFF;
    }
}

std::optional<quint32> StoryTextBackgroundWire::Chip(StoryTextBackground mode)
{
    switch (Normalize(mode)) {
    case StoryTextBackground::Background:
        return White;
    case StoryTextBackground::Inverse:
        return Black;
    default:
        return std::nullopt;
    }
}

QString StoryTextBackgroundWire::ForegroundBrush(StoryTextBackground mode)
{
    return StoryBackgroundWire::ToBrush(Foreground(mode));
}

QString StoryTextBackgroundWire::ChipBrush(StoryTextBackground mode)
{
    const auto chip = Chip(mode);
    // Chip colours lose their alpha in ToBrush, so having no chip needs a word of its own: White
    // becomes "#FBFBFB".
    return chip ? StoryBackgroundWire::ToBrush(*chip) : QStringLiteral("Transparent");
}

void StoryTextBackgroundWire::Apply(rovoziservice::TextAttachment &text, StoryTextBackground mode)
{
    // The chip field is cleared when the mode has none, because the attachment may still hold the
    // colour of an earlier Apply, as when going from Inverse to None.
    text.set_textforegroundcolor(Foreground(mode));
    if (const auto chip = Chip(mode))
        text.set_textbackgroundcolor(*chip);
    else
        text.clear_textbackgroundcolor();
}

} // namespace Quelvan::Core::Util
