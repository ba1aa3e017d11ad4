// Call audio through a made-up sound device: the frame shape, the 16 kHz conversion, carried-over
// partial blocks, the bounded play queue, the threads, and Play racing Dispose.
#include "client/calling/media/audio/TelvoroAudioIo.h"

#include "platform/audio/CallAudioDevice.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using Corvanti::Platform::ICallAudioDevices;
using Corvanti::Platform::ICallAudioInput;
using Corvanti::Platform::ICallAudioOutput;
using Quelvan::Core::Util::TelvoroAudioIo;

namespace {

using namespace std::chrono_literals;

// Reads the name the operating system holds for the calling thread, which is separate from the
// QThread's objectName; the tests record both. The buffer is zeroed, so a failed call gives an
// empty string.
QString osThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QString::fromLatin1(name);
}

// Packs samples as 16-bit little-endian, low byte first: -2 (0xFFFE) becomes FE FF.
QByteArray bytesOf(const QList<qint16> &samples)
{
    QByteArray out;
    for (qint16 s : samples)
        out.append(char(s & 0xff)).append(char((s >> 8) & 0xff));
    return out;
}

// Inverse of bytesOf. The quint8 casts stop a low byte of 0x80 or more from sign-extending over
// the high byte; an odd trailing byte is ignored.
QList<qint16> samplesOf(const QByteArray &bytes)
{
    QList<qint16> out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(qint16(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8));
    return out;
}

// A sound device that opens at the rates it is given, records what the test hands it and keeps
// what it is asked to play; while stalled the speaker takes nothing.
struct FakeSound : ICallAudioDevices {
    // Both halves open at these rates only; an empty set makes every Open fail.
    std::set<int> rates;
    // Guards what the device threads and the test thread share. It is not recursive, so a test
    // must not hold it while calling Record or WaitPlayed.
    std::mutex mutex;
    std::condition_variable changed;
    QList<int> ratesTried; // as the speaker is opened first
    QByteArray played;
    QSet<QString> playThreads, closeThreads;
    // Atomic because Free reads it without the mutex.
    std::atomic<bool> stalled{false};
    std::function<void(const QByteArray &)> recorded;
    // Created in Input::Open, so it belongs to the capture thread and calls queued to it run
    // there.
    QObject *inputContext = nullptr;
    QThread *inputThread = nullptr, *outputThread = nullptr;
    // Devices destroyed, and how many of those went while a thread that had opened one was still
    // running.
    int releasedBeforeJoin = 0, released = 0;

    explicit FakeSound(std::set<int> r) : rates(std::move(r)) {}

    // Hands the microphone a block of bytes, delivered on its thread.
    void Record(const QByteArray &bytes)
    {
        std::lock_guard lock(mutex);
        // A failed assertion leaves only Record, not the calling test. Close deletes the context
        // under the same mutex, so it cannot vanish between this check and the post.
        ASSERT_NE(inputContext, nullptr);
        // The block is copied into the call because it is delivered later. The callback runs
        // without the mutex, so a slow frame handler does not block the speaker or the test.
        QMetaObject::invokeMethod(
            inputContext, [this, bytes] { recorded(bytes); }, Qt::QueuedConnection);
    }

    // Waits for at least this many bytes in total since the start, so bytes written before the
    // call count too. Gives false after 10 seconds.
    bool WaitPlayed(qsizetype bytes)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return played.size() >= bytes; });
    }

    // Runs from both device destructors. A device destroyed on its own thread counts as too early
    // as well, since that thread cannot have finished yet. A null pointer means no thread to wait
    // for.
    void Released()
    {
        std::lock_guard lock(mutex);
        ++released;
        if ((inputThread && !inputThread->isFinished()) || (outputThread && !outputThread->isFinished()))
            ++releasedBeforeJoin;
    }

    struct Input : ICallAudioInput {
        // The devices refer back to the sound to the very end, so each test declares it before the
        // io and it is destroyed after it.
        FakeSound &sound;
        explicit Input(FakeSound &s) : sound(s) {}
        ~Input() override { sound.Released(); }
        bool Open(int sampleRate, qsizetype, std::function<void(const QByteArray &)> recorded) override
        {
            std::lock_guard lock(sound.mutex);
            // A refused rate leaves the context null, and Record then fails its assertion.
            if (!sound.rates.count(sampleRate))
                return false;
            sound.recorded = std::move(recorded);
            sound.inputContext = new QObject;
            sound.inputThread = QThread::currentThread();
            return true;
        }
        void Close() override
        {
            std::lock_guard lock(sound.mutex);
            // Deleting the context also drops blocks queued to it but not yet delivered. After a
            // refused Open it is null and this does nothing.
            delete sound.inputContext;
            sound.inputContext = nullptr;
            sound.closeThreads.insert(QThread::currentThread()->objectName());
        }
    };

    struct Output : ICallAudioOutput {
        FakeSound &sound;
        explicit Output(FakeSound &s) : sound(s) {}
        ~Output() override { sound.Released(); }
        bool Open(int sampleRate, qsizetype) override
        {
            std::lock_guard lock(sound.mutex);
            sound.outputThread = QThread::currentThread();
            // Noted before the rate is judged, so refused rates show up in the list too.
            sound.ratesTried.append(sampleRate);
            return sound.rates.count(sampleRate) > 0;
        }
        // Either no room or 1 MiB, far more than the 49920 bytes the longest queue in these tests
        // needs.
        qsizetype Free() override { return sound.stalled ? 0 : 1 << 20; }
        void Write(const QByteArray &pcm) override
        {
            std::lock_guard lock(sound.mutex);
            sound.played.append(pcm);
            sound.playThreads.insert(QThread::currentThread()->objectName() + QLatin1Char('/') + osThreadName());
            sound.changed.notify_all();
        }
        void Close() override
        {
            std::lock_guard lock(sound.mutex);
            sound.closeThreads.insert(QThread::currentThread()->objectName());
        }
    };

    // A machine without that device.
    bool noInput = false, noOutput = false;
    std::unique_ptr<ICallAudioInput> CreateInput() override
    {
        return noInput ? nullptr : std::make_unique<Input>(*this);
    }
    std::unique_ptr<ICallAudioOutput> CreateOutput() override
    {
        return noOutput ? nullptr : std::make_unique<Output>(*this);
    }
};

// Collects the captured frames and the threads they came on.
struct Capture {
    std::mutex mutex;
    std::condition_variable changed;
    QList<QList<qint16>> frames;
    QSet<QString> threads;

    // The direct connection runs the handler on the emitting thread, so the recorded name is that
    // of the capture thread. A queued one would report the receiver's thread and need an event
    // loop there.
    void Attach(TelvoroAudioIo &io)
    {
        QObject::connect(
            &io, &TelvoroAudioIo::Captured, &io,
            [this](const QList<qint16> &frame) {
                std::lock_guard lock(mutex);
                frames.append(frame);
                threads.insert(QThread::currentThread()->objectName() + QLatin1Char('/') + osThreadName());
                changed.notify_all();
            },
            Qt::DirectConnection);
    }

    bool Wait(qsizetype count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return frames.size() >= count; });
    }
};

TEST(TelvoroAudioIo, SixteenKilohertzDeviceTriplesCaptureAndAveragesPlayOut)
{
    FakeSound sound({16000});
    auto io = TelvoroAudioIo::TryStart(sound);
    ASSERT_TRUE(io);
    EXPECT_EQ(io->SampleRate(), 16000);
    EXPECT_EQ(sound.ratesTried, (QList<int>{48000, 16000}));
    Capture capture;
    capture.Attach(*io);

    // 320 samples at 16 kHz last 20 ms, as do 960 at 48 kHz. The values run from -15000 to 15943
    // without repeating, so a shifted or swapped sample is noticed.
    QList<qint16> block(320);
    for (int i = 0; i < 320; ++i)
        block[i] = qint16(i * 97 - 15000);
    sound.Record(bytesOf(block));
    ASSERT_TRUE(capture.Wait(1));
    {
        std::lock_guard lock(capture.mutex);
        ASSERT_EQ(capture.frames[0].size(), 960);
        // Each recorded sample appears three times in a row: outputs 0, 1 and 2 are block[0],
        // outputs 3 to 5 are block[1].
        for (int i = 0; i < 960; ++i)
            ASSERT_EQ(capture.frames[0][i], block[i / 3]) << i;
        EXPECT_EQ(capture.threads, (QSet<QString>{QStringLiteral("telvoro-wavein/telvoro-wavein")}));
    }

    // Groups of three averaged, truncated toward zero (-2/3 is 0, -23/3 is -7).
    const QList<QList<qint16>> groups = {{-1, -1, 0}, {1, 1, 0}, {-7, -8, -8}, {30000, 30000, 30001}, {5, 6, 7}};
    // The fourth group sums to 90001, beyond 16 bits, so the sum has to be wider than a sample;
    // 90001 / 3 gives 30000.
    const QList<qint16> averages = {0, 0, -7, 30000, 6};
    QList<qint16> frame;
    for (int g = 0; g < 320; ++g)
        frame += groups[g % groups.size()];
    io->Play(frame);
    // 960 samples shrink to 320, which is 640 bytes.
    ASSERT_TRUE(sound.WaitPlayed(640));
    std::lock_guard lock(sound.mutex);
    const QList<qint16> played = samplesOf(sound.played);
    ASSERT_EQ(played.size(), 320);
    for (int i = 0; i < 320; ++i)
        ASSERT_EQ(played[i], averages[i % averages.size()]) << i;
    EXPECT_EQ(sound.playThreads, (QSet<QString>{QStringLiteral("telvoro-waveout/telvoro-waveout")}));
}

TEST(TelvoroAudioIo, PartialBlocksCarryOverIntoTheNextFrame)
{
    FakeSound sound({48000, 16000});
    auto io = TelvoroAudioIo::TryStart(sound);
    ASSERT_TRUE(io);
    EXPECT_EQ(io->SampleRate(), 48000);
    Capture capture;
    capture.Attach(*io);
    // Three whole frames and 100 samples over; the rest never fills a frame and must not come out.
    QList<qint16> recorded(2880 + 100);
    for (qsizetype i = 0; i < recorded.size(); ++i)
        recorded[i] = qint16(i * 13 - 20000);
    const QByteArray bytes = bytesOf(recorded);
    // Blocks of 1001, 999, 1939 and the rest: no block is a whole frame of 1920 bytes.
    qsizetype at = 0;
    // The odd sizes also split samples in half. Counting bytes, 2000 give one frame and leave 80;
    // 1939 more make 2019, a second frame with 99 left; the single byte makes 100, and the last
    // 2020 complete the third with 200 left.
    for (qsizetype size : {1001, 999, 1939, 1}) {
        sound.Record(bytes.sliced(at, size));
        at += size;
    }
    sound.Record(bytes.sliced(at));
    ASSERT_TRUE(capture.Wait(3));
    std::lock_guard lock(capture.mutex);
    ASSERT_EQ(capture.frames.size(), 3);
    QList<qint16> joined;
    for (const QList<qint16> &frame : std::as_const(capture.frames)) {
        EXPECT_EQ(frame.size(), 960);
        joined += frame;
    }
    EXPECT_EQ(joined, recorded.first(2880));
}

TEST(TelvoroAudioIo, PlayQueueKeepsTheNewestTwentySixFrames)
{
    FakeSound sound({48000});
    // Set before the start, so the speaker has no room from its first moment and the frames pile
    // up in the queue.
    sound.stalled = true;
    auto io = TelvoroAudioIo::TryStart(sound);
    ASSERT_TRUE(io);
    // Each frame is filled with its own number, which tells later which ones survived.
    for (int f = 0; f < 30; ++f)
        io->Play(QList<qint16>(960, qint16(f)));
    sound.stalled = false;
    ASSERT_TRUE(sound.WaitPlayed(26 * 1920));
    // Frames that were dropped would show up by now behind the others; none do.
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(sound.mutex);
    const QList<qint16> played = samplesOf(sound.played);
    ASSERT_EQ(played.size(), 26 * 960);
    // Of 30 frames the oldest four are dropped, so the first one played is number 4 and the last
    // is 29.
    for (int f = 0; f < 26; ++f)
        EXPECT_EQ(played[f * 960], qint16(f + 4)) << f;
}

TEST(TelvoroAudioIo, NoDeviceAtEitherRateGivesNone)
{
    FakeSound sound({});
    EXPECT_FALSE(TelvoroAudioIo::TryStart(sound));
    EXPECT_EQ(sound.ratesTried, (QList<int>{48000, 16000}));
    // A microphone and a speaker for each of the two rates, all destroyed although nothing
    // started.
    EXPECT_EQ(sound.released, 4);
    EXPECT_EQ(sound.releasedBeforeJoin, 0);
    // The machine's own devices: without any (a build machine) there is nothing to start.
    if (QMediaDevices::audioInputs().isEmpty() && QMediaDevices::audioOutputs().isEmpty()) {
        EXPECT_FALSE(TelvoroAudioIo::TryStart());
    }
}

// Each half opens on its own: a microphone without a speaker still captures, a speaker without a
// microphone still plays; what is missing is said, and the missing half's device is released.
TEST(TelvoroAudioIo, EachHalfOpensWithoutTheOther)
{
    struct Case {
        const char *name;
        bool input, output;
    };
    const Case cases[] = {{"microphone only", true, false}, {"speaker only", false, true}, {"both", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSound sound({48000});
        sound.noInput = !c.input;
        sound.noOutput = !c.output;
        TelvoroAudioIo::Missing missing;
        auto io = TelvoroAudioIo::TryStart(sound, missing);
        ASSERT_TRUE(io);
        EXPECT_EQ(io->SampleRate(), 48000);
        EXPECT_EQ(missing.Microphone, !c.input);
        EXPECT_EQ(missing.Speaker, !c.output);
        EXPECT_EQ(io->HasMicrophone(), c.input);
        EXPECT_EQ(io->HasSpeaker(), c.output);
        // Counted from here, so that only what Dispose releases is compared below. The inner block
        // frees the mutex before Record takes it.
        int releasedBefore = 0;
        {
            std::lock_guard lock(sound.mutex);
            releasedBefore = sound.released;
        }
        Capture capture;
        capture.Attach(*io);
        if (c.input) {
            sound.Record(QByteArray(1920, char(3)));
            EXPECT_TRUE(capture.Wait(1));
        }
        io->Play(QList<qint16>(960, 5));
        if (c.output) {
            EXPECT_TRUE(sound.WaitPlayed(1920));
        } else {
            // Nothing will signal that no sound was played, so the test can only give it time.
            std::this_thread::sleep_for(200ms);
            std::lock_guard lock(sound.mutex);
            EXPECT_TRUE(sound.played.isEmpty());
        }
        // Must come before the lock: closing and releasing the devices take the same mutex, and
        // Dispose waits for the threads that do so.
        io->Dispose();
        std::lock_guard lock(sound.mutex);
        // What the call held is released with it, once its threads are joined.
        EXPECT_EQ(sound.released - releasedBefore, int(c.input) + int(c.output));
        EXPECT_EQ(sound.releasedBeforeJoin, 0);
    }
}

TEST(TelvoroAudioIo, PlayDuringAndAfterDisposeDoesNothingAndDevicesOutliveTheThreads)
{
    FakeSound sound({48000});
    auto io = TelvoroAudioIo::TryStart(sound);
    ASSERT_TRUE(io);
    Capture capture;
    capture.Attach(*io);
    // The sample value marks the stage: 1 before Dispose, 2 while racing it, 3 after it.
    io->Play(QList<qint16>(960, 1));
    ASSERT_TRUE(sound.WaitPlayed(1920));
    // The network thread keeps playing while the call ends.
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        while (!stop)
            io->Play(QList<qint16>(960, 2));
    });
    // The pauses let Play run both before and after Dispose from the other thread.
    std::this_thread::sleep_for(50ms);
    io->Dispose();
    std::this_thread::sleep_for(50ms);
    stop = true;
    receiver.join();
    // A second Dispose must be harmless; the release count below stays at two.
    io->Dispose();
    io->Play(QList<qint16>(960, 3));
    std::lock_guard lock(sound.mutex);
    EXPECT_EQ(sound.released, 2);
    EXPECT_EQ(sound.releasedBeforeJoin, 0);
    // Each device is closed on its own thread, not on the one that calls Dispose.
    EXPECT_EQ(sound.closeThreads, (QSet<QString>{QStringLiteral("telvoro-wavein"), QStringLiteral("telvoro-waveout")}));
    // Only 3 is ruled out, as frames of 2 may rightly have been played before Dispose took hold.
    EXPECT_FALSE(samplesOf(sound.played).contains(qint16(3)));
}

TEST(TelvoroAudioIo, CaptureStopsBetweenFramesOnceDisposeBegins)
{
    FakeSound sound({48000});
    auto io = TelvoroAudioIo::TryStart(sound);
    ASSERT_TRUE(io);
    std::atomic<int> frames{0};
    std::promise<void> first;
    QObject::connect(
        io.get(), &TelvoroAudioIo::Captured, io.get(),
        [&](const QList<qint16> &) {
            // Only the first frame sets the promise; setting it twice would throw.
            if (++frames == 1) {
                first.set_value();
                // Dispose starts meanwhile (it then waits for this thread).
                std::this_thread::sleep_for(300ms);
            }
        },
        Qt::DirectConnection);
    // Three frames in one block: the two after the first come once the call is ending.
    sound.Record(QByteArray(3 * 1920, char(1)));
    // Makes sure the capture thread is inside the first frame's handler when Dispose is called.
    ASSERT_EQ(first.get_future().wait_for(10s), std::future_status::ready);
    io->Dispose();
    EXPECT_EQ(frames, 1);
}

} // namespace
