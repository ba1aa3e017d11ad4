#include "EnvelopeSender.h"

#include "common/Identifiers.h"
#include "common/Logging.h"

namespace Quelvan::Schema {

std::optional<QString> serviceIdFromBinary(const std::string &bytes)
{
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    // A kind byte other than PNI's is read as an ACI, not refused: only the UUID after it counts.
    if (view.size() == 17 && quint8(view[0]) != Corvanti::ServiceIds::PniKind)
        return Corvanti::ServiceIds::TryFromBinary(view.sliced(1));
    return Corvanti::ServiceIds::TryFromBinary(view);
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
