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
#include "shell/workspace/VoiceCapture.h"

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

namespace {

// The composer's cutting: a low speech level, long pauses, segments up to 24 s padded with half a
// second of silence, and a few frames still taken after the release.
VoiceCutRules ComposerRules()
{
    VoiceCutRules r;
    r.speechLevel = 0.0035;
    r.quietFramesToCut = 55;
    r.maxSegmentBytes = qint64(VoiceRecording::sampleRate) * 24000 / 1000;
    r.framesAfterStop = 18;
    r.padSilence = true;
    r.keepQuietFrames = true;
    return r;
}

QStringList AllResults;
std::mutex ResultLock;

} // namespace

double AppCenterView::CalculateRms(const qint16 *samples, int count)
{
    return Voice::CalculateRms(samples, count);
}

QByteArray AppCenterView::CreateWav(const QByteArray &pcmData, int sampleRate)
{
    return Voice::CreateWav(pcmData, sampleRate);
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
    auto state = std::make_shared<VoiceRecording>(ComposerRules());
    m_recording = state;
    {
        std::lock_guard lock(ResultLock);
        AllResults.clear();
    }
    QCoro::Task<bool> asking = Voice::AudioPermissionUtil::EnsureMicrophoneAccessAsync();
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

    QCoro::Task<void> recording = Voice::Record(state, m_recorderFactory);
    co_await std::move(recording);
    if (self)
        setIsLoading(true);

    QCoro::Task<QStringList> collecting = Voice::Results(state);
    const QStringList texts = co_await std::move(collecting);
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
