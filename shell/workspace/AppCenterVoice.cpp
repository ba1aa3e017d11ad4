// The composer's voice input: records while the button is held, cuts the recording at pauses,
// has each segment recognised while recording goes on (three at a time), and places the texts in
// the order the segments were cut.

#include "common/AsyncSemaphore.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/state/CurrentUserUtil.h"
#include "core/utils/TranslateHelper.h"
#include "platform/audio/VoiceRecorder.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/workspace/AppCenterView.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stop_token>
#include <vector>

// The pop-up's pictures: the waveform of ours, the busy picture shared with the assistant's windows.
static void initVoiceResources()
{
    Q_INIT_RESOURCE(WorkspaceResources);
    Q_INIT_RESOURCE(AssistantResources);
}

namespace Corvanti::View {

using SegmentResult = QPair<QString, int>;

struct VoiceRecording {
    static constexpr int frameLength = 512;
    static constexpr int sampleRate = 16000;
    static constexpr qint64 maxSegmentBytes = qint64(sampleRate) * 24000 / 1000;
    static constexpr double speechLevel = 0.0035;
    static constexpr int quietFramesToCut = 55;
    static constexpr int framesAfterStop = 18;

    AsyncSemaphore semaphore{3, std::numeric_limits<int>::max()};
    std::atomic<int> segmentCounter{0};
    std::mutex tasksLock;
    std::vector<QCoro::Task<SegmentResult>> processingTasks;
    std::stop_source recordingCts;
};

namespace {

QStringList AllResults;
std::mutex ResultLock;

struct AudioPermissionUtil {
    // This platform asks nobody for microphone access.
    static QCoro::Task<bool> EnsureMicrophoneAccessAsync() { co_return true; }
};

QCoro::Task<SegmentResult> ProcessSegmentAsync(QByteArray pcmBytes, int sampleRate, int segmentId,
                                               std::shared_ptr<VoiceRecording> state)
{
    QCoro::Task<void> waiting = state->semaphore.WaitAsync();
    co_await std::move(waiting);
    SegmentResult result{QString(), segmentId};
    try {
        const QByteArray wav = AppCenterView::CreateWav(pcmBytes, sampleRate);
        const QString token = Core::Utils::CurrentUserUtil::Instance().CurrentUser.AccessToken;
        QCoro::Task<std::optional<QString>> asking = Core::Utils::TranslateHelper::AudioToText1(token, wav);
        const std::optional<QString> text = co_await std::move(asking);
        result.first = text.value_or(QString());
        Log::info(QStringLiteral("[识别完成 #%1] %2").arg(segmentId).arg(result.first));
    } catch (const std::exception &e) {
        Log::info(QStringLiteral("[Segment %1 错误] %2").arg(segmentId).arg(describeException(e)));
        result.first.clear();
    }
    state->semaphore.Release();
    co_return result;
}

// Hands a cut segment to the UI thread, where its recognition starts at once.
void QueueBufferedSegment(QByteArray &buffer, bool addSilence, const std::shared_ptr<VoiceRecording> &state)
{
    if (buffer.isEmpty())
        return;
    if (addSilence)
        buffer.append(QByteArray(VoiceRecording::sampleRate * 500 / 1000 * 2, '\0'));
    QByteArray bytes = std::exchange(buffer, QByteArray());
    const int segmentId = ++state->segmentCounter;
    QMetaObject::invokeMethod(
        qApp,
        [state, bytes, segmentId] {
            QCoro::Task<SegmentResult> task = ProcessSegmentAsync(bytes, VoiceRecording::sampleRate, segmentId, state);
            std::lock_guard lock(state->tasksLock);
            state->processingTasks.push_back(std::move(task));
        },
        Qt::QueuedConnection);
}

void RecordingLoop(Platform::IVoiceRecorder &recorder, const std::shared_ptr<VoiceRecording> &state)
{
    const std::stop_token stop = state->recordingCts.get_token();
    QByteArray buffer;
    int quietFrames = 0;
    int afterStop = 0;
    bool speaking = false;
    try {
        recorder.Init(VoiceRecording::frameLength, -1, 50, VoiceRecording::sampleRate);
        recorder.Start();
        for (;;) {
            if (stop.stop_requested() && afterStop >= VoiceRecording::framesAfterStop) {
                QueueBufferedSegment(buffer, true, state);
                break;
            }
            const QByteArray frame = recorder.Read();
            if (stop.stop_requested())
                ++afterStop;
            if (frame.isEmpty())
                continue;
            const double level =
                AppCenterView::CalculateRms(reinterpret_cast<const qint16 *>(frame.constData()), int(frame.size() / 2));
            if (level > VoiceRecording::speechLevel) {
                buffer.append(frame);
                if (buffer.size() >= VoiceRecording::maxSegmentBytes)
                    QueueBufferedSegment(buffer, true, state);
                quietFrames = 0;
                speaking = true;
            } else if (speaking) {
                buffer.append(frame);
                if (++quietFrames >= VoiceRecording::quietFramesToCut) {
                    QueueBufferedSegment(buffer, false, state);
                    quietFrames = 0;
                    speaking = false;
                }
            }
        }
    } catch (const std::exception &e) {
        // Ends the recording; the segments cut before the failure are still recognised, the
        // unfinished one is dropped with the buffer.
        Log::info(QStringLiteral("Audio error: ") + describeException(e));
    }
    try {
        recorder.Stop();
    } catch (const std::exception &e) {
        Log::info(QStringLiteral("Audio error: ") + describeException(e));
    }
}

} // namespace

double AppCenterView::CalculateRms(const qint16 *samples, int count)
{
    if (count <= 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double s = qFromLittleEndian(samples[i]) / 32768.0;
        sum += s * s;
    }
    return std::sqrt(sum / count);
}

QByteArray AppCenterView::CreateWav(const QByteArray &pcmData, int sampleRate)
{
    QByteArray wav;
    wav.reserve(44 + pcmData.size());
    const auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(quint32(36 + pcmData.size()));
    wav.append("WAVE");
    wav.append("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(sampleRate));
    u32(quint32(sampleRate) * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcmData.size()));
    wav.append(pcmData);
    return wav;
}

void AppCenterView::SetRecorderFactory(RecorderFactory factory)
{
    m_recorderFactory = std::move(factory);
}

void AppCenterView::CancelAudioMsg(QObject *, const QVariant &)
{
    if (m_recording)
        m_recording->recordingCts.request_stop();
}

void AppCenterView::ShowVoicePopup(QWidget *audio)
{
    if (!m_voicePopup) {
        initVoiceResources();
        m_voicePopup = new QFrame(this);
        m_voicePopup->setObjectName(QStringLiteral("voicePopup"));
        m_voicePopup->setStyleSheet(QStringLiteral(
            "#voicePopup { background: #4CAF50; border: 1px solid #FFF; border-radius: 12px; padding: 8px; }"));
        m_voicePopup->setFixedSize(120, 60);
        auto *stack = new QStackedLayout(m_voicePopup);
        auto *wave = new QLabel(m_voicePopup);
        wave->setObjectName(QStringLiteral("waveform"));
        wave->setFixedSize(80, 30);
        wave->setScaledContents(true);
        wave->setMovie(new QMovie(QStringLiteral(":/Corvanti/Resources/waveform.gif"), QByteArray(), wave));
        wave->movie()->start();
        auto *busy = new QLabel(m_voicePopup);
        busy->setObjectName(QStringLiteral("voiceLoading"));
        busy->setFixedSize(30, 30);
        busy->setScaledContents(true);
        busy->setMovie(new QMovie(QStringLiteral(":/Corvanti/Resources/loading.gif"), QByteArray(), busy));
        busy->movie()->start();
        stack->addWidget(wave);
        stack->addWidget(busy);
        connect(this, &AppCenterView::PropertyChanged, m_voicePopup, [this, stack](const QString &name) {
            if (name == QLatin1String("IsLoading"))
                stack->setCurrentIndex(m_IsLoading ? 1 : 0);
        });
    }
    if (audio) {
        // Above the button, 20 pixels clear of it.
        const QPoint at = audio->mapTo(this, QPoint(0, 0));
        m_voicePopup->move(at.x(), at.y() - m_voicePopup->height() - 20);
    }
    m_voicePopup->raise();
    m_voicePopup->setVisible(true);
}

QCoro::Task<void> AppCenterView::AudioMsg()
{
    QPointer<AppCenterView> self(this);
    if (m_recording)
        m_recording->recordingCts.request_stop();
    auto state = std::make_shared<VoiceRecording>();
    m_recording = state;
    {
        std::lock_guard lock(ResultLock);
        AllResults.clear();
    }
    QCoro::Task<bool> asking = AudioPermissionUtil::EnsureMicrophoneAccessAsync();
    const bool allowed = co_await std::move(asking);
    if (!self)
        co_return;
    if (!allowed) {
        if (m_recording == state)
            m_recording.reset();
        using namespace Controls::MessageBox;
        MessageBox::Show(QStringLiteral("请在系统设置中允许科文迪访问麦克风。"), QStringLiteral("麦克风权限"),
                         MessageBoxButton::OK, MessageBoxImage::None, window());
        co_return;
    }
    setIsLoading(false);
    ShowVoicePopup(findChild<QWidget *>(QStringLiteral("audio")));

    std::shared_ptr<Platform::IVoiceRecorder> recorder(m_recorderFactory ? m_recorderFactory()
                                                                         : Platform::CreateVoiceRecorder());
    QCoro::Task<void> recording = runOnWorker([recorder, state] { RecordingLoop(*recorder, state); });
    co_await std::move(recording);
    // The segments the loop handed over are queued ahead of this point: start them all first.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    if (self)
        setIsLoading(true);

    std::vector<QCoro::Task<SegmentResult>> tasks;
    {
        std::lock_guard lock(state->tasksLock);
        tasks = std::move(state->processingTasks);
        state->processingTasks.clear();
    }
    QStringList texts;
    for (QCoro::Task<SegmentResult> &task : tasks) {
        const SegmentResult result = co_await std::move(task);
        texts.append(result.first);
    }
    QString joined;
    {
        std::lock_guard lock(ResultLock);
        AllResults.append(texts);
        Log::info(QStringLiteral("\n=== 完整转录（按顺序） ==="));
        for (const QString &text : std::as_const(AllResults))
            if (!text.trimmed().isEmpty())
                joined += text.trimmed();
    }
    if (!self)
        co_return;
    if (m_msgInput)
        m_msgInput->SetText(joined);
    if (m_voicePopup)
        m_voicePopup->setVisible(false);
    if (m_recording == state)
        m_recording.reset();
    if (m_msgInput)
        m_msgInput->setFocus();
    if (HasCurrentContact()) {
        QCoro::Task<void> translating = TransMsg();
        co_await std::move(translating);
    }
}

} // namespace Corvanti::View
