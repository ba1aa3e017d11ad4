/*
 * Turns exceptions into text: the kind from the demangled run-time type, the message from our own
 * QString where there is one and from what() otherwise.
 */
#include "common/Errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <exception>

namespace Corvanti {

QString exceptionKind(const std::exception &e)
{
    const char *mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    name.remove(QStringLiteral("__cxx11::"));
    if (name.startsWith(QLatin1String("std::")))
        return name;
    // Cuts "Corvanti::FormatException" down to "FormatException"; a name without a namespace stays
    // whole.
    const qsizetype last = name.lastIndexOf(QLatin1String("::"));
    return last < 0 ? name : name.mid(last + 2);
}

QString describeException(const std::exception &e)
{
    // Avoids what(), which for an ArgumentException also carries the " (Parameter '...')" ending.
    if (auto own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

QString describeException(const std::exception_ptr &failure)
{
    if (!failure)
        return QStringLiteral("unknown error");
    // An exception_ptr does not give access to its object directly, so it is thrown again and
    // caught by type.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return describeException(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace Corvanti
