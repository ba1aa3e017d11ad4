// Voice input on synthetic 512-sample frames, recognised by a stand-in speech-to-text service.

#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "core/net/ServerSettings.h"
#include "platform/audio/VoiceRecorder.h"
#include "shell/controls/Inputs.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/support/LocalHttpServer.h"

#include <QLabel>
#include <QMovie>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

using namespace Corvanti;
using namespace Corvanti::Testing;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FrameSamples = 512;
constexpr int FramesPerSecond = 16000 / FrameSamples; // 31 whole frames

// Speech of a given loudness; the stand-in service tells segments apart by the loudness they start with.
QByteArray toneFrame(int peak = 3000)
{
    QByteArray frame(FrameSamples * 2, '\0');
    for (int i = 0; i < FrameSamples; ++i)
        qToLittleEndian(qint16(peak * std::sin(i * 0.2)), frame.data() + 2 * i);
    return frame;
}

// The loudest sample of the first frame of the PCM data, to the nearest thousand.
int firstFramePeak(const char *pcm, qsizetype bytes)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < std::min<qsizetype>(bytes, FrameSamples * 2); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm + i))));
    return (peak + 500) / 1000 * 1000;
}

QByteArray silentFrame()
{
    return QByteArray(FrameSamples * 2, '\0');
}

QList<QByteArray> frames(const QByteArray &frame, double seconds)
{
    return QList<QByteArray>(int(seconds * FramesPerSecond), frame);
}

// Plays the frames, then asks the workspace to stop (as a release of the button) and goes on with
// silence, a frame per millisecond; or, when it is to fail, fails once the frames are played.
class ScriptedRecorder : public Platform::IVoiceRecorder {
public:
    ScriptedRecorder(QList<QByteArray> script, AppCenterView *view, bool failAtEnd = false)
        : m_script(std::move(script)), m_view(view), m_failAtEnd(failAtEnd)
    {}
    void Init(int frameLength, int deviceIndex, int, int sampleRate) override
    {
        EXPECT_EQ(frameLength, FrameSamples);
        EXPECT_EQ(deviceIndex, -1);
        EXPECT_EQ(sampleRate, 16000);
    }
    void Start() override {}
    QByteArray Read() override
    {
        if (m_next < m_script.size())
            return m_script[m_next++];
        if (m_failAtEnd)
            throw InvalidOperationException(QStringLiteral("device lost"));
        if (!m_released) {
            m_released = true;
            QMetaObject::invokeMethod(
                m_view, [view = m_view] { view->CancelAudioMsg(); }, Qt::QueuedConnection);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return silentFrame();
    }
    void Stop() override {}

private:
    QList<QByteArray> m_script;
    QPointer<AppCenterView> m_view;
    int m_next = 0;
    bool m_failAtEnd = false;
    bool m_released = false;
};

class VoiceInput : public WorkspaceTest {
protected:
    struct Upload {
        Clock::time_point at;
        std::chrono::milliseconds delay;
        quint32 pcmBytes;
        int peak; // of the segment's first frame
    };
    // The answer to the segment that starts with speech of a given loudness, whenever it arrives.
    struct Reply {
        std::chrono::milliseconds delay;
        QString text;
    };

    void SetUp() override
    {
        WorkspaceTest::SetUp();
        stt.setHandler([this](const HttpRequest &r) {
            std::lock_guard lock(mutex);
            const int n = int(uploads.size());
            const int riff = int(r.body.indexOf("RIFF"));
            const quint32 size = riff >= 0 ? qFromLittleEndian<quint32>(r.body.constData() + riff + 4) - 36 : 0;
            const qsizetype pcm = riff >= 0 ? riff + 44 : r.body.size();
            const int peak = firstFramePeak(r.body.constData() + pcm, std::min<qsizetype>(size, r.body.size() - pcm));
            const auto reply = replies.find(peak);
            auto delay = n < int(delays.size()) ? delays[n] : std::chrono::milliseconds(0);
            QString text = n < answers.size() ? answers[n] : QStringLiteral("段%1").arg(n + 1);
            if (reply != replies.end()) {
                delay = reply->second.delay;
                text = reply->second.text;
            }
            uploads.push_back({Clock::now(), delay, size, peak});
            HttpResponse response =
                HttpResponse::json(200, QStringLiteral("{\"success\":true,\"text\":\"%1\"}").arg(text).toUtf8());
            response.delay = delay;
            return response;
        });
        stt.start();
        Core::Net::ServerSettings s = Core::Net::ServerSettings::Current();
        s.SpeechToTextBaseAddress = stt.origin();
        settings = std::make_unique<ScopedServerSettings>(s);
    }

    // Records the frames as one press and release of the voice button; the text it placed.
    QString speak(const QList<QByteArray> &script)
    {
        AppCenterView *w = view ? view.get() : open();
        w->SetRecorderFactory(
            [script, w, fail = failAtEnd] { return std::make_unique<ScriptedRecorder>(script, w, fail); });
        Testing::waitFor(w->AudioMsg(), std::chrono::seconds(30));
        return w->findChild<Controls::ElTextBox *>(QStringLiteral("msgInput"))->Text();
    }

    // The upload of the segment that started with speech of that loudness (segments are sent in
    // parallel, so they may reach the service in either order).
    const Upload *uploadStartingWith(int peak)
    {
        std::lock_guard lock(mutex);
        for (const Upload &u : uploads)
            if (u.peak == peak)
                return &u;
        return nullptr;
    }

    LocalHttpServer stt;
    std::unique_ptr<ScopedServerSettings> settings;
    std::mutex mutex;
    std::vector<Upload> uploads;
    std::vector<std::chrono::milliseconds> delays; // by order of arrival
    QStringList answers;                           // by order of arrival
    std::map<int, Reply> replies;                  // by the peak of the first frame, before the above
    bool failAtEnd = false;                        // the recorder fails after the script
};

} // namespace

TEST(VoiceWav, TheHeaderIsTheFortyFourBytesOfMonoSixteenBitPcm)
{
    const QByteArray pcm("\x01\x02\x03\x04", 4);
    const QByteArray expected =
        QByteArray("RIFF", 4) + QByteArray("\x28\x00\x00\x00", 4) + QByteArray("WAVE", 4) + QByteArray("fmt ", 4) +
        QByteArray("\x10\x00\x00\x00", 4) + QByteArray("\x01\x00", 2) + QByteArray("\x01\x00", 2) +
        QByteArray("\x80\x3e\x00\x00", 4) + QByteArray("\x00\x7d\x00\x00", 4) + QByteArray("\x02\x00", 2) +
        QByteArray("\x10\x00", 2) + QByteArray("data", 4) + QByteArray("\x04\x00\x00\x00", 4) + pcm;
    EXPECT_EQ(AppCenterView::CreateWav(pcm, 16000).toHex(), expected.toHex());
}

TEST(VoiceLevel, RootMeanSquareOfScaledSamples)
{
    const qint16 samples[] = {16384, -16384, 16384, -16384};
    EXPECT_DOUBLE_EQ(AppCenterView::CalculateRms(samples, 4), 0.5);
    const qint16 quiet[] = {100, -100};
    EXPECT_LT(AppCenterView::CalculateRms(quiet, 2), 0.0035); // below the speech level
}

TEST_F(VoiceInput, SilenceAloneSendsNothingForRecognition)
{
    EXPECT_EQ(speak(frames(silentFrame(), 3)), QString());
    EXPECT_EQ(stt.requestCount(), 0);
    // The recording pop-up's pictures are the program's own, and it is gone afterwards.
    auto *popup = view->findChild<QWidget *>(QStringLiteral("voicePopup"));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isHidden());
    for (const char *picture : {"waveform", "voiceLoading"}) {
        QMovie *movie = popup->findChild<QLabel *>(QString::fromLatin1(picture))->movie();
        EXPECT_TRUE(movie && movie->isValid())
            << picture << " " << (movie ? movie->lastErrorString().toStdString() : "");
    }
}

TEST_F(VoiceInput, APauseCutsTwoSegmentsJoinedInCutOrderWhateverOrderTheyAreAnswered)
{
    constexpr int Hello = 3000, World = 6000;
    // The first segment's answer comes last.
    replies[Hello] = {std::chrono::milliseconds(800), QStringLiteral(" 你好 ")};
    replies[World] = {std::chrono::milliseconds(0), QStringLiteral("世界")};
    QList<QByteArray> script = frames(toneFrame(Hello), 1);
    script += frames(silentFrame(), 2);
    script += frames(toneFrame(World), 1);
    EXPECT_EQ(speak(script), QStringLiteral("你好世界"));
    ASSERT_EQ(stt.requestCount(), 2);
    const Upload *first = uploadStartingWith(Hello);
    const Upload *second = uploadStartingWith(World);
    ASSERT_TRUE(first && second);
    // The second was asked for before the first was answered, so its answer did come first.
    EXPECT_LT(second->at, first->at + first->delay);
    // The first ended at the pause without added silence: its speech and 55 quiet frames.
    EXPECT_EQ(first->pcmBytes, quint32((FramesPerSecond + 55) * FrameSamples * 2));
}

TEST_F(VoiceInput, LongSpeechIsCutAtTwelveSecondsWithHalfASecondOfSilence)
{
    // 12 seconds are 375 frames; what follows starts the second segment, louder.
    replies[3000] = {std::chrono::milliseconds(0), QStringLiteral("段1")};
    replies[6000] = {std::chrono::milliseconds(0), QStringLiteral("段2")};
    QList<QByteArray> script = QList<QByteArray>(375, toneFrame(3000));
    script += frames(toneFrame(6000), 1);
    EXPECT_EQ(speak(script), QStringLiteral("段1段2"));
    ASSERT_EQ(stt.requestCount(), 2);
    const Upload *first = uploadStartingWith(3000);
    ASSERT_TRUE(first && uploadStartingWith(6000));
    EXPECT_EQ(first->pcmBytes, 384000u + 16000u);
}

TEST_F(VoiceInput, NoMoreThanThreeRecognitionsAreEverInFlight)
{
    QList<QByteArray> script;
    for (int i = 0; i < 6; ++i) {
        script += frames(toneFrame(), 0.3);
        script += frames(silentFrame(), 1.9);
    }
    delays.assign(6, std::chrono::milliseconds(400));
    answers = QStringList(6, QStringLiteral("x"));
    EXPECT_EQ(speak(script), QStringLiteral("xxxxxx"));
    ASSERT_EQ(stt.requestCount(), 6);
    // A request is in flight from its arrival until its answer is written.
    int most = 0;
    for (const Upload &u : uploads) {
        int inFlight = 0;
        for (const Upload &other : uploads)
            if (other.at <= u.at && u.at < other.at + other.delay)
                ++inFlight;
        most = std::max(most, inFlight);
    }
    EXPECT_EQ(most, 3);
}

TEST_F(VoiceInput, ARecorderFailureEndsTheRecordingAndKeepsOnlyTheSegmentsCutBefore)
{
    QStringList lines;
    std::mutex linesLock;
    const int sink = Log::addSink(std::make_shared<Log::FunctionSink>([&](Log::Level, const QString &line) {
        std::lock_guard lock(linesLock);
        lines << line;
    }));
    failAtEnd = true;
    answers = {QStringLiteral("你好"), QStringLiteral("lost")};
    QList<QByteArray> script = frames(toneFrame(), 1);
    script += frames(silentFrame(), 2);
    script += frames(toneFrame(), 0.5); // still in the buffer when the device fails
    EXPECT_EQ(speak(script), QStringLiteral("你好"));
    EXPECT_EQ(stt.requestCount(), 1);
    Log::removeSink(sink);
    std::lock_guard lock(linesLock);
    EXPECT_TRUE(lines.contains(QStringLiteral("Audio error: device lost"))) << lines.join('|').toStdString();
}
