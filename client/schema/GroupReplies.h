#pragma once
// Reading the group server's answers. A state reply is a `GroupResponse` and a change reply a
// `GroupChangeResponse`; some servers answer with the bare `Group` or `GroupChange` instead. Both
// forms start with length-delimited fields 1 and 2, so any body parses as either: a bare form is
// taken only when it looks like one, and an answer that fits neither yields nothing (the caller
// keeps its stored state and reports the failure).

#include "Groups.pb.h"

#include <optional>
#include <string>

namespace Quelvan::Schema {

// Group public parameters are 97 bytes.
inline constexpr size_t kGroupPublicParamsSize = 97;

struct GroupStateReply {
    rovoziservice::Group group;
    std::string groupSendEndorsementsResponse; // empty for a bare group
};

std::optional<GroupStateReply> readGroupStateReply(const std::string &body);

// The accepted change, from a `GroupChangeResponse` or a bare `GroupChange`; in both its `actions`
// must parse as `GroupChange.Actions`.
std::optional<rovoziservice::GroupChange> readGroupChangeReply(const std::string &body);

} // namespace Quelvan::Schema
