/*
 * Drives the voice recorder with a fed device and checks the WAV files, level bars, errors and
 * thread handling. The recorder gets a factory that makes a FedRecorder over a FeedState shared
 * with the test: the test pushes frames in, the capture thread takes them out, and both meet on
 * one mutex and condition variable. A test that expects sound in its file has to wait for
 * framesRead before it stops, or frames could still be queued. That counter runs on across
 * restarts, so later waits name the total since the state was made.
 */
#include "client/ui/desktop/VoiceRecorder.h"

#include "common/Errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

using Corvanti::Platform::IVoiceRecorder;
using Quelvan::Controls::Desktop::VoiceRecorder;

namespace {

// What a microphone would give, fed by the test: frames of synthetic samples handed out one per
// read, a read without a frame waiting a little as a device does. It checks the recorder's calls.
struct FeedState {
    // Guards the fields below while a capture thread can be running.
    std::mutex mutex;
    // One variable serves several events (frames added, frames read, a held read, a stop), so
    // waiting for a particular one needs a predicate.
    std::condition_variable changed;
    std::deque<QByteArray> frames;
    qint64 framesRead = 0;
    int inits = 0, starts = 0, stops = 0;
    int frameLength = 0, sampleRate = 0;
    QString readThreadName;
    QString initFailure, startFailure;
    bool failInit = false, failStart = false;
    // A read that hangs, as a stuck driver's would, until the test lets it return.
    bool holdReads = false;
    // Set by a read that has entered the hold, so the test knows the thread is stuck inside Read()
    // and not merely about to call it.
    bool readHeld = false;
};

class FedRecorder : public IVoiceRecorder {
public:
    // Ownership of the state is shared because a hung capture thread can keep its device after the
    // test's recorder is gone.
    explicit FedRecorder(std::shared_ptr<FeedState> state) : m_state(std::move(state)) {}

    void Init(int frameLength, int, int, int sampleRate) override
    {
        std::lock_guard lock(m_state->mutex);
        // Counted before the failure is raised, so inits tells attempts, not successes.
        ++m_state->inits;
        m_state->frameLength = frameLength;
        m_state->sampleRate = sampleRate;
        if (m_state->failInit)
            throw Corvanti::InvalidOperationException(m_state->initFailure);
    }
    void Start() override
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->starts;
        // Init fails with the application's exception and this with a standard one; the test
        // expects the recorder to turn both into the same type.
        if (m_state->failStart)
            throw std::runtime_error(m_state->startFailure.toStdString());
    }
    QByteArray Read() override
    {
        std::unique_lock lock(m_state->mutex);
        m_state->readThreadName = QThread::currentThread()->objectName();
        // The hold comes before a frame is taken, so a hung read uses up nothing from the queue.
        if (m_state->holdReads) {
            m_state->readHeld = true;
            m_state->changed.notify_all();
            // Waiting gives up the mutex, which lets the test clear holdReads and read the
            // counters meanwhile.
            m_state->changed.wait(lock, [this] { return !m_state->holdReads; });
        }
        // An idle read returns empty after at most 20 ms or on a wake-up, so the capture thread
        // regains control often enough to notice a stop.
        if (m_state->frames.empty())
            m_state->changed.wait_for(lock, std::chrono::milliseconds(20));
        if (m_state->frames.empty())
            return {};
        QByteArray frame = std::move(m_state->frames.front());
        m_state->frames.pop_front();
        ++m_state->framesRead;
        m_state->changed.notify_all();
        return frame;
    }
    void Stop() override
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->stops;
        // Wakes a test that waits for the stop count, as the hanging-thread test does at its end.
        m_state->changed.notify_all();
    }

private:
    std::shared_ptr<FeedState> m_state;
};

// A frame of 1600 samples whose loudest sample is peak.
QByteArray frameWithPeak(qint16 peak, int seed)
{
    QByteArray frame(1600 * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<uchar *>(frame.data());
    for (int i = 0; i < 1600; ++i) {
        // The remainder keeps each sample within peak and odd samples are positive, even ones
        // negative. With peak 1000 and seed 0, samples 1 and 2 are 37 and -74. Sample 800 is then
        // set to peak itself, so the loudest value is exact. peak must not be negative.
        const qint16 value = qint16((i * 37 + seed * 11) % (peak + 1)) * ((i & 1) ? 1 : -1);
        qToLittleEndian<qint16>(i == 800 ? peak : value, samples + 2 * i);
    }
    return frame;
}

class VoiceRecorderTest : public ::testing::Test {
protected:
    std::unique_ptr<VoiceRecorder> recorder()
    {
        // The lambda reads state when it is called, so a test that replaces state first gets
        // devices on the new one.
        return std::make_unique<VoiceRecorder>([this] { return std::make_unique<FedRecorder>(state); });
    }
    void feed(int count, int firstSeed)
    {
        std::lock_guard lock(state->mutex);
        // Seeds 0 and 1 give peaks 1000 and 1997. The remainder keeps peaks between 1000 and
        // 30999, which fits 16 bits and is never silent.
        for (int i = 0; i < count; ++i)
            state->frames.push_back(frameWithPeak(qint16(1000 + ((firstSeed + i) * 997) % 30000), firstSeed + i));
        state->changed.notify_all();
    }
    // Waits until the recorder read every frame fed.
    bool waitForFramesRead(qint64 count)
    {
        std::unique_lock lock(state->mutex);
        return state->changed.wait_for(lock, std::chrono::seconds(120), [&] { return state->framesRead >= count; });
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::shared_ptr<FeedState> state = std::make_shared<FeedState>();
    QTemporaryDir dir;
};

TEST_F(VoiceRecorderTest, StopWritesA16kMonoWavIntoFoldersItCreates)
{
    auto voice = recorder();
    voice->Start();
    feed(3, 1);
    ASSERT_TRUE(waitForFramesRead(3));
    // Neither a nor b exists in the fresh temporary folder, so the stop has to create both.
    const QString path = dir.filePath(QStringLiteral("a/b/x.wav"));
    voice->StopTo(path);
    // 1600 samples at 16000 per second are 100 ms, or 3200 bytes of 16-bit mono.
    EXPECT_EQ(state->frameLength, 1600);
    EXPECT_EQ(state->sampleRate, 16000);
    EXPECT_EQ(state->readThreadName, QStringLiteral("quelvan-wavein"));
    const QByteArray wav = readFile(path);
    // Fatal, because the header fields below are read at fixed offsets.
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    const auto *p = reinterpret_cast<const uchar *>(wav.constData());
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 20), 1);     // PCM
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 22), 1);     // channels
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 24), 16000u); // rate
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 34), 16);    // bits
    // The data size: 3 × 3200 = 9600 bytes, and with the 44-byte header the file has 9644.
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 40), 3u * 3200u);
    EXPECT_EQ(wav.size(), 44 + 3 * 3200);
    EXPECT_EQ(state->stops, 1);
    EXPECT_FALSE(voice->IsRecording());

    // Straight from start to stop: the header alone.
    voice->Start();
    voice->StopTo(dir.filePath(QStringLiteral("empty.wav")));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("empty.wav"))).size(), 44);
}

TEST_F(VoiceRecorderTest, AfterThreeHundredSecondsSamplesStopGrowingWhileBarsMove)
{
    auto voice = recorder();
    voice->Start();
    feed(3000, 0); // 300 s of 100 ms frames
    ASSERT_TRUE(waitForFramesRead(3000));
    const QString atCap = voice->LivePeaksCsv();
    EXPECT_EQ(atCap.split(u',').size(), 32);
    // Seeds far from the earlier ones give other peaks, so the bars can only match the old ones if
    // they stopped moving.
    feed(10, 5000); // one more second, at other levels
    ASSERT_TRUE(waitForFramesRead(3010));
    const QString afterCap = voice->LivePeaksCsv();
    EXPECT_EQ(afterCap.split(u',').size(), 32);
    EXPECT_NE(afterCap, atCap);
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    voice->StopTo(path);
    const QByteArray wav = readFile(path);
    ASSERT_GE(wav.size(), 44);
    // 300 s × 16000 samples × 2 bytes, which is the first 3000 frames; the ten later ones reach
    // the bars but not the file.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 9'600'000u);
    EXPECT_EQ(wav.size(), 44 + 9'600'000);
}

TEST_F(VoiceRecorderTest, StopWithoutStartRaisesAndWritesNothing)
{
    auto voice = recorder();
    const QString path = dir.filePath(QStringLiteral("none.wav"));
    try {
        voice->StopTo(path);
        // Without this a stop that raises nothing would pass unnoticed.
        FAIL() << "no failure";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("没有正在进行的录音。"));
    }
    EXPECT_FALSE(QFile::exists(path));
    // The refusal comes before any device is opened.
    EXPECT_EQ(state->inits, 0);
}

TEST_F(VoiceRecorderTest, OpenFailureRaisesTheDeviceTextAndLeavesTheRecorderIdle)
{
    // A device that fails to open was not started and needs no stop, while one that fails to start
    // was opened and is expected to be stopped once. An empty device text is replaced by a general
    // message.
    const struct {
        bool failInit;
        QString text;
        QString expected;
        int stops;
    } cases[] = {
        {true, QStringLiteral("no audio input device"), QStringLiteral("no audio input device"), 0},
        {true, QString(), QStringLiteral("录音失败。"), 0},
        {false, QStringLiteral("device busy"), QStringLiteral("device busy"), 1},
    };
    for (const auto &c : cases) {
        // A fresh state for each case starts the counters at zero; it must be in place before the
        // recorder asks the factory for a device.
        state = std::make_shared<FeedState>();
        state->failInit = c.failInit;
        state->failStart = !c.failInit;
        state->initFailure = state->startFailure = c.text;
        auto voice = recorder();
        try {
            voice->Start();
            ADD_FAILURE() << "no failure for " << c.text.toStdString();
        } catch (const Corvanti::InvalidOperationException &e) {
            EXPECT_EQ(e.message(), c.expected);
        }
        EXPECT_FALSE(voice->IsRecording());
        EXPECT_EQ(state->stops, c.stops) << c.text.toStdString();
        // After a failed start the recorder behaves as if never started: stopping raises.
        EXPECT_THROW(voice->StopTo(dir.filePath(QStringLiteral("x.wav"))), Corvanti::InvalidOperationException);
        EXPECT_EQ(state->framesRead, 0);
    }
}

TEST_F(VoiceRecorderTest, CloseQuietOnANewRecorderRaisesNothingAndASecondStartDiscardsTheFirst)
{
    auto fresh = recorder();
    EXPECT_NO_THROW(fresh->CloseQuiet());
    EXPECT_NO_THROW(fresh->CloseQuiet());
    // Before any sound the bars are 32 zeros, not an empty text.
    EXPECT_EQ(fresh->LivePeaksCsv(), QStringList(32, QStringLiteral("0")).join(u','));

    auto voice = recorder();
    voice->Start();
    feed(5, 1);
    ASSERT_TRUE(waitForFramesRead(5));
    EXPECT_NE(voice->LivePeaksCsv(), QStringList(32, QStringLiteral("0")).join(u','));
    voice->Start();
    // The second start stops the first device once and clears its bars.
    EXPECT_EQ(state->stops, 1);
    EXPECT_EQ(voice->LivePeaksCsv(), QStringList(32, QStringLiteral("0")).join(u','));
    feed(2, 10);
    // Five frames of the discarded recording plus two new ones.
    ASSERT_TRUE(waitForFramesRead(7));
    voice->StopTo(dir.filePath(QStringLiteral("second.wav")));
    // Only the two frames of the second recording are in the file.
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("second.wav"))).size(), 44 + 2 * 3200);
    voice->CloseQuiet();
    // One stop for each recording; closing after StopTo adds no third.
    EXPECT_EQ(state->stops, 2);
}

TEST_F(VoiceRecorderTest, ACaptureThreadThatHangsIsLeftBehindAndReleasesTheDeviceWhenItReturns)
{
    auto voice = recorder();
    voice->Start();
    feed(2, 1);
    ASSERT_TRUE(waitForFramesRead(2));
    {
        std::unique_lock lock(state->mutex);
        // The queue is empty by now and idle reads are short, so the next read soon runs into the
        // hold.
        state->holdReads = true;
        ASSERT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(120), [&] { return state->readHeld; }));
    }
    // The stop gives the thread its second and goes on without it.
    const QString path = dir.filePath(QStringLiteral("held.wav"));
    // The two frames read before the hang are still written, although the thread has not come
    // back.
    voice->StopTo(path);
    EXPECT_EQ(readFile(path).size(), 44 + 2 * 3200);
    EXPECT_FALSE(voice->IsRecording());
    // Destroying the recorder must neither wait for the held read nor stop the device under it, as
    // the count of 0 then shows.
    voice.reset();
    {
        std::lock_guard lock(state->mutex);
        EXPECT_EQ(state->stops, 0) << "the device was stopped under a read";
        state->holdReads = false;
        state->changed.notify_all();
    }
    std::unique_lock lock(state->mutex);
    // Once the read returns, the thread left behind stops its device itself, though the recorder
    // no longer exists.
    EXPECT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(120), [&] { return state->stops == 1; }));
}

} // namespace
