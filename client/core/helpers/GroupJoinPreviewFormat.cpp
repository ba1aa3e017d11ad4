#include "client/core/helpers/GroupJoinPreviewFormat.h"

#include <QStringList>

#include <algorithm>

namespace Quelvan::Core::Util::GroupJoinPreviewFormat {

QString Format(const Models::GroupJoinPreview &preview)
{
    QStringList lines;
    const QString title = preview.Title.trimmed();
    lines.append(title.isEmpty() ? QStringLiteral("群组") : title);
    lines.append(preview.MemberCount == 1 ? QStringLiteral("1 位成员")
                                          : QString::number(std::max(preview.MemberCount, 0)) + QStringLiteral(" 位成员"));
    const QString description = preview.Description.value_or(QString()).trimmed();
    if (!description.isEmpty())
        lines.append(description);
    if (preview.RequiresAdminApproval)
        lines.append(QStringLiteral("加入需要管理员批准"));
    if (preview.AlreadyPendingApproval)
        lines.append(QStringLiteral("已提交加入申请"));
    return lines.join(QLatin1Char('\n'));
}

} // namespace Quelvan::Core::Util::GroupJoinPreviewFormat
