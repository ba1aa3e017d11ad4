// A kept failure is described in the same words as a caught one.

#include "common/Errors.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace {

template <typename E>
std::exception_ptr kept(E failure)
{
    try {
        throw failure;
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

TEST(Errors, AKeptFailureReadsAsTheCaughtOne)
{
    const Corvanti::InvalidOperationException own(QStringLiteral("会话加密失败"));
    const std::runtime_error library("socket closed");
    const struct {
        std::exception_ptr failure;
        QString text;
    } cases[] = {
        {kept(own), Corvanti::describeException(own)},
        {kept(library), QStringLiteral("socket closed")},
        {kept(42), QStringLiteral("unknown error")},
        {std::exception_ptr(), QStringLiteral("unknown error")},
    };
    EXPECT_EQ(Corvanti::describeException(own), QStringLiteral("会话加密失败"));
    for (const auto &c : cases)
        EXPECT_EQ(Corvanti::describeException(c.failure), c.text);
}
