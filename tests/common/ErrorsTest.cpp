// A kept failure is described in the same words as a caught one.

#include "common/Errors.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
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

namespace Elsewhere::Inner {
// A kind of another library, nested in namespaces.
struct ProtocolFault : std::logic_error {
    using std::logic_error::logic_error;
};
} // namespace Elsewhere::Inner

TEST(Errors, AKindIsNamedAsAReaderNamesIt)
{
    const Corvanti::InvalidOperationException own(QStringLiteral("x"));
    const Corvanti::HttpRequestException derived(404, QStringLiteral("x"));
    const std::runtime_error standard("x");
    const std::bad_alloc memory;
    const Elsewhere::Inner::ProtocolFault nested("x");
    const struct {
        const std::exception &failure;
        QString kind;
    } cases[] = {
        {own, QStringLiteral("InvalidOperationException")},
        {derived, QStringLiteral("HttpRequestException")},
        {standard, QStringLiteral("std::runtime_error")},
        {memory, QStringLiteral("std::bad_alloc")},
        {nested, QStringLiteral("ProtocolFault")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Corvanti::exceptionKind(c.failure), c.kind);
}
