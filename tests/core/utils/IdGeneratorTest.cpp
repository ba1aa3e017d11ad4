/*
 * Checks the id, timestamp and hash helpers by the properties their callers depend on: order,
 * uniqueness, bit layout, rounding and encoding. IdGeneratorUtil is called statically and follows
 * the real clock, so its ids are compared only with each other or loosely with the present time.
 * Exact values come from a separate SnowflakeIdGenerator whose clock the test moves by hand.
 */
#include "core/state/Globals.h"
#include "core/utils/IdGeneratorUtil.h"
#include "core/utils/TimesUtil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Corvanti::Core::Utils;

TEST(IdGenerator, TightLoopGivesUniqueIncreasingIds)
{
    qint64 last = IdGeneratorUtil::NextId();
    for (int i = 0; i < 100000; ++i) {
        const qint64 id = IdGeneratorUtil::NextId();
        ASSERT_GT(id, last) << "at call " << i;
        last = id;
    }
}

// Increase is checked within each thread only, since the interleaving between threads is not
// fixed. Uniqueness is checked over all of them: 4 threads times 25000 ids must leave 100000
// entries in the set, and one duplicate would make it smaller. The vectors are read after the
// joins, so they need no lock.
TEST(IdGenerator, FourThreadsGetUniqueIdsEachIncreasing)
{
    std::vector<std::vector<qint64>> perThread(4);
    std::vector<std::thread> threads;
    for (auto &ids : perThread) {
        threads.emplace_back([&ids] {
            ids.reserve(25000);
            for (int i = 0; i < 25000; ++i)
                ids.push_back(IdGeneratorUtil::NextId());
        });
    }
    for (auto &t : threads)
        t.join();
    QSet<qint64> all;
    for (const auto &ids : perThread) {
        for (size_t i = 1; i < ids.size(); ++i)
            ASSERT_GT(ids[i], ids[i - 1]);
        for (qint64 id : ids)
            all.insert(id);
    }
    EXPECT_EQ(all.size(), 100000);
}

TEST(IdGenerator, LayoutCarriesTimeWorkerAndSequence)
{
    qint64 clock = 1582165202020 + 1000; // one second after the base time
    // The clock is captured by reference, so changing the variable moves the generator's time.
    SnowflakeIdGenerator gen({1, 6, 6, 1582165202020, 5000, [&clock] { return clock; }});
    // The time since the base sits above bit 12, the worker starts at bit 6 and the sequence fills
    // the low 6 bits. Here that is 1000 * 4096 + 64 + 0 = 4096064, and the next id is 4096065.
    EXPECT_EQ(gen.NextId(), (qint64(1000) << 12) | (1 << 6) | 0);
    EXPECT_EQ(gen.NextId(), (qint64(1000) << 12) | (1 << 6) | 1);
    // Sequence exhausted within one millisecond: the next millisecond is borrowed.
    for (int i = 2; i < 64; ++i)
        gen.NextId();
    // The two ids above and the 62 from the loop used sequence values 0 to 63. The clock still
    // stands at 1000, so this id carries 1001 and starts again at sequence 0.
    EXPECT_EQ(gen.NextId(), (qint64(1001) << 12) | (1 << 6) | 0);
    // The clock stepping back never repeats or lowers an id.
    const qint64 before = gen.NextId();
    // The clock now reads 500 ms after the base while the last id carries 1001, so an id built
    // straight from the clock would be lower than the one before.
    clock -= 500;
    EXPECT_GT(gen.NextId(), before);
    // A real system-clock id is near now.
    const qint64 id = IdGeneratorUtil::NextId();
    // Undoes the layout: dropping the low 12 bits leaves the milliseconds since the base time. The
    // tolerance is wide because borrowed milliseconds can put an id ahead of the clock.
    const qint64 ms = (id >> 12) + 1582165202020;
    EXPECT_NEAR(double(ms), double(QDateTime::currentMSecsSinceEpoch()), 10000.0);
}

TEST(Timestamp, IsUnixMillisecondsRoundedHalfToEven)
{
    struct Case {
        qint64 ns;
        qint64 ms;
    } cases[] = {
        {1'700'000'000'123'400'000, 1'700'000'000'123}, // below half
        {1'700'000'000'123'600'000, 1'700'000'000'124}, // above half
        {1'700'000'000'122'500'000, 1'700'000'000'122}, // tie, even stays
        {1'700'000'000'123'500'000, 1'700'000'000'124}, // tie, odd goes up
        {0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimesUtil::RoundToMilliseconds(c.ns), c.ms) << c.ns;

    const QString text = TimesUtil::GetTimestamp();
    // Unix milliseconds have 13 digits from 2001 until 2286.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{13}$")).match(text).hasMatch()) << text.toStdString();
    EXPECT_NEAR(text.toDouble(), double(QDateTime::currentMSecsSinceEpoch()), 1000.0);
}

TEST(Timestamp, NextFreeTimestampSkipsTakenIds)
{
    QSet<QString> taken;
    const QString first = TimesUtil::NextFreeTimestamp([&](const QString &id) { return taken.contains(id); });
    // Blocks five consecutive values, first to first + 4, so the search has to step past all of
    // them even if the clock has not moved since the first call.
    for (qint64 i = 0; i < 5; ++i)
        taken.insert(QString::number(first.toLongLong() + i));
    // Two adds in the same millisecond (or a clock that is behind) no longer collide.
    const QString next = TimesUtil::NextFreeTimestamp([&](const QString &id) { return taken.contains(id); });
    EXPECT_FALSE(taken.contains(next));
    EXPECT_GE(next.toLongLong(), first.toLongLong() + 5);
}

TEST(GenerateHash, IsUpperCaseSha256OfUtf8)
{
    struct Case {
        const char *text;
        const char *hash;
    } cases[] = {
        {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Globals::GenerateHash(QString::fromUtf8(c.text)), QString::fromLatin1(c.hash));
    EXPECT_NE(Globals::GenerateHash("a"), Globals::GenerateHash("A"));
    // ASCII text has the same bytes in UTF-8 and Latin-1, so only text like this can tell the
    // encodings apart.
    const QString chinese = Globals::GenerateHash(QStringLiteral("英语你好"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(chinese).hasMatch());
    // UTF-8, not UTF-16 or Latin-1 bytes.
    EXPECT_EQ(chinese, QString::fromLatin1(
                           QCryptographicHash::hash(QStringLiteral("英语你好").toUtf8(), QCryptographicHash::Sha256)
                               .toHex()
                               .toUpper()));
}
