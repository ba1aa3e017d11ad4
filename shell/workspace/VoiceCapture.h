#pragma once
// One press-to-talk recording shared by the composer and the AI panel: reads frames from the
// recorder on a worker thread, cuts speech segments by loudness and has each one recognised
// (three at a time) while recording goes on. The two voice inputs differ only in their cutting
// rules.

#include "common/AsyncSemaphore.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace Corvanti::Platform {
class IVoiceRecorder;
}

namespace Corvanti::View {

struct VoiceCutRules {
    double speechLevel = 0.01; // a frame louder than this (strictly) is speech
    int quietFramesToCut = 8;  // quiet frames in a row that end a segment
    qint64 maxSegmentBytes = 160000;
    int framesAfterStop = 0;      // frames still read once the release was seen
    bool padSilence = false;      // half a second of silence after a segment cut while speaking
    bool keepQuietFrames = false; // the quiet frames inside speech join the segment
};

using SegmentResult = QPair<QString, int>; // text, segment id

struct VoiceRecording {
    static constexpr int frameLength = 512;
    static constexpr int sampleRate = 16000;

    explicit VoiceRecording(VoiceCutRules r) : rules(r) {}

    VoiceCutRules rules;
    AsyncSemaphore semaphore{3, std::numeric_limits<int>::max()};
    std::atomic<int> segmentCounter{0};
    std::mutex tasksLock;
    std::vector<QCoro::Task<SegmentResult>> processingTasks;
    std::stop_source recordingCts;
};

namespace Voice {

using RecorderFactory = std::function<std::unique_ptr<Platform::IVoiceRecorder>()>;

// Whether the microphone may be used. This platform asks nobody, so the answer is yes unless a
// test has put another answer in place.
struct AudioPermissionUtil {
    static QCoro::Task<bool> EnsureMicrophoneAccessAsync();
    static std::function<bool()> &Answer();
};

double CalculateRms(const qint16 *samples, int count);
QByteArray CreateWav(const QByteArray &pcmData, int sampleRate);

// Records until the recording's stop is requested (or the recorder fails); the segments cut are
// already being recognised when it returns. Resumes on the calling thread.
QCoro::Task<void> Record(std::shared_ptr<VoiceRecording> state, RecorderFactory factory);
// The recognised texts of the recording's segments, in segment order (a failed one: empty).
QCoro::Task<QStringList> Results(std::shared_ptr<VoiceRecording> state);

} // namespace Voice

} // namespace Corvanti::View
