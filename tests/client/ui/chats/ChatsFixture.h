#pragma once
// The session view model with its real chat list on the fake facade. What the selection starts in
// the timeline, composer, members, actions and calls is recorded; the clock is fixed, the UI-loop
// posts are queued so that a test runs them one turn at a time, and the view model's delays (the
// search pause) wait until the test releases them (a stop ends one early, as the real delay does).

#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"
#include "tests/support/NoticeRecorder.h"
#include "tests/support/PinnedZone.h"
#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <functional>
#include <memory>

namespace Quelvan::Testing {

using Controls::ViewModels::ConversationItemViewModel;
using Controls::ViewModels::MainViewModel;
using Core::Models::ChatMessage;
using Core::Models::Conversation;

class ChatsViewModel : public MainViewModel {
public:
    using MainViewModel::MainViewModel;

    QStringList Seams;
    // Names FormatQuoteAuthorName knows, by service id; others get the least text.
    QHash<QString, QString> Names;

    QCoro::Task<void> LoadMessagesAsync(QObject *conversation) override
    {
        Seams << QStringLiteral("LoadMessagesAsync(") +
                     (conversation ? conversation->property("Id").toString() : QStringLiteral("none")) + u')';
        co_return;
    }
    QCoro::Task<void> UnhideConversationIfNeededAsync(QString id) override
    {
        Seams << QStringLiteral("UnhideConversationIfNeededAsync(") + id + u')';
        co_return;
    }
    QCoro::Task<void> MarkConversationCallHistoryReadAsync(QString id) override
    {
        Seams << QStringLiteral("MarkConversationCallHistoryReadAsync(") + id + u')';
        co_return;
    }
    QCoro::Task<void> MarkChatUnreadAsync() override
    {
        Seams << QStringLiteral("MarkChatUnreadAsync");
        co_return;
    }
    QCoro::Task<void> RefreshStoriesAsync() override
    {
        Seams << QStringLiteral("RefreshStoriesAsync");
        co_return;
    }
    void CopyTextToClipboard(const QString &text) override
    {
        Seams << QStringLiteral("CopyTextToClipboard(") + text + u')';
        setStatusText(QStringLiteral("已复制"));
    }
    QString FormatQuoteAuthorName(const std::optional<QString> &id) const override
    {
        if (id && Names.contains(*id))
            return Names.value(*id);
        return MainViewModel::FormatQuoteAuthorName(id);
    }
    // The recorded calls of one kind.
    QStringList SeamsOf(const QString &prefix) const
    {
        QStringList out;
        for (const QString &s : Seams)
            if (s.startsWith(prefix))
                out << s;
        return out;
    }
};

// One search pause the test lets go (or a newer keystroke stops).
struct HeldPause {
    int Ms = 0;
    std::stop_source Release;
    bool Cancelled = false;
};

inline QCoro::Task<void> heldPauseAsync(std::shared_ptr<HeldPause> pause, std::stop_token ct)
{
    std::stop_callback forward(ct, [pause] {
        pause->Cancelled = true;
        pause->Release.request_stop();
    });
    try {
        auto waiting = Corvanti::delayAsync(std::chrono::hours(1), pause->Release.get_token());
        co_await std::move(waiting);
    } catch (const Corvanti::OperationCanceled &) {
    }
}

// TZ and the default QLocale pinned for one test, restored afterwards.
class PinnedTimeAndLocale {
public:
    PinnedTimeAndLocale(const char *zone, const QLocale &locale) : m_zone(zone), m_locale(QLocale())
    {
        QLocale::setDefault(locale);
    }
    ~PinnedTimeAndLocale() { QLocale::setDefault(m_locale); }

private:
    PinnedZone m_zone;
    QLocale m_locale;
};

inline Conversation Chat(const QString &id, const QString &title, qint64 lastAt = 0)
{
    Conversation c;
    c.Id = id;
    c.ServiceId = id;
    c.Title = title;
    c.LastMessageAtMs = lastAt;
    return c;
}

struct ChatsFixture {
    std::shared_ptr<FakeSidecarClient> client = std::make_shared<FakeSidecarClient>();
    std::unique_ptr<ChatsViewModel> vm;
    std::deque<std::function<void()>> posted;
    std::vector<std::shared_ptr<HeldPause>> pauses;
    qint64 now = 1'773'818'400'000; // 2026-03-18 07:20 UTC

    ChatsFixture()
    {
        vm = std::make_unique<ChatsViewModel>(client);
        vm->SetClock([this] { return now; });
        vm->SetUiPost([this](std::function<void()> step) { posted.push_back(std::move(step)); });
        vm->SetDelay([this](int ms, std::stop_token ct) {
            auto pause = std::make_shared<HeldPause>();
            pause->Ms = ms;
            pauses.push_back(pause);
            return heldPauseAsync(pause, ct);
        });
        // Drafts are kept by the selection in these tests, not by the composer's pause.
        vm->SetComposerDelays(60'000, 60'000);
        Core::Models::AccountStatus status;
        status.IsRegistered = true;
        status.ServiceId = QStringLiteral("aci-self");
        status.DeviceId = 1;
        status.Number = QStringLiteral("+8613800000000");
        vm->ApplyAccount(status);
    }
    ~ChatsFixture()
    {
        for (auto &pause : pauses)
            pause->Release.request_stop();
        Corvanti::Testing::waitUntil([this] { return vm->RunningCommands() == 0; });
    }

    void RunOneTurn()
    {
        auto turn = std::move(posted);
        posted.clear();
        for (auto &step : turn)
            step();
    }
    // Reloads from what ListConversationsAsync answers now.
    void Load(const QList<Conversation> &chats)
    {
        client->AnswerValue(QStringLiteral("ListConversationsAsync"), chats);
        Corvanti::Testing::waitFor(vm->RefreshConversationsAsync(std::nullopt));
    }
    QStringList Visible() const
    {
        QStringList out;
        for (const auto &row : vm->FilteredConversations())
            out << row->Id();
        return out;
    }
    QString Selected() const
    {
        const auto *row = vm->SelectedRow();
        return row ? row->Id() : QStringLiteral("none");
    }
    MainViewModel::ConversationRow Row(const QString &id) const
    {
        for (const auto &row : vm->Conversations())
            if (row->Id() == id)
                return row;
        return nullptr;
    }
    QStringList SavedDraftsFor(const QString &id) const
    {
        QStringList out;
        for (const auto &call : client->Calls())
            if (call.Name == QStringLiteral("SaveDraftAsync") && call.Args.value(0) == id)
                out << call.Args.value(1);
        return out;
    }
};

} // namespace Quelvan::Testing
