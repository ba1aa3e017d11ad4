/*
 * Checks what a notification service receives over D-Bus when a notice is shown, and how texts are
 * cut beforehand. The fixture registers a recording service on one connection of a private bus and
 * gives the notifier a sink built on a second connection, so a notice travels between two real bus
 * peers. The fixture's tests go through show(), which runs the event loop until the recorded list
 * grows and hands back its last entry. The sink is set through a static call and would outlast the
 * fixture, so TearDown clears it before the bus members go. The balloon test at the end needs no
 * bus.
 */
#include "client/ui/desktop/OsNotifier.h"

#include "DesktopServicesFakes.h"
#include "PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace Quelvan::Controls::Desktop;
using Quelvan::Testing::FakeNotificationService;
using Quelvan::Testing::PrivateSessionBus;

namespace {

// The recording service lives in this thread, so its D-Bus calls arrive only while events are
// processed here. The condition is tested before the deadline, so one that already holds succeeds
// even with a timeout of 0.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

// The notices go over a private bus to a notification service that records them.
class OsNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs without a bus.
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        QDBusConnection serviceSide = bus.connect(QStringLiteral("notifications-service"));
        ASSERT_TRUE(serviceSide.isConnected());
        ASSERT_TRUE(service.registerOn(serviceSide));
        client = bus.connect(QStringLiteral("notifications-client"));
        ASSERT_TRUE(client.isConnected());
        OsNotifier::UseSink(Corvanti::Platform::Desktop::CreateFreedesktopNotifications(client));
    }
    void TearDown() override { OsNotifier::UseSink(nullptr); }

    // Shows one notice and waits for the service to have it.
    Quelvan::Testing::ReceivedNotice show(const QString &title, const QString &body, bool playSound)
    {
        // Taken before the call, so a notice from an earlier show() in the same test is not
        // mistaken for this one.
        const qsizetype before = service.received.size();
        OsNotifier::Show(title, body, QStringLiteral("conversation"), playSound, QStringLiteral("account"),
                         QStringLiteral("instance"), QStringLiteral("user"));
        EXPECT_TRUE(waitUntil([&] { return service.received.size() > before; })) << "no notice arrived";
        // EXPECT does not leave the function, so after a timeout the list can still be empty and
        // last() would have nothing to return.
        return service.received.size() > before ? service.received.last() : Quelvan::Testing::ReceivedNotice{};
    }

    // Members go in reverse order, so the client handle and the service are gone before the bus
    // closes its connections and stops the daemon.
    PrivateSessionBus bus;
    FakeNotificationService service;
    // QDBusConnection has no default constructor; this is an unconnected placeholder until SetUp
    // assigns the real one.
    QDBusConnection client{QString()};
};

TEST_F(OsNotifierTest, NoticeCarriesTheCutOneLineTextsFromRovoziForFiveSeconds)
{
    const QString title(100, u't');
    const Quelvan::Testing::ReceivedNotice notice = show(title, QStringLiteral("a\r\nb"), true);
    EXPECT_EQ(notice.summary, title.left(63));
    // The carriage return and the line feed each become a space, which is why two stand between
    // the letters.
    EXPECT_EQ(notice.body, QStringLiteral("a  b"));
    EXPECT_EQ(notice.appName, QStringLiteral("Rovozi"));
    EXPECT_EQ(notice.expireTimeout, 5000);
    EXPECT_FALSE(notice.hints.contains(QStringLiteral("suppress-sound")));
}

TEST_F(OsNotifierTest, WithSoundsOffTheNoticeIsSilent)
{
    const Quelvan::Testing::ReceivedNotice notice = show(QStringLiteral("title"), QStringLiteral("body"), false);
    ASSERT_TRUE(notice.hints.contains(QStringLiteral("suppress-sound")));
    EXPECT_TRUE(notice.hints.value(QStringLiteral("suppress-sound")).toBool());
}

TEST_F(OsNotifierTest, AbsentTextsGiveAnEmptyNotice)
{
    const Quelvan::Testing::ReceivedNotice notice = show(QString(), QString(), true);
    EXPECT_EQ(notice.appName, QStringLiteral("Rovozi"));
    EXPECT_TRUE(notice.summary.isEmpty());
    EXPECT_TRUE(notice.body.isEmpty());
}

TEST_F(OsNotifierTest, ThePeersBodyCannotBringMarkup)
{
    const Quelvan::Testing::ReceivedNotice notice =
        show(QStringLiteral("<b>Ann</b>"), QStringLiteral("<a href=\"x\">1 & 2</a>"), true);
    // Angle brackets and the ampersand are escaped while the quotes stay. The summary is expected
    // unescaped, as the notification standard allows markup in the body only.
    EXPECT_EQ(notice.body, QStringLiteral("&lt;a href=\"x\"&gt;1 &amp; 2&lt;/a&gt;"));
    EXPECT_EQ(notice.summary, QStringLiteral("<b>Ann</b>"));
}

TEST(EphemeralBalloonTest, TextsArePreparedAndCutInUtf16Units)
{
    // After 62 letters the pair ends at unit 64, so a cut at 63 would leave half of it and the
    // whole pair goes. After 61 letters it ends exactly at 63 and stays.
    const QString emoji = QStringLiteral("\U0001F600"); // two UTF-16 units
    const struct {
        QString text;
        int max;
        QString expected;
    } cases[] = {
        {QString(), 63, QString()},
        {QStringLiteral("  a\r\nb \n"), 63, QStringLiteral("a  b")},
        {QString(300, u'x'), 255, QString(255, u'x')},
        {QString(62, u'x') + emoji, 63, QString(62, u'x')},  // the pair is not split
        {QString(61, u'x') + emoji, 63, QString(61, u'x') + emoji},
        {QStringLiteral("中文标题"), 2, QStringLiteral("中文")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EphemeralBalloon::Truncate(c.text, c.max), c.expected) << c.text.toStdString();
}

} // namespace
