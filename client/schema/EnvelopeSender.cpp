#include "EnvelopeSender.h"

#include "common/Logging.h"

#include <QUuid>

namespace Quelvan::Schema {

std::optional<QString> serviceIdFromBinary(const std::string &bytes)
{
    const auto uuidText = [](const char *data) {
        return QUuid::fromRfc4122(QByteArrayView(data, 16)).toString(QUuid::WithoutBraces);
    };
    if (bytes.size() == 16)
        return uuidText(bytes.data());
    if (bytes.size() == 17) {
        const QString uuid = uuidText(bytes.data() + 1);
        return bytes[0] == 1 ? QStringLiteral("PNI:") + uuid : uuid;
    }
    return std::nullopt;
}

std::optional<QString> envelopeSender(const rovoziservice::Envelope &envelope)
{
    if (envelope.has_sourceserviceid()) {
        const QString text = QString::fromUtf8(envelope.sourceserviceid()).trimmed();
        if (!text.isEmpty())
            return text;
    }
    const std::string &binary = envelope.sourceserviceidbinary();
    if (binary.empty())
        return std::nullopt;
    auto id = serviceIdFromBinary(binary);
    if (!id)
        Corvanti::Log::warning(QStringLiteral("Envelope sender id of %1 bytes ignored").arg(binary.size()));
    return id;
}

} // namespace Quelvan::Schema
