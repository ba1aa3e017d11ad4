/*
 * Records speech on a worker thread, cuts it into segments by loudness and has each one recognised
 * while recording goes on. Start prepares a VoiceRecording, which the worker and the UI thread
 * then share; Capture runs Record on it, then Results, which puts the texts back in spoken order.
 * Stop only raises the stop request that the recording loop polls. ShowPopup draws the indicator
 * and takes no part in the recording.
 */
#include "shell/workspace/VoiceCapture.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/state/CurrentUserUtil.h"
#include "core/utils/TranslateHelper.h"
#include "platform/audio/VoiceRecorder.h"
#include "shell/controls/popups/MessageBox.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QStackedLayout>
#include <QtEndian>

#include <algorithm>
#include <cmath>

// The pop-up's pictures: the waveform of the workspace's, the busy picture of the assistant's.
static void initVoiceResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // Corvanti.
    Q_INIT_RESOURCE(WorkspaceResources);
    Q_INIT_RESOURCE(AssistantResources);
}

namespace Corvanti::View::Voice {

namespace {

QCoro::Task<SegmentResult> ProcessSegmentAsync(QByteArray pcmBytes, int sampleRate, int segmentId,
                                               std::shared_ptr<VoiceRecording> state)
{
    // The semaphore, shared by the recording's segments, bounds how many are being recognised at
    // once; the rest wait here.
    QCoro::Task<void> waiting = state->semaphore.WaitAsync();
    co_await std::move(waiting);
    SegmentResult result{QString(), segmentId};
    try {
        const QByteArray wav = CreateWav(pcmBytes, sampleRate);
        const QString token = Core::Utils::CurrentUserUtil::Instance().CurrentUser.AccessToken;
        QCoro::Task<std::optional<QString>> asking = Core::Utils::TranslateHelper::AudioToText1(token, wav);
        const std::optional<QString> text = co_await std::move(asking);
        result.first = text.value_or(QString());
        // What was said stays out of the log: only how much of it was recognised.
        Log::info(QStringLiteral("[识别完成 #%1] %2 characters").arg(segmentId).arg(result.first.size()));
    } catch (const std::exception &e) {
        // A failed segment becomes an empty text instead of an exception, so the permit below is
        // still released and Results can go on to the other segments.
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
    // Half a second of 16-bit mono silence: a rate of 16000, for example, would give 16000 * 500 /
    // 1000 * 2 = 16000 bytes.
    if (addSilence)
        buffer.append(QByteArray(VoiceRecording::sampleRate * 500 / 1000 * 2, '\0'));
    QByteArray bytes = std::exchange(buffer, QByteArray());
    // Numbered on the recording thread at the moment of the cut, so the IDs follow the order of
    // speech however late each recognition ends.
    const int segmentId = ++state->segmentCounter;
    QMetaObject::invokeMethod(
        qApp,
        [state, bytes, segmentId] {
            // The task runs up to its first suspension before the lock is taken, so the lock
            // covers only the insertion.
            QCoro::Task<SegmentResult> task = ProcessSegmentAsync(bytes, VoiceRecording::sampleRate, segmentId, state);
            std::lock_guard lock(state->tasksLock);
            state->processingTasks.push_back(std::move(task));
        },
        Qt::QueuedConnection);
}

// Frames before the first loud one are dropped. From then on frames are collected until enough
// quiet ones follow in a row, the buffer reaches its size limit, or the recording is stopped.
void RecordingLoop(Platform::IVoiceRecorder &recorder, const std::shared_ptr<VoiceRecording> &state)
{
    const VoiceCutRules &rules = state->rules;
    const std::stop_token stop = state->recordingCts.get_token();
    QByteArray buffer;
    int quietFrames = 0;
    int afterStop = 0;
    bool speaking = false;
    try {
        recorder.Init(VoiceRecording::frameLength, -1, 50, VoiceRecording::sampleRate);
        recorder.Start();
        for (;;) {
            // A stop request does not end the loop at once: framesAfterStop more reads are made so
            // that the last word is not clipped. With a value of 2, the loop ends after the second
            // read that finishes with the stop already requested.
            if (stop.stop_requested() && afterStop >= rules.framesAfterStop) {
                QueueBufferedSegment(buffer, rules.padSilence, state);
                break;
            }
            const QByteArray frame = recorder.Read();
            // Counted before the empty-frame check, so a recorder that has nothing more to deliver
            // still brings the loop to its end.
            if (stop.stop_requested())
                ++afterStop;
            if (frame.isEmpty())
                continue;
            const double level =
                CalculateRms(reinterpret_cast<const qint16 *>(frame.constData()), int(frame.size() / 2));
            if (level > rules.speechLevel) {
                buffer.append(frame);
                // A cut at the size limit leaves speaking set, so the same utterance simply
                // continues in the next segment.
                if (buffer.size() >= rules.maxSegmentBytes)
                    QueueBufferedSegment(buffer, rules.padSilence, state);
                quietFrames = 0;
                speaking = true;
            } else if (speaking) {
                if (rules.keepQuietFrames)
                    buffer.append(frame);
                // The quiet frames must be consecutive: with quietFramesToCut at 3, two quiet
                // frames followed by a loud one start the count again from 0.
                if (++quietFrames >= rules.quietFramesToCut) {
                    // A cut at a pause adds no silence, whatever padSilence says. The buffer can
                    // be empty here, when a size cut came just before and quiet frames are not
                    // kept; nothing is queued then.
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
    // Reached after a normal end and after a failure alike. The separate try keeps an error while
    // stopping from leaving the worker.
    try {
        recorder.Stop();
    } catch (const std::exception &e) {
        Log::info(QStringLiteral("Audio error: ") + describeException(e));
    }
}

} // namespace

std::function<bool()> &AudioPermissionUtil::Answer()
{
    static std::function<bool()> answer;
    return answer;
}

QCoro::Task<bool> AudioPermissionUtil::EnsureMicrophoneAccessAsync()
{
    const std::function<bool()> answer = Answer();
    // With no answer function installed, access counts as granted.
    co_return answer ? answer() : true;
}

// Root mean square of the samples scaled to the range 0 to 1. For 16384 and -16384 the scaled
// values are 0.5 and -0.5, the mean square is 0.25 and the result 0.5.
double CalculateRms(const qint16 *samples, int count)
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

QByteArray CreateWav(const QByteArray &pcmData, int sampleRate)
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
    // The RIFF size leaves out its own 8 leading bytes, hence 36 rather than 44. For 1000 bytes of
    // samples it is 1036, the data size below is 1000 and the whole file has 1044 bytes.
    u32(quint32(36 + pcmData.size()));
    wav.append("WAVE");
    wav.append("fmt ");
    // The format fields must keep this order and width: chunk length, PCM, one channel, sample
    // rate, bytes per second, bytes per sample frame, bits per sample. The factor 2 is one 16-bit
    // mono sample, so another sample format means changing several of them together.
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

void Stop(const std::shared_ptr<VoiceRecording> &current)
{
    if (current)
        current->recordingCts.request_stop();
}

QCoro::Task<std::shared_ptr<VoiceRecording>> Start(QWidget *owner, std::shared_ptr<VoiceRecording> &current,
                                                   VoiceCutRules rules, std::mutex &resultsLock, QStringList &results)
{
    QPointer<QWidget> self(owner);
    Stop(current);
    auto state = std::make_shared<VoiceRecording>(rules);
    current = state;
    {
        std::lock_guard lock(resultsLock);
        results.clear();
    }
    QCoro::Task<bool> asking = AudioPermissionUtil::EnsureMicrophoneAccessAsync();
    const bool allowed = co_await std::move(asking);
    // The owner may have been destroyed during the wait, so this comes before current or the
    // window is used. Callers get null here as well as on refusal.
    if (!self)
        co_return std::shared_ptr<VoiceRecording>();
    if (!allowed) {
        // Another Start may have replaced current during the wait; only this call's own state is
        // taken back.
        if (current == state)
            current.reset();
        using namespace Controls::MessageBox;
        MessageBox::Show(
            Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("请在系统设置中允许科文迪访问麦克风。")),
            Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("麦克风权限")), MessageBoxButton::OK,
            MessageBoxImage::None, self->window());
        co_return std::shared_ptr<VoiceRecording>();
    }
    co_return state;
}

void ShowPopup(QWidget *owner, QWidget *&popup, QWidget *audio, const bool &loading,
               const std::function<void(QObject *popup, PropertyFollower follow)> &connect)
{
    // Built on the first call only; later calls reuse the widget, move it and show it again.
    if (!popup) {
        initVoiceResources();
        popup = new QFrame(owner);
        popup->setObjectName(QStringLiteral("voicePopup"));
        popup->setStyleSheet(QStringLiteral(
            "#voicePopup { background: #4CAF50; border: 1px solid #FFF; border-radius: 12px; padding: 8px; }"));
        popup->setFixedSize(120, 60);
        auto *stack = new QStackedLayout(popup);
        auto *wave = new QLabel(popup);
        wave->setObjectName(QStringLiteral("waveform"));
        wave->setFixedSize(80, 30);
        wave->setScaledContents(true);
        wave->setMovie(new QMovie(QStringLiteral(":/Corvanti/Resources/waveform.gif"), QByteArray(), wave));
        wave->movie()->start();
        auto *busy = new QLabel(popup);
        busy->setObjectName(QStringLiteral("voiceLoading"));
        busy->setFixedSize(30, 30);
        busy->setScaledContents(true);
        busy->setMovie(new QMovie(QStringLiteral(":/Corvanti/Resources/loading.gif"), QByteArray(), busy));
        busy->movie()->start();
        stack->addWidget(wave);
        stack->addWidget(busy);
        // The follower holds loading by reference and reads it at each notification, so the flag
        // must outlive the popup's connection.
        if (connect)
            connect(popup, [stack, &loading](const QString &name) {
                if (name == QLatin1String("IsLoading"))
                    stack->setCurrentIndex(loading ? 1 : 0);
            });
    }
    if (audio) {
        // The popup is a child of owner, so the position is in owner's coordinates, and audio must
        // lie inside owner. With audio at y 500, the popup of height 60 goes to 500 - 60 - 20 =
        // 420.
        const QPoint at = audio->mapTo(owner, QPoint(0, 0));
        popup->move(at.x(), at.y() - popup->height() - 20);
    }
    popup->raise();
    popup->setVisible(true);
}

QCoro::Task<void> Record(std::shared_ptr<VoiceRecording> state, RecorderFactory factory)
{
    std::shared_ptr<Platform::IVoiceRecorder> recorder(factory ? factory() : Platform::CreateVoiceRecorder());
    // The lambda shares ownership of the recorder and the state, so both last as long as the
    // worker needs them.
    QCoro::Task<void> recording = runOnWorker([recorder, state] { RecordingLoop(*recorder, state); });
    co_await std::move(recording);
    // The segments the loop handed over are queued ahead of this point: start them all.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
}

QCoro::Task<QStringList> Capture(QWidget *owner, std::shared_ptr<VoiceRecording> state, RecorderFactory factory,
                                 std::function<void()> stopped, std::mutex &resultsLock, QStringList &results)
{
    QPointer<QWidget> self(owner);
    QCoro::Task<void> recording = Record(state, factory);
    co_await std::move(recording);
    // Runs as soon as the recording ends, before the recognitions are awaited, and only while the
    // owner still exists.
    if (self && stopped)
        stopped();
    QCoro::Task<QStringList> collecting = Results(state);
    const QStringList texts = co_await std::move(collecting);
    std::lock_guard lock(resultsLock);
    // Both references are used after the waits, so the list and its lock must live until this
    // coroutine ends.
    results.append(texts);
    Log::info(QStringLiteral("\n=== 完整转录（按顺序） ==="));
    co_return QStringList(results);
}

QCoro::Task<QStringList> Results(std::shared_ptr<VoiceRecording> state)
{
    std::vector<QCoro::Task<SegmentResult>> tasks;
    {
        std::lock_guard lock(state->tasksLock);
        // The tasks are taken out so that the lock is not held across the awaits below. A second
        // call for the same recording finds none of them.
        tasks = std::move(state->processingTasks);
        state->processingTasks.clear();
    }
    QList<SegmentResult> results;
    for (QCoro::Task<SegmentResult> &task : tasks) {
        // The tasks are already running, so awaiting them one by one does not make the
        // recognitions sequential.
        const SegmentResult result = co_await std::move(task);
        results.append(result);
    }
    // Segments are queued in order, but the ID is what decides: results numbered 2, 1, 3 come out
    // as 1, 2, 3. Failed segments stay in the list as empty texts.
    std::sort(results.begin(), results.end(),
              [](const SegmentResult &a, const SegmentResult &b) { return a.second < b.second; });
    QStringList texts;
    for (const SegmentResult &r : std::as_const(results))
        texts.append(r.first);
    co_return texts;
}

} // namespace Corvanti::View::Voice
