/*
 * Checks the wrappers for joining and creating call links against a fake native library that
 * builds its results from readable parts. For joining, a root key gives the secret params and a
 * server response gives an auth credential; both then go into a presentation. For creating, a
 * fresh request context comes first and is needed again to turn the response into a credential.
 * Refused input gives an empty optional, and the call list shows where no native call may have
 * been made.
 */
#include "client/librovozi/zk/CallLinkNative.h"
#include "tests/client/librovozi/zk/ZkTestSupport.h"

using namespace Quelvan::LibRovozi::Native;
using namespace ZkTesting;

namespace {

class CallLinkNativeTest : public ZkTest {
protected:
    // The required lengths are 16 bytes for the root key and 32 for the room id; the tests also
    // try lengths one off.
    const QByteArray rootKey = Bytes(16, 0x20);
    const QByteArray roomId = Bytes(32, 0x60);
};

} // namespace

TEST(CallLinkParamsTest, TheBuiltInGenericParamsDecode)
{
    EXPECT_EQ(CallLinkAuthNative::ProductionGenericServerPublicParamsBase64.size(), 300);
    // 300 base64 characters without padding decode to 300 / 4 * 3 = 225 bytes.
    EXPECT_EQ(CallLinkAuthNative::OfficialGenericServerPublicParams(false).size(), 225);
    EXPECT_EQ(CallLinkAuthNative::OfficialGenericServerPublicParams(true).size(), 225);
    // The flag must select different params; a slip that returned one set for both would still
    // pass the size checks.
    EXPECT_NE(CallLinkAuthNative::OfficialGenericServerPublicParams(false),
              CallLinkAuthNative::OfficialGenericServerPublicParams(true));
}

TEST_F(CallLinkNativeTest, JoiningALink)
{
    EXPECT_EQ(CallLinkAuthNative::TryDeriveSecretParams(Bytes(15)), std::nullopt);
    EXPECT_EQ(CallLinkAuthNative::TryDeriveSecretParams(Bytes(17)), std::nullopt);
    // A wrong length is refused before the library is called.
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
    const std::optional<QByteArray> secret = CallLinkAuthNative::TryDeriveSecretParams(rootKey);
    ASSERT_TRUE(secret);

    // A "pni:" ACI goes to librovozi as a PNI; the stand-in's credential: "LA", user id, day, response.
    const std::optional<QByteArray> credential =
        CallLinkAuthNative::TryReceiveAuthCredential(true, "pni:" + AliceUuid, 86400, "response");
    ASSERT_TRUE(credential);
    // Service id kind 1 marks the PNI, so here the prefix is kept and not dropped as in the backup
    // credentials. The whole is 2 + 17 + 8 + 8 = 35 bytes.
    EXPECT_EQ(*credential, "LA" + ServiceIdBytes(AliceUuid, 1) + Le64(86400) + "response");

    const std::optional<QByteArray> presentation =
        CallLinkAuthNative::TryCreatePresentation(true, "pni:" + AliceUuid, 86400, *credential, *secret);
    ASSERT_TRUE(presentation);
    EXPECT_TRUE(presentation->endsWith(ServiceIdBytes(AliceUuid, 1) + *secret));
    // The redemption day and the user reach librovozi: another day or user is refused there.
    EXPECT_EQ(CallLinkAuthNative::TryCreatePresentation(true, "pni:" + AliceUuid, 0, *credential, *secret),
              std::nullopt);
    // The same UUID without the prefix is an ACI, another user id than the one in the credential.
    EXPECT_EQ(CallLinkAuthNative::TryCreatePresentation(true, AliceUuid, 86400, *credential, *secret), std::nullopt);

    // From here each call has one unusable argument, and none of them may reach the library.
    FakeRovozi::ResetCalls();
    EXPECT_EQ(CallLinkAuthNative::TryReceiveAuthCredential(true, "alice", 86400, "response"), std::nullopt);
    EXPECT_EQ(CallLinkAuthNative::TryReceiveAuthCredential(true, AliceUuid, 86400, QByteArray()), std::nullopt);
    EXPECT_EQ(CallLinkAuthNative::TryCreatePresentation(true, AliceUuid, 86400, *credential, QByteArray()),
              std::nullopt);
    EXPECT_EQ(CallLinkAuthNative::TryCreatePresentation(true, AliceUuid, 86400, QByteArray(), *secret), std::nullopt);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
}

TEST_F(CallLinkNativeTest, CreatingALink)
{
    EXPECT_EQ(CallLinkCreateNative::TryNewRequest(Bytes(31)), std::nullopt);
    const std::optional<CallLinkCreateNative::RequestContext> first = CallLinkCreateNative::TryNewRequest(roomId);
    const std::optional<CallLinkCreateNative::RequestContext> second = CallLinkCreateNative::TryNewRequest(roomId);
    ASSERT_TRUE(first && second);
    // Both requests are for one room, so the difference must come from fresh randomness and not
    // from the input.
    EXPECT_NE(first->Context, second->Context);
    EXPECT_NE(first->Request, second->Request);
    EXPECT_TRUE(first->Context.endsWith(roomId));

    // The response is received with the context of the first request, which the caller has to keep
    // until then.
    const std::optional<QByteArray> credential =
        CallLinkCreateNative::TryReceive(false, AliceUuid, first->Context, "response");
    ASSERT_TRUE(credential);
    const QByteArray secret = *CallLinkAuthNative::TryDeriveSecretParams(rootKey);
    const std::optional<QByteArray> presentation =
        CallLinkCreateNative::TryPresent(false, AliceUuid, *credential, roomId, secret);
    ASSERT_TRUE(presentation);
    EXPECT_TRUE(presentation->endsWith(ServiceIdBytes(AliceUuid) + roomId));
    // This id has the right length but names another room than the credential, so the refusal
    // comes from comparing the two. The next line fails on length alone.
    EXPECT_EQ(CallLinkCreateNative::TryPresent(false, AliceUuid, *credential, Bytes(32), secret), std::nullopt);
    EXPECT_EQ(CallLinkCreateNative::TryPresent(false, AliceUuid, *credential, roomId.left(31), secret), std::nullopt);
    EXPECT_EQ(CallLinkCreateNative::TryPresent(false, "alice", *credential, roomId, secret), std::nullopt);

    const std::optional<QByteArray> publicParams = CallLinkCreateNative::TryGetPublicParams(secret);
    ASSERT_TRUE(publicParams);
    EXPECT_TRUE(publicParams->startsWith("LP"));
    EXPECT_EQ(CallLinkCreateNative::TryGetPublicParams(QByteArray()), std::nullopt);
    EXPECT_EQ(CallLinkCreateNative::TryReceive(false, AliceUuid, QByteArray(), "response"), std::nullopt);
}

TEST_F(CallLinkNativeTest, AFailedRequestStepGivesNothingAndKeepsNothing)
{
    // TryNewRequest first makes the context and then derives the request from it. Failing the
    // second step leaves a context buffer that must still be freed.
    FakeRovozi::FailNext("rovozi_create_call_link_credential_request_context_get_request");
    EXPECT_EQ(CallLinkCreateNative::TryNewRequest(roomId), std::nullopt);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_free_buffer"), 1); // the context made before the failure
}
