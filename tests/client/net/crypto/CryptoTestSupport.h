#pragma once
// Helpers of the crypto tests: hex literals, expected failures, and the openssl command line as an
// independent second implementation.

#include "common/Errors.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace CryptoTest {

inline QByteArray unhex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

inline QByteArray pattern(qsizetype size, int seed = 0)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 31 + seed * 7 + 3) & 0xFF);
    return out;
}

// Runs fn, expects an exception of type E whose message is exactly message.
template <typename E>
void expectFailure(const std::function<void()> &fn, const QString &message)
{
    try {
        fn();
        ADD_FAILURE() << "no exception, expected: " << message.toStdString();
    } catch (const E &e) {
        EXPECT_EQ(e.message(), message);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "wrong exception type: " << e.what() << ", expected: " << message.toStdString();
    }
}

// Output of the openssl command line for the given arguments and input.
inline QByteArray openssl(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "openssl did not start";
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

} // namespace CryptoTest
