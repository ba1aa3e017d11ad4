#pragma once
// What the last contact-discovery lookup left for the next one.

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace Quelvan::Storage {

struct CdsiLookupState {
    std::optional<QByteArray> Token; // the token the last lookup returned
    QStringList PreviousE164s;       // the numbers it sent

    bool operator==(const CdsiLookupState &) const = default;
};

} // namespace Quelvan::Storage
