#pragma once
// Two call engines in one process joined by a fake calling handler: every set-up message one engine
// emits is built into a service content (CallMessageWire), serialised, parsed back and fed to the
// other engine from a delivery thread, as the handler would after the messaging service carried it.
// The sound devices play a tone into the microphone and keep what the speaker is given; the camera
// delivers pictures of one colour.

#include "client/calling/TelvoroBuiltinEngine.h"
#include "client/core/calls/CallMessageWire.h"
#include "client/core/calls/TelvoroOpaque.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <numbers>
#include <set>
#include <thread>

namespace EngineTest {

using namespace Quelvan::Core::Util;
using namespace std::chrono_literals;

// Waits on a condition over shared state; generous timeouts, never a fixed sleep alone.
class Board {
public:
    template <typename F>
    void Change(F f)
    {
        std::lock_guard lock(m_mutex);
        f();
        m_changed.notify_all();
    }
    template <typename F>
    bool WaitFor(F condition, std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, condition);
    }
    std::mutex &Mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// A microphone that records a sine tone in 20 ms blocks (its own timer on the capture thread) and a
// speaker that keeps every sample it is given.
class ToneDevices : public Corvanti::Platform::ICallAudioDevices {
public:
    explicit ToneDevices(double frequency) : m_frequency(frequency) {}

    QList<qint16> Played()
    {
        std::lock_guard lock(m_mutex);
        return m_played;
    }
    qsizetype PlayedCount()
    {
        std::lock_guard lock(m_mutex);
        return m_played.size();
    }

    struct Input : Corvanti::Platform::ICallAudioInput {
        ToneDevices &Devices;
        QTimer *Timer = nullptr;
        qint64 Sample = 0;
        explicit Input(ToneDevices &devices) : Devices(devices) {}
        bool Open(int sampleRate, qsizetype, std::function<void(const QByteArray &)> recorded) override
        {
            if (sampleRate != 48000)
                return false;
            Timer = new QTimer;
            Timer->setInterval(20);
            QObject::connect(Timer, &QTimer::timeout, [this, recorded] {
                QByteArray block(960 * 2, Qt::Uninitialized);
                for (int i = 0; i < 960; ++i, ++Sample) {
                    const auto v = qint16(
                        std::lround(8000 * std::sin(2 * std::numbers::pi * Devices.m_frequency * double(Sample) / 48000)));
                    block[2 * i] = char(v & 0xFF);
                    block[2 * i + 1] = char((v >> 8) & 0xFF);
                }
                recorded(block);
            });
            Timer->start();
            return true;
        }
        void Close() override
        {
            delete Timer;
            Timer = nullptr;
            Devices.Note("audio-input-closed");
        }
    };

    struct Output : Corvanti::Platform::ICallAudioOutput {
        ToneDevices &Devices;
        explicit Output(ToneDevices &devices) : Devices(devices) {}
        bool Open(int sampleRate, qsizetype) override { return sampleRate == 48000; }
        qsizetype Free() override { return 1 << 20; }
        void Write(const QByteArray &pcm) override
        {
            std::lock_guard lock(Devices.m_mutex);
            for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
                Devices.m_played.append(qint16(quint8(pcm[i]) | quint8(pcm[i + 1]) << 8));
        }
        void Close() override {}
    };

    std::unique_ptr<Corvanti::Platform::ICallAudioInput> CreateInput() override
    {
        if (NoMicrophone)
            return nullptr;
        return std::make_unique<Input>(*this);
    }
    std::unique_ptr<Corvanti::Platform::ICallAudioOutput> CreateOutput() override
    {
        if (NoSpeaker)
            return nullptr;
        return std::make_unique<Output>(*this);
    }

    // A machine without that device: there is none to open.
    std::atomic<bool> NoMicrophone{false};
    std::atomic<bool> NoSpeaker{false};

    std::function<void(const char *)> Noted;

private:
    void Note(const char *what)
    {
        if (Noted)
            Noted(what);
    }
    double m_frequency;
    std::mutex m_mutex;
    QList<qint16> m_played;
};

// A camera delivering 640x480 pictures of one colour at about 15 a second.
class SolidCamera : public Corvanti::Platform::ICamera {
public:
    SolidCamera(quint8 b, quint8 g, quint8 r) : m_picture(640 * 480 * 4, Qt::Uninitialized)
    {
        for (qsizetype i = 0; i < m_picture.size(); i += 4) {
            m_picture[i] = char(b);
            m_picture[i + 1] = char(g);
            m_picture[i + 2] = char(r);
            m_picture[i + 3] = char(255);
        }
    }
    Read ReadNext(std::chrono::milliseconds) override
    {
        std::this_thread::sleep_for(66ms);
        return {ReadStatus::Picture, {m_picture, 640, 480, 0}};
    }

private:
    QByteArray m_picture;
};

// The power of one frequency in the samples (Goertzel).
inline double PowerAt(const QList<qint16> &samples, double frequency)
{
    const double w = 2 * std::numbers::pi * frequency / 48000;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (qint16 x : samples) {
        const double s = x + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The loudest of the frequencies from 100 Hz to 4000 Hz in 20 Hz steps.
inline double LoudestFrequency(const QList<qint16> &samples)
{
    double best = 0, bestPower = -1;
    for (double f = 100; f <= 4000; f += 20) {
        const double p = PowerAt(samples, f);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

// The mean colour of a JPEG preview, and its size.
struct Look {
    int Width = 0, Height = 0;
    int R = 0, G = 0, B = 0;
};

inline Look LookOf(const QByteArray &jpeg)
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

// One media packet as it leaves: its RTP header (in clear in the SRTP datagram too), the RTP
// packet before protection and the datagram sent.
struct SentPacket {
    quint8 Byte1 = 0;
    quint16 Seq = 0;
    quint32 Timestamp = 0;
    quint32 Ssrc = 0;
    QByteArray Rtp;
    QByteArray Datagram;
    quint8 PayloadType() const { return Byte1 & 0x7F; }
    QByteArray Payload() const { return Rtp.mid(12); }
};

// One side of the pair.
struct Side {
    QString UserId;
    qint32 DeviceId = 1;
    QByteArray IdentityKey;
    std::unique_ptr<ToneDevices> Sound;
    std::unique_ptr<TelvoroBuiltinEngine> Engine;
    // A machine without a camera: none opens.
    std::atomic<bool> NoCamera{false};
    // With NoCamera: the system lists a camera all the same (one that does not open).
    std::atomic<bool> CameraListed{false};

    // What the board guards.
    QList<TelvoroSetupMessage> Sent;
    QList<quint64> Proceeds;
    QList<QString> States;
    QList<std::pair<quint64, QString>> Ended;
    QList<QByteArray> LocalPreviews, RemotePreviews;
    QList<SentPacket> Packets;
    // The peer's candidate lines given to the ICE agent, and how many arrived in all.
    QList<QString> AppliedCandidates;
    qsizetype CandidatesReceived = 0;
    std::vector<std::string> Disposed;
};

class EnginePair {
public:
    struct Options {
        // Proceed as soon as the engine asks (with these servers).
        bool AutoProceed = true;
        std::optional<QList<CallingIceServer>> IceServers;
        // The callee accepts when the offer arrives.
        bool AutoAccept = true;
        // Messages are held back until Release.
        bool Hold = false;
    };

    explicit EnginePair(Options options, TelvoroScreenIo::GrabberFactory screen = {})
        : m_options(std::move(options)), m_screen(std::move(screen))
    {
        Setup(A, QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a"), 1000.0, 0x10);
        Setup(B, QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b"), 440.0, 0x20);
        m_delivery = std::thread([this] { DeliveryLoop(); });
    }

    ~EnginePair()
    {
        {
            std::lock_guard lock(m_queueMutex);
            m_stop = true;
            m_queueChanged.notify_all();
        }
        m_delivery.join();
        A.Engine.reset();
        B.Engine.reset();
    }

    Side A, B;
    Board Events;

    Side &Other(Side &side) { return &side == &A ? B : A; }

    void Release()
    {
        std::lock_guard lock(m_queueMutex);
        m_options.Hold = false;
        m_queueChanged.notify_all();
    }

    // The set-up messages a side sent, of one kind.
    QList<TelvoroSetupMessage> SentOf(Side &side, TelvoroSetupKind kind)
    {
        std::lock_guard lock(Events.Mutex());
        QList<TelvoroSetupMessage> out;
        for (const auto &m : side.Sent)
            if (m.Kind == kind)
                out.append(m);
        return out;
    }

    QList<SentPacket> PacketsOf(Side &side, quint8 payloadType)
    {
        std::lock_guard lock(Events.Mutex());
        QList<SentPacket> out;
        for (const auto &p : side.Packets)
            if (p.PayloadType() == payloadType)
                out.append(p);
        return out;
    }

    bool WaitConnected()
    {
        return Events.WaitFor([this] { return !A.States.isEmpty() && !B.States.isEmpty(); }, 30s);
    }

private:
    void Setup(Side &side, const QString &user, double tone, char identity)
    {
        side.UserId = user;
        side.IdentityKey = QByteArray(1, char(5)) + QByteArray(32, identity);
        side.Sound = std::make_unique<ToneDevices>(tone);
        TelvoroEngineMedia media;
        media.AudioDevices = side.Sound.get();
        const quint8 shade = quint8(identity);
        media.OpenCamera = [shade, &side]() -> std::unique_ptr<Corvanti::Platform::ICamera> {
            if (side.NoCamera)
                return nullptr;
            // A blue camera on one side, red on the other.
            return shade == 0x10 ? std::make_unique<SolidCamera>(220, 40, 30)
                                 : std::make_unique<SolidCamera>(30, 40, 220);
        };
        media.HasCamera = [&side] { return !side.NoCamera || side.CameraListed; };
        if (&side == &A)
            media.CreateScreenGrabber = m_screen;
        media.Disposed = [this, &side](std::string_view name) {
            Events.Change([&] { side.Disposed.push_back(std::string(name)); });
        };
        media.SentMedia = [this, &side](const QByteArray &rtp, const QByteArray &datagram) {
            if (datagram.size() < 12 || rtp.size() < 12 || rtp.left(12) != datagram.left(12))
                return;
            SentPacket p;
            p.Byte1 = quint8(datagram[1]);
            p.Seq = qFromBigEndian<quint16>(datagram.constData() + 2);
            p.Timestamp = qFromBigEndian<quint32>(datagram.constData() + 4);
            p.Ssrc = qFromBigEndian<quint32>(datagram.constData() + 8);
            p.Rtp = rtp;
            p.Datagram = datagram;
            Events.Change([&] { side.Packets.append(p); });
        };
        media.AppliedRemoteCandidate = [this, &side](const QString &sdp) {
            Events.Change([&] { side.AppliedCandidates.append(sdp); });
        };
        side.Engine = std::make_unique<TelvoroBuiltinEngine>(media);
        TelvoroBuiltinEngine &engine = *side.Engine;
        engine.OutgoingSetupMessage().Add([this, &side](const TelvoroSetupMessage &message) {
            Events.Change([&] { side.Sent.append(message); });
            const rovoziservice::Content content =
                CallMessageWire::FromEngineSetupMessage(message, quint32(side.DeviceId));
            std::lock_guard lock(m_queueMutex);
            m_queue.push_back({&side, QByteArray::fromStdString(content.SerializeAsString())});
            m_queueChanged.notify_all();
        });
        engine.NeedsProceed().Add([this, &side](quint64 callId) {
            Events.Change([&] { side.Proceeds.append(callId); });
            if (m_options.AutoProceed)
                side.Engine->Proceed(callId, m_options.IceServers);
        });
        engine.CallStateChanged().Add([this, &side](quint64, const QString &state) {
            Events.Change([&] { side.States.append(state); });
        });
        engine.CallEnded().Add([this, &side](quint64 callId, const QString &reason) {
            Events.Change([&] { side.Ended.append({callId, reason}); });
        });
        engine.VideoPreview().Add([this, &side](quint64, bool local, const QByteArray &jpeg) {
            Events.Change([&] { (local ? side.LocalPreviews : side.RemotePreviews).append(jpeg); });
        });
    }

    void DeliveryLoop()
    {
        for (;;) {
            std::pair<Side *, QByteArray> item;
            {
                std::unique_lock lock(m_queueMutex);
                m_queueChanged.wait(lock, [this] { return m_stop || (!m_options.Hold && !m_queue.empty()); });
                if (m_stop)
                    return;
                item = m_queue.front();
                m_queue.pop_front();
            }
            Deliver(*item.first, Other(*item.first), item.second);
        }
    }

    // What the handler does with a received call message.
    void Deliver(Side &from, Side &to, const QByteArray &bytes)
    {
        rovoziservice::Content content;
        ASSERT_TRUE(content.ParseFromString(bytes.toStdString()));
        ASSERT_TRUE(content.has_callmessage());
        const auto &call = content.callmessage();
        TelvoroBuiltinEngine &engine = *to.Engine;
        if (call.has_offer()) {
            const auto &offer = call.offer();
            engine.ReceivedOffer(from.UserId, from.DeviceId, to.DeviceId, 0, offer.id(), offer.type(),
                                 QByteArray::fromStdString(offer.opaque()), from.IdentityKey, to.IdentityKey);
            if (m_options.AutoAccept)
                engine.Accept(offer.id());
        }
        if (call.has_answer())
            engine.ReceivedAnswer(from.UserId, from.DeviceId, call.answer().id(),
                                  QByteArray::fromStdString(call.answer().opaque()), from.IdentityKey, to.IdentityKey);
        for (const auto &update : call.iceupdate())
            engine.ReceivedIce(from.UserId, from.DeviceId, update.id(),
                               QList<QByteArray>{QByteArray::fromStdString(update.opaque())});
        Events.Change([&] { to.CandidatesReceived += call.iceupdate_size(); });
    }

    Options m_options;
    TelvoroScreenIo::GrabberFactory m_screen;
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::pair<Side *, QByteArray>> m_queue;
    bool m_stop = false;
    std::thread m_delivery;
};

} // namespace EngineTest
