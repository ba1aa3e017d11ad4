#include "core/store/ObjectId.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace Corvanti::Core::Store {

ObjectId ObjectId::NewObjectId()
{
    static const QByteArray processPart = [] {
        QByteArray b(5, Qt::Uninitialized);
        for (char &c : b)
            c = char(QRandomGenerator::system()->bounded(256));
        return b;
    }();
    static std::mutex mutex;
    static quint32 counter = QRandomGenerator::system()->bounded(0x1000000u);
    static quint32 lastSeconds = 0;

    quint32 seconds = quint32(QDateTime::currentSecsSinceEpoch());
    quint32 count;
    {
        std::lock_guard lock(mutex);
        // Never go back in time, so identifiers made later always sort later.
        if (seconds < lastSeconds)
            seconds = lastSeconds;
        lastSeconds = seconds;
        count = counter = (counter + 1) & 0xFFFFFF;
        // A counter that wraps within one second would sort before its elders: take the next second.
        if (count == 0)
            seconds = lastSeconds = lastSeconds + 1;
    }
    ObjectId id;
    id.m_bytes.reserve(12);
    for (int shift = 24; shift >= 0; shift -= 8)
        id.m_bytes.append(char((seconds >> shift) & 0xFF));
    id.m_bytes.append(processPart);
    for (int shift = 16; shift >= 0; shift -= 8)
        id.m_bytes.append(char((count >> shift) & 0xFF));
    return id;
}

ObjectId ObjectId::Parse(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{24}$"));
    if (!hex.match(text).hasMatch())
        throw std::invalid_argument("an object identifier is 24 hexadecimal digits");
    ObjectId id;
    id.m_bytes = QByteArray::fromHex(text.toLatin1());
    return id;
}

} // namespace Corvanti::Core::Store
