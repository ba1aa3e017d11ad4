// The start of a recording and its pop-up, as both voice inputs use them.

#include "shell/workspace/VoiceCapture.h"

#include "common/Errors.h"
#include "platform/audio/VoiceRecorder.h"
#include "tests/support/TaskWait.h"

#include <QStackedLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Corvanti;
using namespace Corvanti::View;

namespace {

TEST(VoiceStart, ASecondPressEndsTheRecordingStillRunningAndClearsTheTexts)
{
    Voice::AudioPermissionUtil::Answer() = nullptr;
    QWidget owner;
    std::shared_ptr<VoiceRecording> current;
    std::mutex lock;
    QStringList results{QStringLiteral("earlier")};
    const std::shared_ptr<VoiceRecording> first =
        Testing::waitFor(Voice::Start(&owner, current, VoiceCutRules{}, lock, results));
    ASSERT_TRUE(first);
    EXPECT_EQ(current, first);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_FALSE(first->recordingCts.stop_requested());

    VoiceCutRules rules;
    rules.quietFramesToCut = 3;
    results << QStringLiteral("first");
    const std::shared_ptr<VoiceRecording> second =
        Testing::waitFor(Voice::Start(&owner, current, rules, lock, results));
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->recordingCts.stop_requested());
    EXPECT_FALSE(second->recordingCts.stop_requested());
    EXPECT_EQ(current, second);
    EXPECT_EQ(second->rules.quietFramesToCut, 3);
    EXPECT_TRUE(results.isEmpty());
}

// A microphone that is not there.
class MissingRecorder : public Platform::IVoiceRecorder {
public:
    void Init(int, int, int, int) override { throw InvalidOperationException(QStringLiteral("no device")); }
    void Start() override {}
    QByteArray Read() override { return {}; }
    void Stop() override {}
};

TEST(VoiceCapture, TellsTheEndOfTheRecordingOnceAndAddsToTheTextsSoFar)
{
    QStringList results{QStringLiteral("kept")};
    std::mutex lock;
    int stopped = 0;
    const auto factory = [] { return std::make_unique<MissingRecorder>(); };
    {
        QWidget owner;
        auto state = std::make_shared<VoiceRecording>(VoiceCutRules{});
        const QStringList all = Testing::waitFor(Voice::Capture(
            &owner, state, factory, [&] { ++stopped; }, lock, results));
        EXPECT_EQ(stopped, 1);
        EXPECT_EQ(all, QStringList{QStringLiteral("kept")});
    }
    // Its owner gone meanwhile, nobody is told.
    auto *owner = new QWidget;
    auto state = std::make_shared<VoiceRecording>(VoiceCutRules{});
    QCoro::Task<QStringList> capturing = Voice::Capture(
        owner, state, factory, [&] { ++stopped; }, lock, results);
    delete owner;
    Testing::waitFor(std::move(capturing));
    EXPECT_EQ(stopped, 1);
}

TEST(VoicePopup, IsMadeOnceAndShowsTheBusyPictureOnlyWhileLoading)
{
    QWidget owner;
    QWidget *popup = nullptr;
    bool loading = false;
    int hooked = 0;
    Voice::PropertyFollower follow;
    const auto hook = [&](QObject *context, Voice::PropertyFollower f) {
        ++hooked;
        EXPECT_EQ(context, popup);
        follow = std::move(f);
    };
    Voice::ShowPopup(&owner, popup, nullptr, loading, hook);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(follow);
    auto *pages = qobject_cast<QStackedLayout *>(popup->layout());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->currentIndex(), 0);

    loading = true;
    follow(QStringLiteral("Other"));
    EXPECT_EQ(pages->currentIndex(), 0);
    follow(QStringLiteral("IsLoading"));
    EXPECT_EQ(pages->currentIndex(), 1);
    loading = false;
    follow(QStringLiteral("IsLoading"));
    EXPECT_EQ(pages->currentIndex(), 0);

    QWidget *made = popup;
    popup->hide();
    Voice::ShowPopup(&owner, popup, nullptr, loading, hook);
    EXPECT_EQ(popup, made);
    EXPECT_EQ(hooked, 1);
    EXPECT_FALSE(popup->isHidden());
}

} // namespace
