/*
 * Replaces the master keys in a text by a short hash tag and appends the masked line, with its
 * time, to the group log.
 */
#include "client/client/groups/GroupLog.h"

#include "common/crypto/Crypto.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace Quelvan::Client::Groups {

QString MaskMasterKeys(const QString &text)
{
    // The key must be exactly 64 hex digits: the lookahead rejects a run of 65 or more, which
    // stays as it is.
    static const QRegularExpression keyed(QStringLiteral("(?:gvmk:|group:mk:)([0-9a-fA-F]{64})(?![0-9a-fA-F])"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = keyed.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Hashing the 32 decoded bytes rather than the text gives one key the same tag in upper
        // and lower case.
        const QByteArray key = QByteArray::fromHex(match.captured(1).toLatin1());
        out += text.mid(at, match.capturedStart() - at);
        out += QStringLiteral("gkh:") + QString::fromLatin1(Corvanti::Crypto::sha256(key).left(16).toHex());
        at = match.capturedEnd();
    }
    // Adds what follows the last match, or the whole text when nothing matched.
    out += text.mid(at);
    return out;
}

GroupV2Log::GroupV2Log(const QString &dataDirectory)
{
    const QString logs = QDir(dataDirectory).filePath(QStringLiteral("logs"));
    Corvanti::Platform::PrivateFiles::EnsureFolder(logs);
    m_path = QDir(logs).filePath(QStringLiteral("group-v2.log"));
}

void GroupV2Log::Append(const QString &line) const
{
    const QString text = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                         QLatin1Char(' ') + MaskMasterKeys(line) + QStringLiteral("\r\n");
    // The owner-only permissions take effect when this open creates the file.
    QFile file(m_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        file.write(text.toUtf8());
}

} // namespace Quelvan::Client::Groups
