#pragma once
// The one rule for building a request address from a configured base and a relative path.

#include "common/Errors.h"

#include <QString>
#include <QUrl>

namespace Corvanti::Http {

enum class AddressFault {
    Missing,     // no base address is configured (empty or only white space)
    NotAbsolute, // the result has no scheme or no host
};

// An address that cannot be used; Fault() tells which way, so that each caller can raise its own error.
class AddressException : public UriFormatException {
public:
    AddressException(AddressFault fault, const QString &message) : UriFormatException(message), m_fault(fault) {}
    AddressFault Fault() const noexcept { return m_fault; }

private:
    AddressFault m_fault;
};

// base + path: the base loses its trailing slashes, the path its leading ones, and one slash joins
// them; an empty path leaves the base as it is. The path may carry an already encoded query.
// what names the address in the messages: "<what> is not configured" when the base is missing,
// "<what> is not an absolute address" when the result lacks a scheme or a host.
QUrl JoinUrl(const QString &base, const QString &path, const QString &what = QStringLiteral("the address"));

} // namespace Corvanti::Http
