#include "client/core/conversations/GroupJoinPreviewFormat.h"

#include <QStringList>

#include <algorithm>

namespace Quelvan::Core::Util::GroupJoinPreviewFormat {

QString Format(const Models::GroupJoinPreview &preview)
{
    return Format(preview.Title, preview.Description.value_or(QString()), preview.MemberCount,
                  preview.RequiresAdminApproval, preview.AlreadyPendingApproval);
}

QString Format(const QString &title, const QString &description, int memberCount, bool requiresAdminApproval,
               bool alreadyPending)
{
    QStringList lines;
    const QString t = title.trimmed();
    lines.append(t.isEmpty() ? QStringLiteral("群组") : t);
    lines.append(memberCount == 1 ? QStringLiteral("1 位成员")
                                  : QString::number(std::max(memberCount, 0)) + QStringLiteral(" 位成员"));
    const QString d = description.trimmed();
    if (!d.isEmpty())
        lines.append(d);
    if (requiresAdminApproval)
        lines.append(QStringLiteral("加入需要管理员批准"));
    if (alreadyPending)
        lines.append(QStringLiteral("已提交加入申请"));
    return lines.join(u'\n');
}

} // namespace Quelvan::Core::Util::GroupJoinPreviewFormat
