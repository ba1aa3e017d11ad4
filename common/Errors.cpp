#include "common/Errors.h"

#include <exception>

namespace Corvanti {

QString describeException(const std::exception &e)
{
    if (auto own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

QString describeException(const std::exception_ptr &failure)
{
    if (!failure)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return describeException(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace Corvanti
