#include "tests/client/librovozi/managed/ManagedTestSupport.h"

#include "client/librovozi/protocol/RovoziProtocolFactory.h"

using namespace ManagedTesting;
using Quelvan::LibRovozi::Protocol::IGroupSenderKeyProtocol;
using Quelvan::LibRovozi::Protocol::IRovoziProtocolService;
using Quelvan::LibRovozi::Protocol::RovoziProtocolFactory;

namespace {

class RovoziProtocolFactoryTest : public TwoPartiesTest {};

const RovoziProtocolFactory::AvailabilityProbe Missing = [] { return false; };
const RovoziProtocolFactory::AvailabilityProbe Present = [] { return true; };

} // namespace

TEST_F(RovoziProtocolFactoryTest, WithoutTheNativeLibraryTheFallbackServes)
{
    const std::unique_ptr<IRovoziProtocolService> service =
        RovoziProtocolFactory::Create(alice.Store, alice.Credentials, Missing);
    EXPECT_FALSE(service->UsesNativeFfi());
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
    EXPECT_THROW(RovoziProtocolFactory::Create(alice.Store, alice.Credentials, Present),
                 Corvanti::NotSupportedException);
    EXPECT_THROW(RovoziProtocolFactory::Create(nullptr, alice.Credentials, Missing), Corvanti::ArgumentNullException);
    EXPECT_THROW(RovoziProtocolFactory::Create(alice.Store, nullptr, Missing), Corvanti::ArgumentNullException);
}

TEST(RegistrationIdTest, IdsFillExactly1To16382)
{
    auto service = std::make_unique<ManagedRovoziProtocol>(std::make_shared<RecordingStore>(nullptr),
                                                           std::make_shared<AccountCredentials>());
    qint32 low = 16383, high = 0;
    for (int i = 0; i < 300000; ++i) {
        const qint32 id = service->GenerateRegistrationId();
        low = std::min(low, id);
        high = std::max(high, id);
    }
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 16382);
}
