#pragma once
// Text-style ranges (bold, italic, spoiler, strikethrough, monospace) over a body, positions in
// UTF-16 code units. Every operation returns a new normalised list: no empty or negative range,
// ordered by kind then start, ranges of one kind neither overlapping nor touching.

#include "client/core/models/MessageModels.h"
#include "client/core/text/MentionCodec.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

namespace Quelvan::Core::Util::TextStyleCodec {

using Styles = QList<Models::MessageTextStyle>;
using Kind = Models::MessageTextStyleKind;

// Removes the kind from the span when one range of it already covers the span, else applies it.
Styles Toggle(const Styles &styles, qint32 start, qint32 length, Kind kind);
// Moves the ranges through an edit, treated as one replacement after the common prefix.
Styles AdjustForEdit(const Styles &styles, const QString &oldText, const QString &newText);
// Moves the ranges of the untrimmed text onto the text without its surrounding white space.
Styles ForTrimmed(const Styles &styles, const QString &untrimmed, const QString &trimmed);
Styles RemapTypedToWire(const Styles &styles, const QString &typed, const MentionCodec::MemberList &members);
Styles RemapWireToDisplay(const Styles &styles, const QString &wire, const QList<Models::MessageMention> &mentions,
                          const MentionCodec::NameResolver &displayName);
Styles Clamp(const Styles &styles, qint32 bodyLength);
Styles RemapByIndexMap(const Styles &styles, const MentionCodec::IndexMap &map, qint32 destinationLength);
Styles Normalize(const Styles &styles);
Styles Merge(const Styles &styles);

bool Covers(const Styles &styles, qint32 index, Kind kind);

// (start, end) of a range after text was deleted or inserted at a position.
std::pair<qint32, qint32> AfterDelete(qint32 start, qint32 end, qint32 at, qint32 length);
std::pair<qint32, qint32> AfterInsert(qint32 start, qint32 end, qint32 at, qint32 length);

qint32 CommonPrefix(QStringView a, QStringView b);
qint32 CommonSuffix(QStringView a, QStringView b);

} // namespace Quelvan::Core::Util::TextStyleCodec
