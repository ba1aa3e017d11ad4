// The second start of the Rovozi road, once both accounts are connected again: A calls B and nobody
// answers; at the ring time the call ends on both sides and both calls tabs list it as unanswered.
// Then A sets the chat's timer to 30 seconds and writes; the text goes from both threads and from
// both chat lists at its time.
#include "tests/standin/road/RoadDriver.h"

#include "client/ui/calls/CallHistoryListItem.h"
#include "client/ui/calls/CallsTab.h"
#include "client/ui/views/RovoziAppView.h"

#include <QElapsedTimer>

#include <algorithm>

namespace Corvanti::Road {

namespace {

// The ring time of a call nobody answers, on either side.
constexpr auto RingTime = 60s;

} // namespace

void Driver::rovoziVanishAndMissSteps()
{
    const auto A = [this] { return qobject_cast<Quelvan::Controls::RovoziAppView *>(rovoziView(0)); };
    const auto B = [this] { return qobject_cast<Quelvan::Controls::RovoziAppView *>(rovoziView(1)); };
    const QString vanish = QStringLiteral("This one goes in 30 seconds");
    const auto status = [](QWidget *view) {
        auto *line = qobject_cast<QLabel *>(rovoziShown(view, QStringLiteral("StatusText")));
        return line ? line->text() : QString();
    };

    // A calls B; B lets it ring.
    auto ringing = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("a-calling-nobody-answers"),
                    [this, A, ringing] {
                        ringing->start();
                        clickLater(rovoziGlyphButton(rovoziShown(A(), QStringLiteral("ChatHeaderActions")), QStringLiteral("📞")));
                    },
                    [this, A] {
                        QWidget *card = rovoziShown(A(), QStringLiteral("callOverlay"));
                        m_note = QStringLiteral("the card shows: ") + rovoziShownTexts(card).join(u'|');
                        return rovoziShown(card, QStringLiteral("hangup")) && rovoziShownTexts(card).contains(QStringLiteral("正在呼叫…"));
                    },
                    [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(1, QStringLiteral("-not-answering"));
    m_steps << Step{QStringLiteral("b-ringing-unanswered"), {},
                    [B] { return rovoziShown(rovoziShown(B(), QStringLiteral("callOverlay")), QStringLiteral("accept")) != nullptr; },
                    [this] { return mainWindow(); }, 60s};
    // At the ring time, not before, the ringing stops.
    m_steps << Step{QStringLiteral("b-ring-time-over"), {},
                    [B] { return !rovoziShown(B(), QStringLiteral("callOverlay")); },
                    [this] { return mainWindow(); }, 120s, false,
                    [B, ringing]() -> QString {
                        if (!rovoziShown(B(), QStringLiteral("callOverlay")) && ringing->elapsed() < (RingTime - 5s).count() * 1000)
                            return QStringLiteral("the call ended after %1 ms, before the ring time").arg(ringing->elapsed());
                        return {};
                    }};
    const auto unansweredListed = [this](QWidget *view) {
        auto *list = qobject_cast<Quelvan::Controls::Calls::CallHistoryList *>(rovoziShown(view, QStringLiteral("callHistoryList")));
        if (!list || list->Items().isEmpty()) {
            m_note = QStringLiteral("no calls listed");
            return false;
        }
        // The newest call, on top.
        const QStringList texts = rovoziShownTexts(list->Items().first());
        m_note = QStringLiteral("%1 calls; the newest shows: %2").arg(list->Items().size()).arg(texts.join(u'|'));
        // "呼入 · 未接" or "呼出 · 未接": the direction and how the call ended.
        return std::any_of(texts.cbegin(), texts.cend(), [](const QString &t) { return t.endsWith(QStringLiteral("未接")); });
    };
    m_steps << Step{QStringLiteral("b-calls-tab-unanswered"),
                    [this, B] { clickLater(rovoziNavButton(B(), QStringLiteral("📞"))); },
                    [B, unansweredListed] { return unansweredListed(B()); }, [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-back-to-chats"), [this, B] { clickLater(rovoziNavButton(B(), QStringLiteral("💬"))); },
                    [this, B] { return rovoziChatPreview(B(), rovoziAci(0)).indexOf(QStringLiteral("(no chat")) != 0; },
                    [this] { return mainWindow(); }, 30s};
    rovoziOpenAccount(0, QStringLiteral("-unanswered"));
    m_steps << Step{QStringLiteral("a-call-ended-unanswered"), {},
                    [this, A, ringing, status] {
                        m_note = QStringLiteral("%1 ms after the call began; status: %2").arg(ringing->elapsed()).arg(status(A()));
                        return !rovoziShown(A(), QStringLiteral("callOverlay"));
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("a-calls-tab-unanswered"),
                    [this, A] { clickLater(rovoziNavButton(A(), QStringLiteral("📞"))); },
                    [A, unansweredListed] { return unansweredListed(A()); }, [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("a-back-to-chats"), [this, A] { clickLater(rovoziNavButton(A(), QStringLiteral("💬"))); },
                    [this, A] { return rovoziChatPreview(A(), rovoziAci(1)).indexOf(QStringLiteral("(no chat")) != 0; },
                    [this] { return mainWindow(); }, 30s};
    // A's chat with B, open again: a disappearing message. (After the call: a call ended in a chat
    // with a timer is a row that goes at the timer too.)
    rovoziOpenChat(0, QStringLiteral("a-chat-again"),
                   [A] { return rovoziShown(A(), QStringLiteral("ChatHeaderActions")) != nullptr; });
    // The chat menu, its timer choices, 30 seconds.
    m_steps << Step{QStringLiteral("a-chat-menu"),
                    [this, A] { clickLater(rovoziGlyphButton(rovoziShown(A(), QStringLiteral("ChatHeaderActions")), QStringLiteral("⋯"))); },
                    [A] { return rovoziShown(A(), QStringLiteral("chatMenuCard")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-timer-choices"), [this, A] { clickLater(rovoziShown(A(), QStringLiteral("expire"))); },
                    [A] { return rovoziShown(A(), QStringLiteral("expire30")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-timer-30-seconds"), [this, A] { clickLater(rovoziShown(A(), QStringLiteral("expire30"))); },
                    [this, A] {
                        // The chat's header says so under its title.
                        bool told = false;
                        for (const QString &text : rovoziShownTexts(A()))
                            told = told || (text.startsWith(QStringLiteral("限时消息")) && text.contains(QStringLiteral("30 秒")));
                        m_note = QStringLiteral("the view shows: ") + rovoziShownTexts(A()).join(u'|').left(600);
                        return !rovoziShown(A(), QStringLiteral("chatMenuCard")) && told;
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("a-vanishing-sent"),
                    [this, A, vanish] {
                        type(A()->ComposeTextBox(), vanish);
                        pressLater(A()->ComposeTextBox(), Qt::Key_Return);
                    },
                    [this, A, vanish] {
                        m_note = QStringLiteral("A's chat list shows \"%1\"").arg(rovoziChatPreview(A(), rovoziAci(1)));
                        return rovoziShowsMessage(A(), vanish) && rovoziChatPreview(A(), rovoziAci(1)).contains(vanish);
                    },
                    [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(1, QStringLiteral("-to-see-it-go"));
    rovoziOpenChat(1, QStringLiteral("b-vanishing-received"), [this, B, vanish] {
        m_note = QStringLiteral("B's chat list shows \"%1\"").arg(rovoziChatPreview(B(), rovoziAci(0)));
        return rovoziShowsMessage(B(), vanish) && rovoziChatPreview(B(), rovoziAci(0)).contains(vanish);
    });
    // Gone from B's thread and from B's chat list, whose line is what the thread shows last.
    m_steps << Step{QStringLiteral("b-vanished"), {},
                    [this, B, vanish] {
                        const QString preview = rovoziChatPreview(B(), rovoziAci(0));
                        m_note = QStringLiteral("B's chat list shows \"%1\"").arg(preview);
                        return !rovoziShowsMessage(B(), vanish) && !preview.contains(vanish);
                    },
                    [this] { return mainWindow(); }, 90s};
    rovoziOpenAccount(0, QStringLiteral("-after-it-went"));
    m_steps << Step{QStringLiteral("a-vanished"), {},
                    [this, A, vanish] {
                        const QString preview = rovoziChatPreview(A(), rovoziAci(1));
                        m_note = QStringLiteral("A's chat list shows \"%1\"").arg(preview);
                        return !rovoziShowsMessage(A(), vanish) && !preview.contains(vanish);
                    },
                    [this] { return mainWindow(); }, 60s};

}

} // namespace Corvanti::Road
