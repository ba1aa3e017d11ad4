// The second start of the Rovozi road, once both accounts are connected again: A calls B and nobody
// answers; at the ring time the call ends on both sides and both calls tabs list it as unanswered.
// Then A sets the chat's timer to 30 seconds, B sees it set and turns to its calls tab, and A
// writes: unread, the text stays with B; once B reads it, it goes about 30 seconds later, from both
// threads and from both chat lists, whose rows then show the line and time of what is left.
#include "tests/standin/road/RoadDriver.h"

#include "client/ui/calls/CallHistoryListItem.h"
#include "client/ui/calls/CallsTab.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "client/ui/views/RovoziAppView.h"
#include "platform/audio/CallAudioDevice.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QListView>

#include <algorithm>

namespace Corvanti::Road {

namespace {

// The ring time of a call nobody answers, on either side.
constexpr auto RingTime = 60s;

// What a call's card adds to its phase on this machine, whose sound devices the road does not choose.
QString ringingDeviceNote()
{
    Corvanti::Platform::ICallAudioDevices &devices = Corvanti::Platform::SystemCallAudioDevices();
    const bool microphone = devices.HasInput();
    const bool speaker = devices.HasOutput();
    if (!microphone && !speaker)
        return QStringLiteral(" · 没有可用的麦克风和扬声器：双方都听不到");
    if (!microphone)
        return QStringLiteral(" · 没有可用的麦克风：对方听不到你");
    if (!speaker)
        return QStringLiteral(" · 没有可用的扬声器：你听不到对方");
    return {};
}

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
                        // While it rings, the card already says which of this machine's sound devices is missing.
                        const QString expected = QStringLiteral("正在呼叫…") + ringingDeviceNote();
                        m_note = QStringLiteral("the card shows: ") + rovoziShownTexts(card).join(u'|') +
                                 QStringLiteral("; expected: ") + expected;
                        return rovoziShown(card, QStringLiteral("hangup")) && rovoziShownTexts(card).contains(expected);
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
    // B sees the timer A set: under the chat's title and ticked among the timer choices of B's
    // chat menu. Then B turns to the calls tab, A's chat still chosen but not on screen.
    rovoziOpenAccount(1, QStringLiteral("-to-see-the-timer"));
    rovoziOpenChat(1, QStringLiteral("b-chat-with-the-timer"), [this, B] {
        bool told = false;
        for (const QString &text : rovoziShownTexts(B()))
            told = told || (text.startsWith(QStringLiteral("限时消息")) && text.contains(QStringLiteral("30 秒")));
        m_note = QStringLiteral("the view shows: ") + rovoziShownTexts(B()).join(u'|').left(600);
        return told;
    });
    m_steps << Step{QStringLiteral("b-chat-menu"),
                    [this, B] { clickLater(rovoziGlyphButton(rovoziShown(B(), QStringLiteral("ChatHeaderActions")), QStringLiteral("⋯"))); },
                    [B] { return rovoziShown(B(), QStringLiteral("chatMenuCard")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    const auto choiceText = [](QWidget *view, const QString &name) {
        const QStringList texts = rovoziShownTexts(rovoziShown(view, name));
        return texts.isEmpty() ? QString() : texts.first();
    };
    m_steps << Step{QStringLiteral("b-timer-ticked"), [this, B] { clickLater(rovoziShown(B(), QStringLiteral("expire"))); },
                    [this, B, choiceText] {
                        const QString thirty = choiceText(B(), QStringLiteral("expire30"));
                        const QString off = choiceText(B(), QStringLiteral("expire0"));
                        m_note = QStringLiteral("30 s reads \"%1\", off reads \"%2\"").arg(thirty, off);
                        return thirty.startsWith(QStringLiteral("✓")) && !off.isEmpty() && !off.startsWith(QStringLiteral("✓"));
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("b-timer-menu-closed"), [B] { pressLater(B(), Qt::Key_Escape); },
                    [B] { return !rovoziShown(B(), QStringLiteral("chatMenuCard")) && !rovoziShown(B(), QStringLiteral("expire30")); },
                    [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("b-on-the-calls-tab"), [this, B] { clickLater(rovoziNavButton(B(), QStringLiteral("📞"))); },
                    [B] { return rovoziShown(B(), QStringLiteral("callHistoryList")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    rovoziOpenAccount(0, QStringLiteral("-to-write-it"));
    auto arrived = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("a-vanishing-sent"),
                    [this, A, vanish, arrived] {
                        type(A()->ComposeTextBox(), vanish);
                        pressLater(A()->ComposeTextBox(), Qt::Key_Return);
                        arrived->start();
                    },
                    [this, A, vanish] {
                        m_note = QStringLiteral("A's chat list shows \"%1\"").arg(rovoziChatPreview(A(), rovoziAci(1)));
                        return rovoziShowsMessage(A(), vanish) && rovoziChatPreview(A(), rovoziAci(1)).contains(vanish);
                    },
                    [this] { return mainWindow(); }, 60s};
    // Unread, it stays: well past its 30 seconds (and the 15-second sweep) B's chat row still holds it.
    rovoziOpenAccount(1, QStringLiteral("-not-reading-it"));
    const auto rowOfA = [this](QWidget *view) -> Quelvan::Controls::ViewModels::ConversationItemViewModel * {
        // The chat list lies behind the calls tab; its rows are still the chats'.
        auto *list = view ? view->findChild<QListView *>(QStringLiteral("ConversationList")) : nullptr;
        for (int i = 0; list && list->model() && i < list->model()->rowCount(); ++i)
            if (auto *row = qobject_cast<Quelvan::Controls::ViewModels::ConversationItemViewModel *>(
                    list->model()->index(i, 0).data(Qt::UserRole + 1).value<QObject *>());
                row && row->Id() == rovoziAci(0))
                return row;
        return nullptr;
    };
    m_steps << Step{QStringLiteral("b-unread-it-stays"), {},
                    [this, B, vanish, arrived, rowOfA] {
                        auto *row = rowOfA(B());
                        m_note = QStringLiteral("%1 ms after it was sent B's chat row shows \"%2\"")
                                     .arg(arrived->elapsed())
                                     .arg(row ? row->Preview() : QStringLiteral("(no row)"));
                        return arrived->elapsed() > 55'000 && rovoziShown(B(), QStringLiteral("callHistoryList"));
                    },
                    [this] { return mainWindow(); }, 90s, false,
                    [B, vanish, arrived, rowOfA]() -> QString {
                        auto *row = rowOfA(B());
                        if (row && !row->Preview().contains(vanish))
                            return QStringLiteral("the unread message went %1 ms after it was sent").arg(arrived->elapsed());
                        return {};
                    }};
    // B opens its chats and the chat again: it shows the message, read now, which goes about 30
    // seconds later.
    m_steps << Step{QStringLiteral("b-back-to-its-chats"), [this, B] { clickLater(rovoziNavButton(B(), QStringLiteral("💬"))); },
                    [this, B, vanish] { return rovoziChatPreview(B(), rovoziAci(0)).contains(vanish); },
                    [this] { return mainWindow(); }, 30s};
    auto opened = std::make_shared<QElapsedTimer>();
    rovoziOpenChat(1, QStringLiteral("b-reads-it-at-last"), [this, B, vanish, opened] {
        m_note = QStringLiteral("B's chat list shows \"%1\"").arg(rovoziChatPreview(B(), rovoziAci(0)));
        const bool seen = rovoziShowsMessage(B(), vanish);
        if (seen && !opened->isValid())
            opened->start();
        return seen;
    });
    // Gone from B's thread and from B's chat list, whose line and time are those of what the thread
    // shows last (the timer notice, over a minute old by now).
    m_steps << Step{QStringLiteral("b-vanished"), {},
                    [this, B, vanish, opened, arrived, rowOfA] {
                        const QString preview = rovoziChatPreview(B(), rovoziAci(0));
                        auto *row = rowOfA(B());
                        const QString time = row ? row->TimeLabel() : QString();
                        m_note = QStringLiteral("%1 ms after it was read B's chat list shows \"%2\" at \"%3\"")
                                     .arg(opened->elapsed())
                                     .arg(preview, time);
                        // The row's time is older than the message that went.
                        const qint64 sentAt = QDateTime::currentMSecsSinceEpoch() - arrived->elapsed();
                        return !rovoziShowsMessage(B(), vanish) && !preview.contains(vanish) && row &&
                               row->LastMessageAtMs() > 0 && row->LastMessageAtMs() < sentAt - 5000;
                    },
                    [this] { return mainWindow(); }, 90s, false,
                    [this, B, vanish, opened]() -> QString {
                        if (!rovoziShowsMessage(B(), vanish) && opened->elapsed() < 28'000)
                            return QStringLiteral("it went %1 ms after it was read, before its 30 seconds").arg(opened->elapsed());
                        return {};
                    }};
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
