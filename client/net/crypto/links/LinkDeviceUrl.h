#pragma once
// The link-device address a new device shows (as a QR code) to the primary device.

#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Protocol::Crypto {

class LinkDeviceUrl {
public:
    static constexpr const char Prefix[] = "rvzi://linkdevice?uuid=";

    // Each value is percent-encoded outside the unreserved set; capabilities are joined with ",".
    static QString Build(const QString &uuid, const QString &pubKeyBase64,
                         const std::optional<QStringList> &capabilities = std::nullopt);
    // Trimmed at both ends, then without NUL characters.
    static QString NormalizeDeviceName(const std::optional<QString> &rawDeviceName);
};

} // namespace Quelvan::Protocol::Crypto
