#pragma once
// Small conversions the backup exporter and importer share.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace Quelvan::LibRovozi::BackupSupport {

// A key under which ids that differ only in letter case meet (each code unit upper-cased alone).
QString CaseKey(QStringView id);

// The E.164 number of a stored phone text: its ASCII digits, 6 to 15 of them and not all zero.
std::optional<quint64> TryParseE164(QStringView text);

// The lower-case hyphenated UUID text of exactly 16 bytes in RFC 4122 order.
std::optional<QString> GuidFrom16(QByteArrayView bytes);

// Lower-case hex.
QString Hex(QByteArrayView bytes);

} // namespace Quelvan::LibRovozi::BackupSupport
