// Two call engines in the private network, joined by a fake handler that carries their set-up
// messages through the service's call-message wire form; their host candidates are the veth
// addresses.
#include "tests/client/calling/EnginePair.h"
#include "tests/support/TestNetworkNamespace.h"

#include <QImage>

using namespace EngineTest;

namespace {

#define SKIP_WITHOUT_NETWORK()                                                                                      \
    do {                                                                                                           \
        const QString why = Corvanti::Test::TestNetworkNamespace::Unavailable();                                   \
        if (!why.isEmpty())                                                                                        \
            GTEST_SKIP() << why.toStdString();                                                                     \
    } while (false)

// The mean colour of a JPEG preview, and its size.
struct Look {
    int Width = 0, Height = 0;
    int R = 0, G = 0, B = 0;
};

Look LookOf(const QByteArray &jpeg)
{
    QImage image;
    if (!image.loadFromData(jpeg, "JPEG"))
        return {};
    image = image.convertToFormat(QImage::Format_RGB32);
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const qint64 n = qint64(image.width()) * image.height();
    return {image.width(), image.height(), int(r / n), int(g / n), int(b / n)};
}

} // namespace

TEST(TelvoroBuiltinEngine, VideoCallConnectsAndCarriesAudioAndVideoBothWays)
{
    SKIP_WITHOUT_NETWORK();
    EnginePair pair({.Camera = true});
    const quint64 callId = pair.A.Engine->CreateOutgoingCall(pair.B.UserId, true, 1);
    ASSERT_TRUE(pair.WaitConnected());

    const auto offers = pair.SentOf(pair.A, TelvoroSetupKind::Offer);
    ASSERT_EQ(offers.size(), 1);
    EXPECT_TRUE(offers[0].Broadcast);
    EXPECT_EQ(offers[0].OfferType, 1);
    EXPECT_EQ(offers[0].CallId, callId);
    const auto answers = pair.SentOf(pair.B, TelvoroSetupKind::Answer);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_FALSE(answers[0].Broadcast);
    EXPECT_FALSE(pair.SentOf(pair.A, TelvoroSetupKind::Ice).isEmpty());
    EXPECT_FALSE(pair.SentOf(pair.B, TelvoroSetupKind::Ice).isEmpty());
    {
        std::lock_guard lock(pair.Events.Mutex());
        EXPECT_EQ(pair.A.States, QList<QString>{QStringLiteral("connected")});
        EXPECT_EQ(pair.B.States, QList<QString>{QStringLiteral("connected")});
    }

    // Two seconds of sound each way, previews of the far camera on both sides.
    ASSERT_TRUE(pair.Events.WaitFor([&] {
        return pair.A.RemotePreviews.size() >= 3 && pair.B.RemotePreviews.size() >= 3;
    }, 30s));
    ASSERT_TRUE(pair.Events.WaitFor([&] {
        return pair.A.Sound->PlayedCount() >= 2 * 48000 && pair.B.Sound->PlayedCount() >= 2 * 48000;
    }, 30s));

    const QList<qint16> atB = pair.B.Sound->Played().mid(24000, 48000);
    const QList<qint16> atA = pair.A.Sound->Played().mid(24000, 48000);
    EXPECT_NEAR(LoudestFrequency(atB), 1000, 20);
    EXPECT_NEAR(LoudestFrequency(atA), 440, 20);

    for (Side *side : {&pair.A, &pair.B}) {
        const bool caller = side == &pair.A;
        const auto audio = pair.PacketsOf(*side, 102);
        ASSERT_GE(audio.size(), 10);
        EXPECT_EQ(audio[0].Byte1, 230);
        for (qsizetype i = 1; i < audio.size(); ++i) {
            ASSERT_EQ(audio[i].Byte1, 102) << i;
            ASSERT_EQ(quint16(audio[i].Seq - audio[i - 1].Seq), 1);
            ASSERT_EQ(audio[i].Timestamp - audio[i - 1].Timestamp, 960u);
        }
        for (const auto &p : audio)
            ASSERT_EQ(p.Ssrc, caller ? 1002u : 2002u);
        const auto video = pair.PacketsOf(*side, 103);
        ASSERT_FALSE(video.isEmpty());
        for (const auto &p : video)
            ASSERT_EQ(p.Ssrc, caller ? 1003u : 2003u);
    }

    // A's camera is blue, B's red; the remote previews are the decoded 640x480 pictures at 320x240.
    Look atBLook, atALook;
    {
        std::lock_guard lock(pair.Events.Mutex());
        atBLook = LookOf(pair.B.RemotePreviews.last());
        atALook = LookOf(pair.A.RemotePreviews.last());
    }
    EXPECT_EQ(atBLook.Width, 320);
    EXPECT_EQ(atBLook.Height, 240);
    EXPECT_NEAR(atBLook.B, 220, 12);
    EXPECT_NEAR(atBLook.R, 30, 12);
    EXPECT_NEAR(atALook.R, 220, 12);
    EXPECT_NEAR(atALook.B, 30, 12);
}
