#pragma once
// Mentions and text styles as the body ranges of a data message, both ways. Received ranges that
// make no sense (unknown styles, empty ranges, byte ids of the wrong length) are ignored.

#include "client/core/models/MessageModels.h"

#include "RovoziService.pb.h"

#include <QList>

#include <optional>

namespace Quelvan::Client::MentionWire {

// One range per mention, carrying the ACI in text form only.
void Apply(rovoziservice::DataMessage &data, const QList<Core::Models::MessageMention> &mentions);
// One range per usable style (positive length, start not negative, a known kind).
void ApplyStyles(rovoziservice::DataMessage &data, const QList<Core::Models::MessageTextStyle> &styles);
// None when the message carries no mention.
std::optional<QList<Core::Models::MessageMention>> Parse(const rovoziservice::DataMessage &data);
// None when the message carries no usable style.
std::optional<QList<Core::Models::MessageTextStyle>> ParseStyles(const rovoziservice::DataMessage &data);

std::optional<rovoziservice::BodyRange_Style> ToProto(Core::Models::MessageTextStyleKind kind);
std::optional<Core::Models::MessageTextStyleKind> FromProto(int wireStyle);

} // namespace Quelvan::Client::MentionWire
