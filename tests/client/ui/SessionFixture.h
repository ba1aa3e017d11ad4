#pragma once
// A view model on the fake facade with the members later parts fill in recorded, a fixed clock,
// and the UI-loop posts queued so that a test runs them one turn at a time.

#include "client/ui/viewmodels/MainViewModel.h"

#include "tests/support/NoticeRecorder.h"
#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QStringList>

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

    QCoro::Task<void> RefreshConversationsAsync(std::optional<QString> id) override
    {
        Seams << QStringLiteral("RefreshConversationsAsync(") + id.value_or(QStringLiteral("none")) + u')';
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

struct SessionFixture {
    std::shared_ptr<FakeSidecarClient> client = std::make_shared<FakeSidecarClient>();
    std::shared_ptr<FakeCallCommands> calls;
    std::unique_ptr<RecordingViewModel> vm;
    std::deque<std::function<void()>> posted;
    qint64 now = 1'700'000'000'000;

    explicit SessionFixture(bool withCalls = false)
    {
        if (withCalls)
            calls = std::make_shared<FakeCallCommands>();
        vm = std::make_unique<RecordingViewModel>(client, calls);
        vm->SetClock([this] { return now; });
        vm->SetUiPost([this](std::function<void()> step) { posted.push_back(std::move(step)); });
    }
    ~SessionFixture()
    {
        // Let hook saves and commands started by the test end before the view model goes.
        Corvanti::Testing::waitUntil([this] { return vm->PendingPersists() == 0 && vm->RunningCommands() == 0; });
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
