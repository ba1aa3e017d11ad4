#pragma once
// Mentions in a message body, in its three forms: typed (the composer text, "@" + display name),
// wire (as sent and stored: one U+FFFC per mention, described by a mention range with the ACI)
// and display (each mention shown as "@" + name). Positions count UTF-16 code units.

#include "client/core/models/MessageModels.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <utility>

namespace Quelvan::Core::Util::MentionCodec {

inline constexpr char16_t Placeholder = u'\uFFFC';
// Shown for a placeholder no usable mention describes.
inline constexpr char16_t UnknownMention[] = u"@提及";

// (ACI text, display name) of someone who can be mentioned, in the conversation's order.
using Member = std::pair<QString, QString>;
using MemberList = QList<Member>;
// ACI text to a display name; a null or blank result means none.
using NameResolver = std::function<QString(const QString &aci)>;
// Element i is the destination position of source position i; the last one is the destination
// length.
using IndexMap = QList<qint32>;

struct EncodedMentions {
    QString Wire;
    QList<Models::MessageMention> Mentions;
    IndexMap TypedToWire;

    bool operator==(const EncodedMentions &) const = default;
};

std::pair<QString, QList<Models::MessageMention>> Encode(const QString &typed, const MemberList &members);
IndexMap TypedToWireMap(const QString &typed, const MemberList &members);
EncodedMentions EncodeCore(const QString &typed, const MemberList &members);

IndexMap WireToDisplayMap(const QString &wire, const QList<Models::MessageMention> &mentions,
                          const NameResolver &displayName);
QString FormatForDisplay(const QString &wire, const QList<Models::MessageMention> &mentions,
                         const NameResolver &displayName);
// "@" and the resolved name, or "@" and the ACI's first 8 characters when there is no name.
QString FormatMentionName(const QString &aci, const NameResolver &displayName);

// The first candidate (ranked longest name first) whose name starts the text after an "@",
// ignoring case, and is not followed by a name character.
std::optional<Member> FindMember(QStringView afterAt, const MemberList &rankedCandidates);
// Letters, decimal digits, "-" and "_".
bool IsNameContinue(QChar c);

} // namespace Quelvan::Core::Util::MentionCodec
