#pragma once
// The desktop view over the real session view model on the fake facade, a host that records what
// the view asks of it, and a log sink that collects every line written while a test runs.

#include "client/ui/host/IRovoziAppHost.h"
#include "client/ui/views/RovoziAppView.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "common/Logging.h"

#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace Quelvan::Testing {

using Controls::RovoziAppView;
using Controls::ViewModels::MainViewModel;

class RecordingHost : public Controls::IRovoziAppHost {
public:
    QStringList Calls;
    int Quits = 0;
    void RequestQuit() override { Calls << QStringLiteral("RequestQuit"); }
    void ApplyScreenSecurity(bool enabled) override
    {
        Calls << QStringLiteral("ApplyScreenSecurity(%1)").arg(enabled);
    }
    void ApplyAlwaysOnTop(bool enabled) override { Calls << QStringLiteral("ApplyAlwaysOnTop(%1)").arg(enabled); }
    void ApplyUnreadBadge(int count) override { Calls << QStringLiteral("ApplyUnreadBadge(%1)").arg(count); }
    void PreparePopup(QWidget *) override { Calls << QStringLiteral("PreparePopup"); }
    void SyncVideoHost(bool open, bool video, const QString &path, bool loop, int,
                       const std::function<void(const QString &)> &) override
    {
        Calls << QStringLiteral("SyncVideoHost(%1,%2,%3,%4)").arg(open).arg(video).arg(path).arg(loop);
    }
    QStringList GetClipboardFilePaths() override { return {}; }
    std::optional<QString> GetClipboardText() override { return std::nullopt; }
    bool TryPeekClipboardImage(bool &hasImage, bool &hasText) override
    {
        hasImage = hasText = false;
        return false;
    }
};

// Every log line of the test's lifetime.
class LogLines {
public:
    LogLines()
    {
        m_id = Corvanti::Log::addSink(std::make_shared<Corvanti::Log::FunctionSink>(
            [this](Corvanti::Log::Level, const QString &line) { Lines << line; }));
    }
    ~LogLines() { Corvanti::Log::removeSink(m_id); }
    QStringList Lines;

private:
    int m_id = 0;
};

// Runs the posted work of the UI loop (several turns, for work that posts again).
inline void drainUiLoop(int turns = 4)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents();
}

struct ViewFixture {
    std::shared_ptr<FakeSidecarClient> Client = std::make_shared<FakeSidecarClient>();
    std::unique_ptr<MainViewModel> ViewModel = std::make_unique<MainViewModel>(Client);
    RecordingHost Host;

    // The list holds count chats, newest first, each with unreadEach unread messages.
    void FillConversations(int count, int unreadEach)
    {
        QList<Core::Models::Conversation> chats;
        for (int i = 0; i < count; ++i) {
            Core::Models::Conversation c;
            c.Id = QStringLiteral("c%1").arg(i);
            c.ServiceId = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            c.Title = QStringLiteral("联系人 %1").arg(i);
            c.LastMessagePreview = QStringLiteral("最近的一条消息 %1").arg(i);
            c.LastMessageAtMs = 1'700'000'000'000 - qint64(i) * 60'000;
            c.UnreadCount = unreadEach;
            chats << c;
        }
        Client->AnswerValue(QStringLiteral("ListConversationsAsync"), chats);
        Corvanti::Testing::waitFor(ViewModel->RefreshConversationsAsync(std::nullopt));
    }
};

} // namespace Quelvan::Testing

namespace Quelvan::Testing {

// The view with its reactions recorded (each still runs) into the host's list of calls, so that
// one list shows what the view did and what it asked of the host, in order.
class SpyView : public RovoziAppView {
public:
    SpyView(MainViewModel *vm, RecordingHost *host) : RovoziAppView(vm, host), m_log(host->Calls) {}

    using RovoziAppView::_emojiStubText;
    using RovoziAppView::_historyDocument;
    QStringList &Log() { return m_log; }
    // The sizes of the lists the history was rebuilt from, one per rebuild.
    QList<qsizetype> Rebuilds;

    void ApplyZoom() override { rec("ApplyZoom", [&] { RovoziAppView::ApplyZoom(); }); }
    void ApplyScreenMode() override { rec("ApplyScreenMode", [&] { RovoziAppView::ApplyScreenMode(); }); }
    void ScheduleConversationHistoryRefresh() override
    {
        rec("ScheduleConversationHistoryRefresh", [&] { RovoziAppView::ScheduleConversationHistoryRefresh(); });
    }
    void DisplayConversationHistory() override
    {
        const auto rows = ViewModel() ? ViewModel()->Messages() : nullptr;
        Rebuilds << (rows ? rows->size() : 0);
        RovoziAppView::DisplayConversationHistory();
    }
    void RequestScrollMessagesToEnd() override
    {
        rec("RequestScrollMessagesToEnd", [&] { RovoziAppView::RequestScrollMessagesToEnd(); });
    }
    void SyncComposeTextToUi() override { rec("SyncComposeTextToUi", [] {}); }
    void SyncComposeFloatRefreshSpin() override { rec("SyncComposeFloatRefreshSpin", [] {}); }
    void SyncAttachPopup(bool open) override { rec(QStringLiteral("SyncAttachPopup(%1)").arg(open), [] {}); }
    void SyncEmojiPopup(bool open) override { rec(QStringLiteral("SyncEmojiPopup(%1)").arg(open), [] {}); }
    void SyncConversationListMenuPopup(bool open) override
    {
        rec(QStringLiteral("SyncConversationListMenuPopup(%1)").arg(open), [] {});
    }
    void SyncVideoHost() override { rec("SyncVideoHost", [&] { RovoziAppView::SyncVideoHost(); }); }
    void RefreshEmojiGrid() override { rec("RefreshEmojiGrid", [] {}); }
    void RefreshEmojiTabs() override { rec("RefreshEmojiTabs", [] {}); }
    void RefreshEmojiTabBodies() override { rec("RefreshEmojiTabBodies", [] {}); }
    void RefreshStickerGrid() override { rec("RefreshStickerGrid", [] {}); }
    void RefreshGifGrid() override { rec("RefreshGifGrid", [] {}); }
    void RefreshEmojiCategoryButtons() override { rec("RefreshEmojiCategoryButtons", [] {}); }

private:
    template <typename F>
    void rec(const QString &name, F run)
    {
        m_log << name;
        run();
    }
    QStringList &m_log;
};

} // namespace Quelvan::Testing
