#pragma once
// Shared pieces of the networking tests: options for the official profile, pushed envelope bytes,
// and a fixture that makes the shared connection manager before the leak baseline is taken.

#include "client/core/abstractions/ChatApiTransports.h"
#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "tests/client/librovozi/native/FakeLibrary.h"
#include "tests/support/TaskWait.h"

#include "RovoziService.pb.h"

#include <QByteArray>

#include <memory>

namespace NetTesting {

inline Quelvan::Net::Http::OptionsPtr
officialOptions(Quelvan::Core::RovoziServerProfile profile = Quelvan::Core::RovoziServerProfile::Official)
{
    auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
    options->Profile = profile;
    options->UserAgent = QStringLiteral("Quelvan-Test/1");
    options->Proxy.reset();
    return options;
}

// The serialised bytes of an envelope whose client timestamp tells it apart.
inline QByteArray envelopeBytes(quint64 timestamp, const char *source = "a1b2c3d4-0000-4000-8000-000000000001")
{
    rovoziservice::Envelope envelope;
    envelope.set_type(1);
    envelope.set_sourceserviceid(source);
    envelope.set_sourcedeviceid(2);
    envelope.set_clienttimestamp(timestamp);
    envelope.set_content("ciphertext");
    const std::string bytes = envelope.SerializeAsString();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Runs the event loop until the stand-in has run every callback and completion asked of it so far.
inline void settle()
{
    ASSERT_TRUE(FakeRovozi::WaitIdle());
    QCoreApplication::processEvents();
    ASSERT_TRUE(FakeRovozi::WaitIdle());
    QCoreApplication::processEvents();
}

class NetTest : public FakeLibraryTest {
protected:
    void SetUp() override
    {
        // The shared manager outlives the test: made before the fixture counts what is live.
        if (Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable())
            Quelvan::LibRovozi::Native::ChatConnectionNative::EnsureConnectionManager(*officialOptions());
        FakeLibraryTest::SetUp();
        if (Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable()) {
            m_acks = FakeRovozi::Acks();
            m_bridges = FakeRovozi::BridgesReleased();
        }
    }

    // Acknowledgements sent and dropped during this test.
    FakeRovozi::AckCounts acks() const
    {
        const FakeRovozi::AckCounts now = FakeRovozi::Acks();
        return FakeRovozi::AckCounts{now.sent - m_acks.sent, now.dropped - m_acks.dropped};
    }

    // Registration chat bridges the stand-in gave back during this test.
    long bridgesReleased() const { return FakeRovozi::BridgesReleased() - m_bridges; }

private:
    FakeRovozi::AckCounts m_acks;
    long m_bridges = 0;
};

} // namespace NetTesting
