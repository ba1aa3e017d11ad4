#include "core/utils/IdGeneratorUtil.h"

#include <QDateTime>

#include <thread>

namespace Corvanti::Core::Utils {

SnowflakeIdGenerator::SnowflakeIdGenerator() : SnowflakeIdGenerator(Options{}) {}

SnowflakeIdGenerator::SnowflakeIdGenerator(Options options)
    : m_options(std::move(options)), m_maxSeq((qint64(1) << m_options.SeqBitLength) - 1)
{
    m_options.WorkerId &= (qint64(1) << m_options.WorkerIdBitLength) - 1;
}

qint64 SnowflakeIdGenerator::now() const
{
    const qint64 unixMs = m_options.Clock ? m_options.Clock() : QDateTime::currentMSecsSinceEpoch();
    return unixMs - m_options.BaseTime;
}

qint64 SnowflakeIdGenerator::NextId()
{
    std::lock_guard lock(m_mutex);
    const qint64 t = now();
    if (t > m_clockSeen)
        m_clockSeen = t;
    if (t > m_lastTime) {
        m_lastTime = t;
        m_seq = 0;
    } else if (++m_seq > m_maxSeq) {
        // This millisecond is used up (or the clock went back): take the next one.
        ++m_lastTime;
        m_seq = 0;
        while (m_lastTime - m_clockSeen > m_options.MaxLeadMs) {
            std::this_thread::yield();
            const qint64 later = now();
            if (later > m_clockSeen)
                m_clockSeen = later;
        }
    }
    const int shift = m_options.WorkerIdBitLength + m_options.SeqBitLength;
    return (m_lastTime << shift) | (m_options.WorkerId << m_options.SeqBitLength) | m_seq;
}

qint64 IdGeneratorUtil::NextId()
{
    static SnowflakeIdGenerator generator;
    return generator.NextId();
}

} // namespace Corvanti::Core::Utils
