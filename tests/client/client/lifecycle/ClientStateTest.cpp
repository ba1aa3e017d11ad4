// The interface preferences file and the event stream of one instance.

#include "client/client/lifecycle/ClientState.h"
#include "client/client/lifecycle/UiPrefsFile.h"
#include "tests/client/client/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Quelvan::Testing::Client;
using Quelvan::Client::UiPrefsFile;
using Quelvan::Client::Handlers::ClientState;
using Quelvan::Core::Models::NotificationPreview;
namespace Testing = Corvanti::Testing;

namespace {

class UiPrefs : public Testing::TempDataDirTest {
protected:
    ClientState state;
    QString path() const { return UiPrefsFile::PathIn(temp.path()); }
    void write(const QByteArray &content) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    void load() { UiPrefsFile::Load(path(), state); }
};

} // namespace

TEST_F(UiPrefs, AFreshInstanceHasTheDefaults)
{
    load(); // no file
    EXPECT_TRUE(state.NotificationsEnabled);
    EXPECT_FALSE(state.IsDarkTheme);
    EXPECT_FALSE(state.ScreenSecurityEnabled);
    EXPECT_EQ(state.NotificationPreview, NotificationPreview::Message);
    EXPECT_TRUE(state.EnterSendsMessage);
    EXPECT_EQ(state.ZoomPercent, 100);
    EXPECT_TRUE(state.NotificationSounds);
    for (const std::atomic<bool> *off : {&state.AlwaysOnTop, &state.CountMutedInBadge, &state.OpenAtLogin,
                                         &state.StartInTray, &state.HighQualitySentMedia})
        EXPECT_FALSE(off->load());
}

TEST_F(UiPrefs, MissingNamesTakeTheFileDefaultsAndTheZoomIsClamped)
{
    const struct {
        QByteArray file;
        qint32 zoom;
        bool notifications;
    } cases[] = {
        {R"({"ZoomPercent":250})", 200, false},
        {R"({"ZoomPercent":10,"NotificationsEnabled":true})", 75, true},
        // Names are matched with their exact case.
        {R"({"zoompercent":150,"NotificationsEnabled":true})", 100, true},
        {R"({"ZoomPercent":120,"Unknown":[1,2]})", 120, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        state.ZoomPercent = 140;
        state.NotificationsEnabled = !c.notifications;
        write(c.file);
        load();
        EXPECT_EQ(state.ZoomPercent, c.zoom);
        EXPECT_EQ(state.NotificationsEnabled, c.notifications);
        EXPECT_TRUE(state.EnterSendsMessage);
        EXPECT_FALSE(state.IsDarkTheme);
    }
}

TEST_F(UiPrefs, AFileThatDoesNotReadChangesNothing)
{
    for (const QByteArray &broken : {QByteArray(R"({"ZoomPercent":150,"IsDarkTh)"), QByteArray("not json"),
                                     QByteArray("null"), QByteArray(R"({"ZoomPercent":150,"IsDarkTheme":"yes"})")}) {
        SCOPED_TRACE(broken.toStdString());
        state.ZoomPercent = 130;
        state.IsDarkTheme = false;
        state.NotificationsEnabled = true;
        write(broken);
        EXPECT_NO_THROW(load());
        EXPECT_EQ(state.ZoomPercent, 130);
        EXPECT_FALSE(state.IsDarkTheme);
        EXPECT_TRUE(state.NotificationsEnabled);
    }
}

TEST_F(UiPrefs, ASaveWritesCompactPascalCaseInTableOrderWithoutByteOrderMark)
{
    state.IsDarkTheme = true;
    state.NotificationPreview = NotificationPreview::Count;
    state.ZoomPercent = 10; // saved as it is; only loading clamps
    state.StartInTray = true;
    const QString target = temp.file(QStringLiteral("new/folder/ui-prefs.json"));
    UiPrefsFile::Save(target, state);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
              QByteArray(R"({"NotificationsEnabled":true,"IsDarkTheme":true,"ScreenSecurityEnabled":false,)"
                         R"("NotificationPreview":2,"EnterSendsMessage":true,"ZoomPercent":10,"AlwaysOnTop":false,)"
                         R"("CountMutedInBadge":false,"OpenAtLogin":false,"StartInTray":true,)"
                         R"("NotificationSounds":true,"HighQualitySentMedia":false})"));

    ClientState reloaded;
    UiPrefsFile::Load(target, reloaded);
    EXPECT_TRUE(reloaded.IsDarkTheme);
    EXPECT_EQ(reloaded.NotificationPreview, NotificationPreview::Count);
    EXPECT_EQ(reloaded.ZoomPercent, 75);
}

TEST(UiPrefsPath, AnEmptyDataDirectoryGivesTheBareName)
{
    EXPECT_EQ(UiPrefsFile::PathIn(QString()), QStringLiteral("ui-prefs.json"));
    EXPECT_EQ(UiPrefsFile::PathIn(QStringLiteral("/data/x")), QStringLiteral("/data/x/ui-prefs.json"));
}

namespace {

class EventStream : public Testing::TempDataDirTest {
protected:
    Testing::LocalHttpServer service;
    std::unique_ptr<Instance> instance;
    void SetUp() override
    {
        service.start();
        instance = std::make_unique<Instance>(temp, service);
    }

    static QCoro::Task<QList<SidecarEvent>> readAll(RovoziClientOrchestrator &client, int atMost,
                                                    std::function<void(int)> afterEach = {})
    {
        QList<SidecarEvent> out;
        auto events = client.SubscribeEventsAsync();
        auto it = co_await events.begin();
        while (it != events.end()) {
            out << *it;
            if (afterEach)
                afterEach(int(out.size()));
            if (out.size() >= atMost)
                break;
            co_await ++it;
        }
        co_return out;
    }
};

} // namespace

TEST_F(EventStream, EventsWrittenBeforeTheSubscriptionArriveInOrder)
{
    auto &state = instance->client->State();
    Testing::waitFor(state.EmitAsync(Notice(QStringLiteral("one"))));
    Testing::waitFor(state.EmitAsync(Link(true)));
    Testing::waitFor(state.EmitAsync(Notice(QStringLiteral("three"))));
    const QList<SidecarEvent> got = Testing::waitFor(readAll(*instance->client, 3));
    EXPECT_EQ(got, (QList<SidecarEvent>{Notice(QStringLiteral("one")), Link(true), Notice(QStringLiteral("three"))}));
}

TEST_F(EventStream, AfterDisposalTheSubscriptionDrainsAndEndsNormally)
{
    auto &state = instance->client->State();
    Testing::waitFor(state.EmitAsync(Notice(QStringLiteral("a"))));
    Testing::waitFor(state.EmitAsync(Notice(QStringLiteral("b"))));
    bool disposedWhileReading = false;
    auto reading = readAll(*instance->client, 100, [&](int count) {
        if (count == 1) {
            // Disposal completes the channel while one event is still buffered.
            instance->Dispose();
            disposedWhileReading = true;
        }
    });
    const QList<SidecarEvent> got = Testing::waitFor(std::move(reading));
    EXPECT_TRUE(disposedWhileReading);
    EXPECT_EQ(got, (QList<SidecarEvent>{Notice(QStringLiteral("a")), Notice(QStringLiteral("b"))}));
}

TEST_F(EventStream, EmitAsyncAfterDisposalFailsWhileEmitDoesNot)
{
    instance->Dispose();
    auto &state = instance->client->State();
    EXPECT_THROW(Testing::waitFor(state.EmitAsync(Notice(QStringLiteral("late")))),
                 Corvanti::InvalidOperationException);
    EXPECT_NO_THROW(state.Emit(Notice(QStringLiteral("late"))));
    EXPECT_FALSE(state.Events().tryRead());
    // A second disposal does nothing.
    EXPECT_NO_THROW(Testing::waitFor(instance->client->DisposeAsync()));
}

TEST_F(EventStream, AStoppedTokenWritesNothing)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(Testing::waitFor(instance->client->State().EmitAsync(Link(true), stop.get_token())),
                 Corvanti::OperationCanceled);
    EXPECT_TRUE(instance->TakeEvents().isEmpty());
}

TEST(AccountUpdate, ParallelChangesOfDifferentFieldsAreAllKeptAndReadersKeepTheirCopy)
{
    ClientState state;
    EXPECT_EQ(state.UpdateAccount([](auto &account) { account.DeviceId = 9; }), nullptr);
    EXPECT_EQ(state.Account(), nullptr);

    state.SetAccount(std::make_shared<Quelvan::Core::Models::AccountCredentials>());
    const ClientState::AccountPtr before = state.Account();
    constexpr int rounds = 2000;
    std::thread names([&] {
        for (int i = 0; i < rounds; ++i)
            state.UpdateAccount([](auto &account) { account.Aci += QLatin1Char('a'); });
    });
    std::thread devices([&] {
        for (int i = 0; i < rounds; ++i)
            state.UpdateAccount([](auto &account) { ++account.DeviceId; });
    });
    names.join();
    devices.join();
    EXPECT_EQ(state.Account()->Aci.size(), rounds);
    EXPECT_EQ(state.Account()->DeviceId, rounds);
    EXPECT_TRUE(before->Aci.isEmpty());
    EXPECT_EQ(before->DeviceId, 0);
}
