#include "GroupReplies.h"

namespace Quelvan::Schema {

namespace {

bool looksLikeGroupState(const rovoziservice::Group &group)
{
    return group.publickey().size() == kGroupPublicParamsSize && group.members_size() > 0;
}

bool hasParsableActions(const rovoziservice::GroupChange &change)
{
    rovoziservice::GroupChange::Actions actions;
    return !change.actions().empty() && actions.ParseFromString(change.actions()) && actions.version() > 0;
}

} // namespace

std::optional<GroupStateReply> readGroupStateReply(const std::string &body)
{
    rovoziservice::GroupResponse response;
    if (response.ParseFromString(body) && response.has_group() && looksLikeGroupState(response.group()))
        return GroupStateReply{response.group(), response.group_send_endorsements_response()};
    rovoziservice::Group bare;
    if (bare.ParseFromString(body) && looksLikeGroupState(bare))
        return GroupStateReply{std::move(bare), {}};
    return std::nullopt;
}

std::optional<rovoziservice::GroupChange> readGroupChangeReply(const std::string &body)
{
    rovoziservice::GroupChangeResponse response;
    if (response.ParseFromString(body) && response.has_group_change() && hasParsableActions(response.group_change()))
        return response.group_change();
    rovoziservice::GroupChange bare;
    if (bare.ParseFromString(body) && hasParsableActions(bare))
        return bare;
    return std::nullopt;
}

} // namespace Quelvan::Schema
