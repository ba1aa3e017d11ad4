#pragma once
// The process's time zone (TZ) pinned for one test, restored afterwards.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace Quelvan::Testing {

class PinnedZone {
public:
    explicit PinnedZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_zone(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~PinnedZone()
    {
        if (m_had)
            qputenv("TZ", m_zone);
        else
            qunsetenv("TZ");
        tzset();
    }
    PinnedZone(const PinnedZone &) = delete;
    PinnedZone &operator=(const PinnedZone &) = delete;

private:
    bool m_had;
    QByteArray m_zone;
};

} // namespace Quelvan::Testing
