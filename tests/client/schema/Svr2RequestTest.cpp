#include "WireHex.h"

#include "Svr2.pb.h"

#include <gtest/gtest.h>

using namespace Quelvan::Schema::Testing;
namespace svr2 = rovozi::svr2;

TEST(Svr2Wire, RequestGoldens)
{
    svr2::Request request;
    EXPECT_EQ(hexOf(request), "");
    EXPECT_EQ(request.inner_case(), svr2::Request::INNER_NOT_SET);

    request.mutable_restore();
    EXPECT_EQ(hexOf(request), "12 00");

    request.mutable_restore()->set_pin(bytesFromHex(repeatHex("AB", 32)));
    const std::string expected = "12 22 0A 20 " + repeatHex("AB", 32);
    EXPECT_EQ(hexOf(request), expected);
    EXPECT_EQ(request.ByteSizeLong(), 36u);

    const auto parsed = parseHex<svr2::Request>(expected);
    EXPECT_EQ(parsed.inner_case(), svr2::Request::kRestore);
    EXPECT_EQ(parsed.restore().pin(), bytesFromHex(repeatHex("AB", 32)));
}

TEST(Svr2Wire, ResponseStatusStaysANumber)
{
    struct Case {
        const char *hex;
        int status;
        std::string data;
        unsigned tries;
    };
    const Case cases[] = {
        {"", svr2::RestoreResponse::UNSET, "", 0},
        {"08 03 18 03", svr2::RestoreResponse::PIN_MISMATCH, "", 3},
        {"08 02", svr2::RestoreResponse::MISSING, "", 0},
        {"08 07", 7, "", 0}, // a status this schema does not name
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        const auto response = parseHex<svr2::RestoreResponse>(c.hex);
        EXPECT_EQ(static_cast<int>(response.status()), c.status);
        EXPECT_EQ(response.data(), c.data);
        EXPECT_EQ(response.tries(), c.tries);
        EXPECT_EQ(hexOf(response), c.hex);
    }

    svr2::RestoreResponse ok;
    ok.set_status(svr2::RestoreResponse::OK);
    ok.set_data(bytesFromHex(repeatHex("5C", 32)));
    EXPECT_EQ(hexOf(ok), "08 01 12 20 " + repeatHex("5C", 32));

    EXPECT_EQ(svr2::RestoreResponse::Status_Name(svr2::RestoreResponse::PIN_MISMATCH), "PIN_MISMATCH");
    EXPECT_FALSE(svr2::RestoreResponse::Status_IsValid(7));
}

TEST(Svr2Wire, ResponseWrapperAndUnknownFields)
{
    const auto response = parseHex<svr2::Response>("12 02 08 07");
    ASSERT_EQ(response.inner_case(), svr2::Response::kRestore);
    EXPECT_EQ(static_cast<int>(response.restore().status()), 7);
    EXPECT_EQ(hexOf(response), "12 02 08 07");

    // Number 1 is not used: a reply carrying it has no restore member.
    const auto missing = parseHex<svr2::Response>("0A 02 08 01");
    EXPECT_EQ(missing.inner_case(), svr2::Response::INNER_NOT_SET);
    EXPECT_EQ(hexOf(missing), "0A 02 08 01");

    // A field the schema does not name is written again after the named fields.
    const auto extra = parseHex<svr2::RestoreResponse>("20 05 08 03");
    EXPECT_EQ(extra.status(), svr2::RestoreResponse::PIN_MISMATCH);
    EXPECT_EQ(hexOf(extra), "08 03 20 05");

    svr2::Response bad;
    EXPECT_FALSE(bad.ParseFromString(bytesFromHex("12 03 08 01")));
}
