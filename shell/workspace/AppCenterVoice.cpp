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
#include "shell/workspace/AppCenterView.h"
#include "shell/workspace/VoiceCapture.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stop_token>
#include <vector>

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
    Voice::Stop(m_recording);
}

void AppCenterView::ShowVoicePopup(QWidget *audio)
{
    Voice::ShowPopup(this, m_voicePopup, audio, m_IsLoading, [this](QObject *popup, Voice::PropertyFollower follow) {
        connect(this, &AppCenterView::PropertyChanged, popup, std::move(follow));
    });
}

QCoro::Task<void> AppCenterView::AudioMsg()
{
    QPointer<AppCenterView> self(this);
    QCoro::Task<std::shared_ptr<VoiceRecording>> starting =
        Voice::Start(this, m_recording, ComposerRules(), ResultLock, AllResults);
    const std::shared_ptr<VoiceRecording> state = co_await std::move(starting);
    if (!state)
        co_return;
    setIsLoading(false);
    ShowVoicePopup(findChild<QWidget *>(QStringLiteral("audio")));

    QCoro::Task<QStringList> capturing = Voice::Capture(
        this, state, m_recorderFactory, [this] { setIsLoading(true); }, ResultLock, AllResults);
    const QStringList all = co_await std::move(capturing);
    QString joined;
    for (const QString &text : all)
        if (!text.trimmed().isEmpty())
            joined += text.trimmed();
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
