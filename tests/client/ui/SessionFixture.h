#pragma once
// A view model on the fake facade with the members later parts fill in recorded, a fake clock whose
// waits end only when the test advances it, the UI-loop posts queued so that a test runs them one
// turn at a time, and the desktop notices recorded.

#include "client/ui/desktop/OsNotifier.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"
#include "tests/support/NoticeRecorder.h"
#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QCoro/QCoroSignal>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QUrl>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

namespace Quelvan::Testing {

class RecordingViewModel : public Controls::ViewModels::MainViewModel {
public:
    using MainViewModel::MainViewModel;

    // The recorded calls of the members later parts fill in, in order.
    QStringList Seams;
    int Conversations = 0;

    // Runs inside each conversation refresh (a test may throw from it).
    std::function<void()> OnRefreshConversations;

    QCoro::Task<void> RefreshConversationsAsync(std::optional<QString> id) override
    {
        Seams << QStringLiteral("RefreshConversationsAsync(") + id.value_or(QStringLiteral("none")) + u')';
        if (OnRefreshConversations)
            OnRefreshConversations();
        co_return;
    }
    void AppendMessage(const Core::Models::ChatMessage &message) override
    {
        Seams << QStringLiteral("AppendMessage(") + message.Id + u')';
    }
    QCoro::Task<void> RefreshSelectedIdentityTrustAsync() override
    {
        Seams << QStringLiteral("RefreshSelectedIdentityTrustAsync");
        co_return;
    }
    void ApplyMessageStatus(const QString &messageId, Core::Models::MessageStatus status) override
    {
        Seams << QStringLiteral("ApplyMessageStatus(%1,%2)").arg(messageId).arg(int(status));
    }
    QCoro::Task<void> RefreshStoriesAsync() override
    {
        Seams << QStringLiteral("RefreshStoriesAsync");
        co_return;
    }
    QCoro::Task<void> RefreshStorySendStatesAsync() override
    {
        Seams << QStringLiteral("RefreshStorySendStatesAsync");
        co_return;
    }
    QCoro::Task<void> RefreshContactsAsync() override
    {
        Seams << QStringLiteral("RefreshContactsAsync");
        co_return;
    }
    QCoro::Task<void> SyncContactsAsync() override
    {
        Seams << QStringLiteral("SyncContactsAsync");
        co_return;
    }
    QCoro::Task<void> RefreshCallHistoryAsync() override
    {
        Seams << QStringLiteral("RefreshCallHistoryAsync");
        co_return;
    }
    QCoro::Task<void> LoadMessagesAsync(QObject *) override
    {
        Seams << QStringLiteral("LoadMessagesAsync");
        co_return;
    }
    int ConversationCount() const override { return Conversations; }
    void ApplyProcessingStyleAll() override { Seams << QStringLiteral("ApplyProcessingStyleAll"); }
    void DisableMessageProcessing() override { Seams << QStringLiteral("DisableMessageProcessing"); }
    void StopStoryPlayback() override { Seams << QStringLiteral("StopStoryPlayback"); }
    void CopyTextToClipboard(const QString &text) override
    {
        Seams << QStringLiteral("CopyTextToClipboard(") + text + u')';
        MainViewModel::CopyTextToClipboard(text);
    }
};

// Records what the shell is asked to open, per scheme, instead of starting a program.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    explicit OpenedUrls(const QStringList &schemes) : m_schemes(schemes)
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~OpenedUrls() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> Opened;
public slots:
    void open(const QUrl &url) { Opened << url; }

private:
    QStringList m_schemes;
};

// The notices handed to the desktop, in order.
class NoticeRecorderSink : public Corvanti::Platform::Desktop::INotificationSink {
public:
    QList<Corvanti::Platform::Desktop::DesktopNotice> Shown;
    void Show(const Corvanti::Platform::Desktop::DesktopNotice &notice) override { Shown << notice; }
};

// The fake clock's waits: each ends soon after the clock reaches its end, or after a stop.
struct FakeClock {
    struct State {
        qint64 Now = 1'700'000'000'000;
        // Every wait asked for, in milliseconds, in order.
        QList<int> Requested;
        int Running = 0;
    };
    // Shared with the waits: one still looking after its test ended touches only this.
    std::shared_ptr<State> state = std::make_shared<State>();
    qint64 &Now = state->Now;
    QList<int> &Requested = state->Requested;
    int &Running = state->Running;

    void Advance(qint64 ms) { Now += ms; }
    QCoro::Task<void> Delay(int ms, std::stop_token ct) { return delay(state, ms, std::move(ct)); }

private:
    static QCoro::Task<void> delay(std::shared_ptr<State> clock, int ms, std::stop_token ct)
    {
        clock->Requested << ms;
        const qint64 due = clock->Now + ms;
        ++clock->Running;
        // Looks again every real millisecond, each look with a timer of its own.
        while (clock->Now < due && !ct.stop_requested()) {
            QTimer look;
            look.setSingleShot(true);
            look.start(1);
            Corvanti::NextTimeout fired(&look);
            co_await fired;
        }
        --clock->Running;
    }
};

// Every text the status line showed, in order.
struct StatusLog {
    QStringList Shown;
    QObject guard;
    explicit StatusLog(Controls::ViewModels::MainViewModel *vm)
    {
        QObject::connect(vm, &Corvanti::ObservableObject::PropertyChanged, &guard, [this, vm](const QString &name) {
            if (name == QLatin1String("StatusText"))
                Shown << vm->StatusText();
        });
    }
    bool Contains(const QString &part) const
    {
        return std::any_of(Shown.begin(), Shown.end(), [&](const QString &s) { return s.contains(part); });
    }
};

// Lets the event loop run for a while (for checks that something did not happen).
inline void Settle(std::chrono::milliseconds span = std::chrono::milliseconds(60))
{
    Corvanti::Testing::waitUntil([] { return false; }, span);
}

struct SessionFixture {
    std::shared_ptr<FakeSidecarClient> client = std::make_shared<FakeSidecarClient>();
    std::shared_ptr<FakeCallCommands> calls;
    // Before the view model: its destructor stops the waits it started.
    FakeClock clock;
    qint64 &now = clock.Now;
    std::shared_ptr<NoticeRecorderSink> notices = std::make_shared<NoticeRecorderSink>();
    std::unique_ptr<RecordingViewModel> vm;
    std::deque<std::function<void()>> posted;

    explicit SessionFixture(bool withCalls = false)
    {
        if (withCalls)
            calls = std::make_shared<FakeCallCommands>();
        vm = std::make_unique<RecordingViewModel>(client, calls);
        vm->SetClock([this] { return now; });
        vm->SetUiPost([this](std::function<void()> step) { posted.push_back(std::move(step)); });
        vm->SetDelay([this](int ms, std::stop_token ct) { return clock.Delay(ms, std::move(ct)); });
        Controls::Desktop::OsNotifier::UseSink(notices);
    }
    ~SessionFixture()
    {
        // Let hook saves and commands started by the test end before the view model goes.
        Corvanti::Testing::waitUntil([this] { return vm->PendingPersists() == 0 && vm->RunningCommands() == 0; });
        Controls::Desktop::OsNotifier::UseSink(nullptr);
    }

    // Runs what is queued now (one turn of the UI loop); what those steps post waits for the next.
    void RunOneTurn()
    {
        auto turn = std::move(posted);
        posted.clear();
        for (auto &step : turn)
            step();
    }

    void Register(qint32 deviceId = 1)
    {
        Core::Models::AccountStatus status;
        status.IsRegistered = true;
        status.ServiceId = QStringLiteral("aci-self");
        status.DeviceId = deviceId;
        status.Number = QStringLiteral("+8613800000000");
        status.DeviceName = QStringLiteral("Desk");
        vm->ApplyAccount(status);
    }

    // Waits until every hook save started so far is written.
    void SettleSaves()
    {
        ASSERT_TRUE(Corvanti::Testing::waitUntil([this] { return vm->PendingPersists() == 0; }));
    }
};

} // namespace Quelvan::Testing
