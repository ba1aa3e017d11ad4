// Voice notes from the composer: recorded from a fed microphone through the desktop recorder,
// written into the instance's private folder, sent as voice notes and removed; too short a file,
// the five-minute limit on the composer's ticker, and a microphone that will not start.

#include "tests/client/ui/chats/ChatsFixture.h"
#include "tests/client/ui/composer/ComposerFixture.h"

#include "client/core/media/WavFile.h"
#include "common/Errors.h"

#include <QRegularExpression>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using Quelvan::Testing::ComposerFixture;

namespace {

// A microphone that hands out a fixed number of loud 100 ms frames, then silence.
struct FedMicrophone : Corvanti::Platform::IVoiceRecorder {
    // The count is shared because each recording gets a new microphone while the test keeps
    // feeding through its own pointer. It is atomic so that a test can store a number while a
    // recorder reads from another thread.
    std::shared_ptr<std::atomic<int>> framesLeft;
    std::optional<QString> startFailure;
    FedMicrophone(std::shared_ptr<std::atomic<int>> left, std::optional<QString> failure)
        : framesLeft(std::move(left)), startFailure(std::move(failure))
    {}
    void Init(int, int, int, int) override {}
    void Start() override
    {
        // The text thrown here is what the view model shows after "无法录音：", so a test can check
        // that the device's own reason reaches the user.
        if (startFailure)
            throw Corvanti::InvalidOperationException(*startFailure);
    }
    QByteArray Read() override
    {
        // fetch_sub gives the value from before the subtraction: with 1 left it returns 1 and a
        // frame is handed out, and the next call gets 0 and falls through to silence.
        if (framesLeft->fetch_sub(1) > 0) {
            // 3200 bytes are 1600 samples of 16 bits, which is 100 ms at 16 kHz mono. The expected
            // file sizes and lengths in the tests rest on this.
            QByteArray frame(3200, '\0');
            // Only the high byte of each little-endian sample is set, so odd samples are 0x4000
            // (16384) and even ones 0xC000 (-16384): a square wave at half of full scale.
            for (int i = 0; i < 1600; ++i)
                frame[2 * i + 1] = char(i % 2 ? 0x40 : 0xC0);
            return frame;
        }
        framesLeft->store(0);
        // An empty result means no audio yet. The short sleep keeps a reader that polls in a loop
        // from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return {};
    }
    void Stop() override {}
};

// Composer fixture whose microphone, timers and clock are all under the test's control. The
// callbacks given to the view model capture this object, so it has to stay where it was built.
struct VoiceFixture : ComposerFixture {
    std::shared_ptr<std::atomic<int>> framesLeft = std::make_shared<std::atomic<int>>(0);
    std::optional<QString> startFailure;
    VoiceFixture()
    {
        Quelvan::Controls::ViewModels::MainViewModel::ComposerPlatform platform;
        // The timer and its delay are only noted, not started, so a tick happens when a test fires
        // that delay and real time plays no part.
        platform.StartTimer = [this](QTimer &timer, int ms) { timers.push_back({&timer, ms}); };
        // Runs anew for each microphone and reads startFailure at that moment, so a test can set
        // or clear the failure between two recordings.
        platform.VoiceDevice = [this] { return std::make_unique<FedMicrophone>(framesLeft, startFailure); };
        vm->SetComposerPlatform(std::move(platform));
        vm->SetClock([this] { return now; });
    }
    // Milliseconds. The start value is arbitrary; tests only add to it, and 12'000 more reads as
    // 0:12.
    qint64 now = 1'700'000'000'000;
    // Records the frames and waits until the recorder has read them.
    void Record(int frames)
    {
        // A recording must already be running, since only the microphone's Read lowers the count;
        // without a reader the wait runs out and fails.
        framesLeft->store(frames);
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return framesLeft->load() <= 0; }));
    }
};

} // namespace

// Runs the same recording through an accepted and a refused upload, because the file has to be
// gone after both.
TEST(ComposerVoice, ARecordingIsSentAsAVoiceNoteFromThePrivateFolderAndRemoved)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        VoiceFixture f;
        QString seenPath;
        qint64 seenSize = 0;
        QFileDevice::Permissions seenMode;
        // The file is examined inside the fake's answer, the one moment when it is complete and
        // still on disk; once the second toggle has finished it has been removed.
        f.client->Answer(QStringLiteral("SendFileMessageAsync"), [&]() -> std::any {
            seenPath = f.client->LastArgs(QStringLiteral("SendFileMessageAsync")).value(2);
            seenSize = QFileInfo(seenPath).size();
            // The owner's bits only (Qt adds the current user's as well).
            seenMode =
                QFile::permissions(seenPath) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
            if (fails)
                throw std::runtime_error("upload refused");
            return {};
        });
        f.vm->setComposeText(QString());
        f.Run(f.vm->ToggleVoiceRecordAsync());
        ASSERT_TRUE(f.vm->IsRecordingVoice());
        EXPECT_EQ(f.vm->StatusText(), QStringLiteral("正在录音… 再点麦克风发送"));
        EXPECT_EQ(f.vm->VoiceRecordElapsedText(), QStringLiteral("0:00"));
        EXPECT_EQ(f.vm->VoiceRecordButtonLabel(), QStringLiteral("■"));
        f.Record(10);
        // The same call that started the recording now stops it and sends the result.
        f.Run(f.vm->ToggleVoiceRecordAsync());
        EXPECT_FALSE(f.vm->IsRecordingVoice());
        EXPECT_TRUE(f.vm->VoiceRecordElapsedText().isEmpty());
        EXPECT_EQ(QFileInfo(seenPath).path(), f.Folder());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^quelvan-voice-[0-9a-f]{32}\\.wav$"))
                        .match(QFileInfo(seenPath).fileName())
                        .hasMatch())
            << seenPath.toStdString();
        // A 44-byte WAV header plus ten frames: 44 + 32000 = 32044, so no frame was lost or
        // written twice.
        EXPECT_EQ(seenSize, 44 + 10 * 3200);
        EXPECT_EQ(seenMode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const auto args = f.client->LastArgs(QStringLiteral("SendFileMessageAsync"));
        // Arguments 3 to 6 of the call. The "true" is argument 5, which the ticker test reads
        // again for a recording that ended by itself.
        EXPECT_EQ(args.mid(3, 4), (QStringList{QStringLiteral("none"), QStringLiteral("false"), QStringLiteral("true"),
                                               QStringLiteral("false")}));
        EXPECT_FALSE(QFile::exists(seenPath));
        EXPECT_TRUE(f.FilesIn(f.Folder()).isEmpty());
        // Ten frames of 100 ms make 0:01. The fixture's clock has not moved here, so the length
        // has to come from the audio.
        EXPECT_EQ(f.vm->StatusText(),
                  fails ? QStringLiteral("发送语音失败：upload refused") : QStringLiteral("已发送语音（0:01）"));
    }
}

TEST(ComposerVoice, AFileUnder64BytesIsTooShortAndIsRemoved)
{
    namespace Wav = Quelvan::Core::Util::WavFile;
    struct Case {
        qsizetype pcmBytes;
        bool sent;
        QString status;
    };
    // Both sides of the limit: 44 + 19 = 63 bytes is dropped and 44 + 20 = 64 is sent. Twenty
    // bytes are ten samples, far less than a second, hence 0:00.
    for (const auto &c : std::vector<Case>{{19, false, QStringLiteral("录音太短，已取消")},
                                           {20, true, QStringLiteral("已发送语音（0:00）")}}) {
        SCOPED_TRACE(c.pcmBytes);
        VoiceFixture f;
        const QByteArray wav = Wav::WritePcm16Mono(QByteArray(c.pcmBytes, '\0'), 16000);
        ASSERT_EQ(wav.size(), 44 + c.pcmBytes);
        const QString path = f.MakeFile(QStringLiteral("take.wav"), wav);
        // Handing over a ready file skips the recorder, whose 3200-byte frames could not hit the
        // limit to the byte.
        f.Run(f.vm->SendCapturedVoiceAsync(path));
        EXPECT_EQ(f.vm->StatusText(), c.status);
        EXPECT_EQ(f.client->CallCount(QStringLiteral("SendFileMessageAsync")), c.sent ? 1 : 0);
        EXPECT_FALSE(QFile::exists(path));
    }
    // Toggled on and off before the microphone gave anything: a header alone.
    VoiceFixture f;
    // framesLeft is still 0, so the file holds its 44 header bytes and no sound.
    f.Run(f.vm->ToggleVoiceRecordAsync());
    f.Run(f.vm->ToggleVoiceRecordAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("录音太短，已取消"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendFileMessageAsync")), 0);
    EXPECT_TRUE(f.FilesIn(f.Folder()).isEmpty());
}

TEST(ComposerVoice, TheTickerShowsTheTimeEvery250MsAndStopsAndSendsAtFiveMinutes)
{
    VoiceFixture f;
    QStringList shown;
    // Keeps each text the property announces, so the test can check the whole sequence and not
    // just the last value.
    QObject::connect(f.vm.get(), &Corvanti::ObservableObject::PropertyChanged, f.vm.get(), [&](const QString &name) {
        if (name == QStringLiteral("VoiceRecordElapsedText"))
            shown << f.vm->VoiceRecordElapsedText();
    });
    f.Run(f.vm->ToggleVoiceRecordAsync());
    ASSERT_TRUE(f.Delays().contains(250));
    // Gives the waveform something to draw and makes the file 44 + 9600 bytes, well above the
    // too-short limit.
    f.Record(3);
    f.now += 12'000;
    f.Fire(250);
    EXPECT_EQ(f.vm->VoiceRecordElapsedText(), QStringLiteral("0:12"));
    EXPECT_TRUE(f.vm->HasVoiceRecordWaveform());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendFileMessageAsync")), 0);
    // Together with the first step this is 311 seconds, past the limit of 300, so the next tick
    // has to end the recording.
    f.now += 299'000;
    f.Fire(250);
    // Firing the tick does not wait for the send it sets off, so the result is polled for.
    ASSERT_TRUE(Corvanti::Testing::waitUntil(
        [&] { return f.client->CallCount(QStringLiteral("SendFileMessageAsync")) == 1 && !f.vm->IsRecordingVoice(); }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendFileMessageAsync")).value(5), QStringLiteral("true"));
    // 311 seconds would read 5:11; the display stops at 5:00. The empty text at the end comes from
    // the recording being over.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("0:00"), QStringLiteral("0:12"), QStringLiteral("5:00"), QString()}));
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.vm->StatusText().startsWith(QStringLiteral("已发送语音")); }));
}

TEST(ComposerVoice, AMicrophoneThatWillNotStartAndACancelledRecordingSendNothing)
{
    VoiceFixture f;
    f.startFailure = QStringLiteral("没有麦克风");
    f.Run(f.vm->ToggleVoiceRecordAsync());
    EXPECT_FALSE(f.vm->IsRecordingVoice());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("无法录音：没有麦克风"));

    // The same view model must be able to record after a failed start; the next microphone is made
    // without the failure.
    f.startFailure.reset();
    f.Run(f.vm->ToggleVoiceRecordAsync());
    ASSERT_TRUE(f.vm->IsRecordingVoice());
    f.Record(5);
    EXPECT_TRUE(f.vm->CancelVoiceRecordingFromMenu());
    EXPECT_FALSE(f.vm->IsRecordingVoice());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已取消录音"));
    // The return value tells whether there was a recording to cancel, so a second cancel gives
    // false.
    EXPECT_FALSE(f.vm->CancelVoiceRecordingFromMenu());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendFileMessageAsync")), 0);

    // Without a conversation nothing records.
    f.vm->Target.reset();
    f.Run(f.vm->ToggleVoiceRecordAsync());
    EXPECT_FALSE(f.vm->IsRecordingVoice());
}

// Feeds as much audio as the clock claims: 3000 frames of 100 ms are 300 seconds, so the sent
// length can be checked as 5:00. The clock lands exactly on 300'000 ms, which shows that the limit
// itself already stops the recording.
TEST(ComposerVoice, FiveMinutesOfRecordingStopByThemselvesAndAreSentWithTheirLength)
{
    VoiceFixture f;
    f.Run(f.vm->ToggleVoiceRecordAsync());
    ASSERT_TRUE(f.vm->IsRecordingVoice());
    // Five minutes of 100 ms frames, taken from the fed microphone at once.
    f.Record(3000);
    f.now += 300'000;
    f.Fire(250);
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] {
        return f.vm->StatusText() == QStringLiteral("已发送语音（5:00）");
    })) << f.vm->StatusText().toStdString();
    EXPECT_FALSE(f.vm->IsRecordingVoice());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendFileMessageAsync")), 1);
    EXPECT_TRUE(f.FilesIn(f.Folder()).isEmpty());
}

// Through the real selection: opening another chat discards the recording.
TEST(ComposerVoice, AChatSwitchWhileRecordingCancelsItAndSendsNothing)
{
    Quelvan::Testing::ChatsFixture f;
    auto framesLeft = std::make_shared<std::atomic<int>>(0);
    std::vector<QPointer<QTimer>> timers;
    Quelvan::Controls::ViewModels::MainViewModel::ComposerPlatform platform;
    // Timers are kept but not started, so no tick can interfere. QPointer turns null if the view
    // model deletes a timer.
    platform.StartTimer = [&](QTimer &timer, int) { timers.push_back(&timer); };
    platform.VoiceDevice = [framesLeft] { return std::make_unique<FedMicrophone>(framesLeft, std::nullopt); };
    f.vm->SetComposerPlatform(std::move(platform));
    f.Load({Quelvan::Testing::Chat(QStringLiteral("a"), QStringLiteral("Ann")),
            Quelvan::Testing::Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    // Recording needs a selected conversation, so the first chat is opened before the toggle.
    ASSERT_TRUE(f.vm->TryJumpToConversation(0));
    Corvanti::Testing::waitFor(f.vm->ToggleVoiceRecordAsync());
    ASSERT_TRUE(f.vm->IsRecordingVoice());
    framesLeft->store(5);
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return framesLeft->load() <= 0; }));
    ASSERT_TRUE(f.vm->TryJumpToConversation(1));
    EXPECT_FALSE(f.vm->IsRecordingVoice());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已取消录音"));
    // The next toggle starts a new recording instead of sending the old one.
    Corvanti::Testing::waitFor(f.vm->ToggleVoiceRecordAsync());
    // Had the old recording survived the switch, this toggle would have stopped it and the flag
    // would be false.
    EXPECT_TRUE(f.vm->IsRecordingVoice());
    // Ends the second recording too, so the count of zero below covers both.
    f.vm->CancelVoiceRecording();
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendFileMessageAsync")), 0);
}
