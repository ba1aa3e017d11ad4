/*
 * Runs a table of base and path pairs through JoinUrl and compares either the encoded address or
 * the fault and message of the AddressException it throws.
 */
#include "common/http/Url.h"

#include <gtest/gtest.h>

#include <optional>

using Corvanti::Http::AddressException;
using Corvanti::Http::AddressFault;
using Corvanti::Http::JoinUrl;

TEST(JoinUrl, OneSlashJoinsBaseAndPathAndAMissingOrRelativeBaseFails)
{
    // Slashes on both sides of the seam shrink to one, so a base ending in "h.test//" and the path
    // "//api/x" give "h.test/api/x". A base of blanks counts as missing, like an empty one, while
    // a scheme without a host fails as not absolute.
    const struct {
        const char *base;
        const char *path;
        const char *joined; // null: fails with fault
        AddressFault fault;
    } cases[] = {
        {"https://h.test", "/api/x", "https://h.test/api/x", {}},
        {"https://h.test/", "/api/x", "https://h.test/api/x", {}},
        {"https://h.test//", "//api/x", "https://h.test/api/x", {}},
        {"https://h.test", "api/x", "https://h.test/api/x", {}},
        {"https://h.test:8443/prefix/", "v1/rpc/f?a=%26b&c=1", "https://h.test:8443/prefix/v1/rpc/f?a=%26b&c=1", {}},
        {"https://h.test/p", "/", "https://h.test/p/", {}},
        {"https://h.test/p/", "", "https://h.test/p/", {}}, // no path: the base as it is
        {"", "/api/x", nullptr, AddressFault::Missing},
        {"  ", "/api/x", nullptr, AddressFault::Missing},
        {"h.test", "/api/x", nullptr, AddressFault::NotAbsolute},
        {"/api", "", nullptr, AddressFault::NotAbsolute},
        {"https://", "/api/x", nullptr, AddressFault::NotAbsolute},
        {"https://h test", "", nullptr, AddressFault::NotAbsolute},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        if (c.joined) {
            // The encoded form keeps %26 visible; decoded to &, it would split the value of a into
            // a second parameter.
            EXPECT_EQ(JoinUrl(QString::fromUtf8(c.base), QString::fromUtf8(c.path)).toEncoded(), QByteArray(c.joined));
            continue;
        }
        try {
            // The third argument names the address at the start of the message.
            JoinUrl(QString::fromUtf8(c.base), QString::fromUtf8(c.path), QStringLiteral("the AI gateway address"));
            ADD_FAILURE() << "expected a failure";
        } catch (const AddressException &e) {
            EXPECT_EQ(e.Fault(), c.fault);
            EXPECT_EQ(e.message(), c.fault == AddressFault::Missing
                                       ? QStringLiteral("the AI gateway address is not configured")
                                       : QStringLiteral("the AI gateway address is not an absolute address"));
        }
    }
}
