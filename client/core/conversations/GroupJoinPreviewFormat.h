#pragma once
// The text the join panel shows for a group invite link.

#include "client/core/models/GroupModels.h"

#include <QString>

namespace Quelvan::Core::Util::GroupJoinPreviewFormat {

// Title, member count, description, approval and pending lines, joined by line feeds.
QString Format(const Models::GroupJoinPreview &preview);
QString Format(const QString &title, const QString &description, int memberCount, bool requiresAdminApproval,
               bool alreadyPending);

} // namespace Quelvan::Core::Util::GroupJoinPreviewFormat
