#pragma once
// Unique, increasing 64-bit identifiers for stored records (snowflake layout).

#include <QtGlobal>

#include <functional>
#include <mutex>

namespace Corvanti::Core::Utils {

class SnowflakeIdGenerator {
public:
    struct Options {
        qint64 WorkerId = 1;
        int WorkerIdBitLength = 6;
        int SeqBitLength = 6;
        // 2020-02-20 02:20:02.020 UTC in Unix milliseconds.
        qint64 BaseTime = 1582165202020;
        // When a millisecond's sequence runs out, later milliseconds are borrowed; the clock may be
        // overtaken by at most this much before NextId waits for it.
        qint64 MaxLeadMs = 5000;
        // Unix milliseconds; the system clock when empty (tests pass their own).
        std::function<qint64()> Clock;
    };

    SnowflakeIdGenerator();
    explicit SnowflakeIdGenerator(Options options);

    // Thread-safe; never returns a value twice, even when the clock steps back.
    qint64 NextId();

private:
    qint64 now() const;

    Options m_options;
    qint64 m_maxSeq;
    std::mutex m_mutex;
    qint64 m_lastTime = -1; // milliseconds since BaseTime of the last identifier
    qint64 m_seq = 0;
    qint64 m_clockSeen = -1; // highest clock reading, same scale
};

class IdGeneratorUtil {
public:
    // The process-wide generator: worker id 1, 6 worker-id bits, 6 sequence bits.
    static qint64 NextId();
};

} // namespace Corvanti::Core::Utils
