#pragma once
// Points the service pages at a local base (the address override) for one scope, then puts the
// environment back as it was.

#include "shell/pages/ServiceAddress.h"

#include <QByteArray>
#include <QString>

namespace Corvanti::Testing {

class ScopedServiceBase {
public:
    explicit ScopedServiceBase(const QString &base)
        : m_old(qgetenv(Variable)), m_had(qEnvironmentVariableIsSet(Variable))
    {
        qputenv(Variable, base.toUtf8());
    }
    ~ScopedServiceBase()
    {
        if (m_had)
            qputenv(Variable, m_old);
        else
            qunsetenv(Variable);
    }
    ScopedServiceBase(const ScopedServiceBase &) = delete;
    ScopedServiceBase &operator=(const ScopedServiceBase &) = delete;

private:
    static constexpr const char *Variable = View::App::ServiceAddress::OverrideVariable;
    QByteArray m_old;
    bool m_had;
};

} // namespace Corvanti::Testing
