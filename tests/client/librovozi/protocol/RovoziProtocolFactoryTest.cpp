/*
 * Checks which protocol service the factory hands out for each answer of its availability probe,
 * and how that service behaves. The tests with two parties pass a fixed probe, and two of them
 * send a message from alice that bob must be able to read. One test relies on the factory's own
 * probe and therefore runs in a child process. The last test leaves the factory aside and checks
 * the range of the registration ids.
 */
#include "tests/client/librovozi/managed/ManagedTestSupport.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/FfiRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"

#include <cstdlib>

using namespace ManagedTesting;
using Quelvan::LibRovozi::Protocol::IGroupSenderKeyProtocol;
using Quelvan::LibRovozi::Protocol::IRovoziProtocolService;
using Quelvan::LibRovozi::Protocol::RovoziProtocolFactory;

namespace {

class RovoziProtocolFactoryTest : public TwoPartiesTest {};

// Fixed answers in place of a real search, so the choice under test does not depend on what the
// machine has installed.
const RovoziProtocolFactory::AvailabilityProbe Missing = [] { return false; };
const RovoziProtocolFactory::AvailabilityProbe Present = [] { return true; };

} // namespace

TEST_F(RovoziProtocolFactoryTest, WithoutTheNativeLibraryTheFallbackServes)
{
    const std::unique_ptr<IRovoziProtocolService> service =
        RovoziProtocolFactory::Create(alice.Store, alice.Credentials, Missing);
    EXPECT_FALSE(service->UsesNativeFfi());
    // Callers can tell by this cast that the fallback offers no group sender keys; the native
    // service below passes the same cast.
    EXPECT_EQ(dynamic_cast<IGroupSenderKeyProtocol *>(service.get()), nullptr);
    EXPECT_NE(dynamic_cast<ManagedRovoziProtocol *>(service.get()), nullptr);

    // A sender certificate asks for sealing, which the fallback cannot do: the message goes out plain.
    sync(service->ProcessPreKeyBundleAsync(bob.Aci, 1, bob.Bundle()));
    const EncryptedPayload p = sync(service->EncryptAsync(bob.Aci, 1, "plain", "certificate"));
    EXPECT_EQ(p.Type, 3);
    EXPECT_EQ(receive(bob, alice, p.Ciphertext).Plaintext, "plain");
}

TEST_F(RovoziProtocolFactoryTest, TheServiceSeesLaterChangesOfTheCredentials)
{
    // The service is given an empty account that is filled only after Create, through the shared
    // pointer. A service that had copied the credentials when it was built would still hold the
    // empty ones when it encrypts.
    auto credentials = std::make_shared<AccountCredentials>();
    const std::unique_ptr<IRovoziProtocolService> service =
        RovoziProtocolFactory::Create(alice.Store, credentials, Missing);
    *credentials = *alice.Credentials;
    sync(service->ProcessPreKeyBundleAsync(bob.Aci, 1, bob.Bundle()));
    EXPECT_EQ(receive(bob, alice, sync(service->EncryptAsync(bob.Aci, 1, "late keys")).Ciphertext).Plaintext,
              "late keys");
}

TEST_F(RovoziProtocolFactoryTest, WithTheNativeLibraryTheFallbackIsNeverChosen)
{
    const std::unique_ptr<IRovoziProtocolService> service =
        RovoziProtocolFactory::Create(alice.Store, alice.Credentials, Present);
    EXPECT_TRUE(service->UsesNativeFfi());
    EXPECT_NE(dynamic_cast<IGroupSenderKeyProtocol *>(service.get()), nullptr);
    EXPECT_NE(dynamic_cast<Quelvan::LibRovozi::Protocol::FfiRovoziProtocolService *>(service.get()), nullptr);
    // Both null cases use Missing, so the arguments are checked on the way to the fallback too.
    EXPECT_THROW(RovoziProtocolFactory::Create(nullptr, alice.Credentials, Missing), Corvanti::ArgumentNullException);
    EXPECT_THROW(RovoziProtocolFactory::Create(alice.Store, nullptr, Missing), Corvanti::ArgumentNullException);
}

// The library probe runs once per process, so this runs in a fresh child with no library to find.
TEST(RovoziProtocolFactoryDeathTest, WithNoLibraryToLoadTheFallbackServes)
{
    // The threadsafe style runs the test binary anew for the child. A plain fork would inherit a
    // probe result already stored in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("ROVOZI_FFI_PATH");
            auto store = std::make_shared<RecordingStore>(nullptr);
            auto credentials = std::make_shared<AccountCredentials>();
            Quelvan::Core::RovoziServerOptions options;
            options.SealedSenderTrustRoot = QStringLiteral("not a key"); // only the native service reads it
            const bool ok = !RovoziProtocolFactory::Create(store, credentials)->UsesNativeFfi() &&
                            !RovoziProtocolFactory::Create(store, credentials, options)->UsesNativeFfi();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RegistrationIdTest, IdsFillExactly1To16382)
{
    auto service = std::make_unique<ManagedRovoziProtocol>(std::make_shared<RecordingStore>(nullptr),
                                                           std::make_shared<AccountCredentials>());
    // Both start just outside the range, so the first valid id replaces them.
    qint32 low = 16383, high = 0;
    // If ids are drawn evenly, 300000 draws miss a given one with a chance of about e^-18, so both
    // ends should turn up. The equalities below also show that no id fell outside.
    for (int i = 0; i < 300000; ++i) {
        const qint32 id = service->GenerateRegistrationId();
        low = std::min(low, id);
        high = std::max(high, id);
    }
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 16382);
}
