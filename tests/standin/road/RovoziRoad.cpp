// The Rovozi road: two Rovozi accounts in one workstation, against the stand-in's Rovozi service,
// worked only through what the program shows.
// First start (CORVANTI_ROAD_PHASE=1): sign in, add two Rovozi accounts, register each with a number
// and the code the service "sends" (the stand-in's "# Rovozi code for" lines, which the test keeps in
// the file CORVANTI_ROAD_SMS as a phone keeps its messages); A starts a chat by B's account id (the
// stand-in's "# Rovozi account of" line), both write with a translation line under what they receive,
// A reacts to B's text, edits its own, deletes its newest (both chat lists show the message before
// it) and sends a picture (CORVANTI_ROAD_IMAGE) through the file dialog; A calls B by voice, B
// accepts, A hangs up and both calls tabs list the call; A posts a text story that B opens. Every
// chat is read; what the next start must find goes to CORVANTI_ROAD_STATE.
// Second start (CORVANTI_ROAD_PHASE=2): sign in; both accounts show their chat screen without
// registering again, their history, one call and A's story; nothing is unread; B writes and A
// receives it (both connected); a call nobody answers and a disappearing message
// (RovoziVanishAndMissRoad.cpp); the user signs out and closes the sign-in window, which ends the
// program.
#include "tests/standin/road/RoadDriver.h"
#include "tests/standin/road/RovoziRoadSupport.h"

#include "client/ui/calls/CallsTab.h"
#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/stories/StoryListBox.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"
#include "client/ui/views/RovoziAppView.h"
#include "shell/pages/BaseApp.h"
#include "shell/workspace/PageEntry.h"

#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListView>
#include <QListWidget>
#include <QSet>

namespace Corvanti::Road {

namespace {

using Quelvan::Controls::RovoziAppView;
using Quelvan::Controls::Rendering::HistoryBubble;
using Quelvan::Controls::Rendering::HoverGlyph;
using Quelvan::Controls::Rendering::MessageHoverActions;
using Quelvan::Controls::Rendering::MessageListItem;
using Quelvan::Controls::Rendering::PictureIcon;
using Quelvan::Controls::Rendering::UiIcon;
using Quelvan::Controls::Rendering::VectorIcon;
using Quelvan::Controls::ViewModels::ConversationItemViewModel;
using Quelvan::Controls::ViewModels::MessageItemViewModel;

// The two accounts: the remark the user gives each in the workstation, and its number (mainland
// China, the registration screen's country for a user in China).
struct RovoziAccount {
    const char *remark;
    const char *national;
    const char *number;
};
constexpr RovoziAccount Accounts[2] = {{"RovoziA", "13800000061", "+8613800000061"},
                                       {"RovoziB", "13800000062", "+8613800000062"}};

QString letter(int account)
{
    return account == 0 ? QStringLiteral("a") : QStringLiteral("b");
}

// A shown button that draws the glyph as its icon.
QAbstractButton *glyphButton(QWidget *in, const QString &glyph)
{
    for (QAbstractButton *button : in ? in->findChildren<QAbstractButton *>() : QList<QAbstractButton *>()) {
        if (!shown(button))
            continue;
        for (QWidget *icon : button->findChildren<QWidget *>()) {
            if (auto *label = qobject_cast<QLabel *>(icon); label && label->text() == glyph)
                return button;
            if (auto *vector = qobject_cast<VectorIcon *>(icon)) {
                std::unique_ptr<QWidget> same(UiIcon::Create(glyph, vector->IconSize()));
                auto *drawn = qobject_cast<VectorIcon *>(same.get());
                if (drawn && drawn->PathData() == vector->PathData())
                    return button;
            }
            if (auto *picture = qobject_cast<PictureIcon *>(icon)) {
                std::unique_ptr<QWidget> same(UiIcon::Create(glyph, picture->IconSize()));
                auto *drawn = qobject_cast<PictureIcon *>(same.get());
                if (drawn && drawn->Image() == picture->Image())
                    return button;
            }
        }
    }
    return nullptr;
}

// The text of the thread's newest shown message.
QString newestBody(RovoziAppView *view)
{
    std::optional<ShownMessage> found;
    for (const ShownMessage &m : shownMessages(view))
        if (!found || m.row->SentAtMs() >= found->row->SentAtMs())
            found = m;
    return found ? found->row->Body() : QString();
}

QString chatPreview(RovoziAppView *view, const QString &id)
{
    for (ConversationItemViewModel *row : chatRows(view))
        if (row->Id() == id)
            return row->Preview();
    return QStringLiteral("(no chat %1)").arg(id);
}

// The line of the stand-in's output (as the test keeps it) that starts so; its last one.
QString smsLine(const QString &start)
{
    QFile file(env("CORVANTI_ROAD_SMS"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString found;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(start))
            found = line.mid(start.size()).trimmed();
    return found;
}

} // namespace

// The shown entry of the account in the workspace's account list or strip.
Corvanti::Controls::ListBoxItem *rovoziEntry(QWidget *workspace, int account)
{
    const QString remark = QString::fromLatin1(Accounts[account].remark);
    for (const char *name : {"tabList", "tabListTop"})
        if (QWidget *list = child(workspace, QString::fromLatin1(name)); shown(list))
            for (auto *item : list->findChildren<Corvanti::Controls::ListBoxItem *>())
                if (shown(item) && item->Item() && item->Item()->property("AppName").toString() == remark)
                    return item;
    return nullptr;
}

// What the road learns on its way and checks later.
struct RovoziRoadState {
    QPointer<RovoziAppView> views[2];
    QString aci[2];
    QString code;
    QString sentByA;  // A's first text as A's history shows it
    QString sentByB;  // B's answer
    QString edited;   // A's text after the edit
    QString doomed;   // A's text that is deleted
    QString story = QStringLiteral("A story from A");
    QString preview[2]; // each account's chat list line of the chat with the other, at the end
    qsizetype promptsBefore = 0;
};

void Driver::rovoziSteps()
{
    m_rovozi = std::make_shared<RovoziRoadState>();
    signInSteps();
    if (m_phase == 1)
        rovoziFirstStart();
    else
        rovoziSecondStart();
}

// The shown client view of the account whose entry was clicked: the first time, any shown view that
// is not the other account's; later the one seen then.
void Driver::rovoziOpenAccount(int account, const QString &suffix)
{
    auto state = m_rovozi;
    const auto entry = [this, account]() -> QWidget * { return rovoziEntry(workspace(), account); };
    m_steps << Step{letter(account) + QStringLiteral("-account-opened") + suffix,
                    [this, entry] {
                        // On the entry's name, away from its buttons.
                        if (QWidget *e = entry())
                            clickLater(e, QPoint(e->width() / 2, e->height() * 3 / 4));
                        else
                            m_note = QStringLiteral("no entry of the account yet");
                    },
                    [this, state, account] {
                        QWidget *main = mainWindow();
                        RovoziAppView *seen = nullptr;
                        for (auto *view : main ? main->findChildren<RovoziAppView *>() : QList<RovoziAppView *>())
                            if (shown(view))
                                seen = view;
                        if (!seen)
                            return false;
                        if (!state->views[account]) {
                            if (seen == state->views[1 - account].data())
                                return false;
                            state->views[account] = seen;
                        }
                        return seen == state->views[account].data();
                    },
                    [this] { return mainWindow(); }, 60s, true};
}

// What still shows as unread: a count on the client's rail or chat list, or on the workstation's
// account entries and service marks. Empty when nothing does.
QString Driver::unreadShown(QWidget *view) const
{
    for (QWidget *badge : view->findChildren<QWidget *>(QStringLiteral("NavBadge")))
        if (shown(badge))
            return QStringLiteral("a count on the rail: ") + shownTexts(badge).join(QLatin1Char(' '));
    for (ConversationItemViewModel *row : chatRows(qobject_cast<RovoziAppView *>(view)))
        if (row->UnreadCount() > 0)
            return QStringLiteral("%1 unread in the chat with %2").arg(row->UnreadCount()).arg(row->Id());
    for (QWidget *entry : mainWindow()->findChildren<QWidget *>())
        if (shown(entry) && entry->property("UnreadMessageCount").toInt() > 0)
            return QStringLiteral("%1 unread on the workstation's %2")
                .arg(entry->property("UnreadMessageCount").toInt())
                .arg(describe(entry));
    return {};
}

// The account's chat with the other, opened from its chat list.
void Driver::rovoziOpenChat(int account, const QString &name, std::function<bool()> until)
{
    auto state = m_rovozi;
    m_steps << Step{name,
                    [this, state, account] {
                        RovoziAppView *view = state->views[account];
                        auto *list = view->findChild<QListView *>(QStringLiteral("ConversationList"));
                        const auto rows = chatRows(view);
                        for (int i = 0; i < rows.size(); ++i)
                            if (rows[i]->Id() == state->aci[1 - account])
                                clickLater(list->viewport(), list->visualRect(list->model()->index(i, 0)).center());
                    },
                    // Again now and then: a click while the list is still laid out after a tab switch is lost.
                    std::move(until), [this] { return mainWindow(); }, 60s, true};
}

void Driver::rovoziRegister(int account)
{
    auto state = m_rovozi;
    const QString l = letter(account);
    const QString number = QString::fromLatin1(Accounts[account].number);
    const auto view = [state, account]() -> QWidget * { return state->views[account]; };
    m_steps << Step{l + QStringLiteral("-register-mode"),
                    [this, view] { clickLater(shownChild(view(), QStringLiteral("registerMode"))); },
                    [view] { return shownChild(view(), QStringLiteral("numberBox")) != nullptr; },
                    [this] { return mainWindow(); }, 90s, true};
    m_steps << Step{l + QStringLiteral("-number-typed"),
                    [this, view, account] {
                        type(wheeledIntoView(shownChild<QLineEdit>(view(), QStringLiteral("numberBox"))),
                             QString::fromLatin1(Accounts[account].national));
                    },
                    [this, view, account] {
                        auto *box = shownChild<QLineEdit>(view(), QStringLiteral("numberBox"));
                        auto *code = shownChild<QLabel>(view(), QStringLiteral("dialCode"));
                        m_note = QStringLiteral("dial code: ") + (code ? code->text() : QString());
                        return box && box->text().remove(QLatin1Char(' ')) == QString::fromLatin1(Accounts[account].national) &&
                               code && code->text() == QLatin1String("+86");
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{l + QStringLiteral("-code-sent"),
                    [this, view] { clickLater(wheeledIntoView(shownChild(view(), QStringLiteral("sendSms")))); },
                    [this, view, state, number] {
                        auto *status = shownChild<QLabel>(view(), QStringLiteral("registerStatus"));
                        m_note = status ? status->text() : QString();
                        state->code = smsLine(QStringLiteral("# Rovozi code for %1: ").arg(number));
                        return shownChild(view(), QStringLiteral("codeBox")) && !state->code.isEmpty();
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{l + QStringLiteral("-code-typed"),
                    [this, view, state] { type(wheeledIntoView(shownChild<QLineEdit>(view(), QStringLiteral("codeBox"))), state->code); },
                    [view, state] {
                        auto *box = shownChild<QLineEdit>(view(), QStringLiteral("codeBox"));
                        return box && box->text() == state->code;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{l + QStringLiteral("-registered"),
                    [this, view] { clickLater(wheeledIntoView(shownChild(view(), QStringLiteral("completeRegistration")))); },
                    [this, view, state, account, number] {
                        auto *status = shownChild<QLabel>(view(), QStringLiteral("registerStatus"));
                        m_note = status ? status->text() : QString();
                        auto *v = qobject_cast<RovoziAppView *>(view());
                        state->aci[account] = smsLine(QStringLiteral("# Rovozi account of %1: ").arg(number));
                        return v && shown(v->ChatScreen()) && !state->aci[account].isEmpty();
                    },
                    [this] { return mainWindow(); }, 90s};
}

void Driver::rovoziRegisterOne()
{
    if (!m_rovozi)
        m_rovozi = std::make_shared<RovoziRoadState>();
    whatsAppEntryStep(QStringLiteral("Rovozi"));
    addAccountSteps(QStringLiteral("Rovozi"), QString::fromLatin1(Accounts[0].remark), QStringLiteral("-a"));
    rovoziOpenAccount(0);
    rovoziRegister(0);
}

void Driver::rovoziRegisterBoth()
{
    if (!m_rovozi)
        m_rovozi = std::make_shared<RovoziRoadState>();
    whatsAppEntryStep(QStringLiteral("Rovozi"));
    addAccountSteps(QStringLiteral("Rovozi"), QString::fromLatin1(Accounts[0].remark), QStringLiteral("-a"));
    addAccountSteps(QStringLiteral("Rovozi"), QString::fromLatin1(Accounts[1].remark), QStringLiteral("-b"));
    rovoziOpenAccount(0);
    rovoziRegister(0);
    rovoziOpenAccount(1);
    rovoziRegister(1);
}

// A starts the chat by B's account id, as B read it out.
void Driver::rovoziStartChatWithB()
{
    auto state = m_rovozi;
    const auto A = [state] { return state->views[0].data(); };
    rovoziOpenAccount(0, QStringLiteral("-to-write"));
    m_steps << Step{QStringLiteral("a-new-chat"),
                    [this, A] { clickLater(glyphButton(shownChild(A(), QStringLiteral("ChatListHeader")), QStringLiteral("✎"))); },
                    [A] { return shownChild(A(), QStringLiteral("NewChatPanel")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-find-by-id"),
                    [this, A] { clickLater(shownChild(A(), QStringLiteral("按用户名查找"))); },
                    [A] { return shownChild(A(), QStringLiteral("FindUsernameBox")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-id-typed"),
                    [this, A, state] { type(shownChild(A(), QStringLiteral("FindUsernameBox")), state->aci[1]); },
                    [A, state] {
                        auto *line = shownChild<QLineEdit>(A(), QStringLiteral("FindUsernameBox"));
                        return line && line->text() == state->aci[1];
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-chat-opened"),
                    [this, A] {
                        clickLater(buttonWithText(shownChild(A(), QStringLiteral("NewChatFindUsername")), QStringLiteral("Next")));
                    },
                    [this, A, state] {
                        auto *title = shownChild<QLabel>(A(), QStringLiteral("ChatTitle"));
                        m_note = QStringLiteral("title: ") + (title ? title->text() : QString());
                        // Nothing is known of B but its id: the id is the chat's title.
                        return title && title->text() == state->aci[1] && shown(A()->ComposeTextBox());
                    },
                    [this] { return mainWindow(); }, 60s};
}

void Driver::rovoziKnownAccounts(const QString &aciA, const QString &aciB)
{
    m_rovozi = std::make_shared<RovoziRoadState>();
    m_rovozi->aci[0] = aciA;
    m_rovozi->aci[1] = aciB;
}

// Two accounts added and registered, A's chat with B open: where the other roads begin to write.
void Driver::rovoziTwoAccountsAndAChat()
{
    rovoziRegisterBoth();
    rovoziStartChatWithB();
}

void Driver::rovoziFirstStart()
{
    auto state = m_rovozi;
    const auto viewOf = [state](int account) { return state->views[account].data(); };
    const auto A = [viewOf] { return viewOf(0); };
    const auto B = [viewOf] { return viewOf(1); };

    rovoziTwoAccountsAndAChat();

    // A writes; the text goes out (as the account's sending translation makes it) with its line.
    const QString first = QStringLiteral("Hello B, this is A.");
    m_steps << Step{QStringLiteral("a-text-typed"), [this, A, first] { type(A()->ComposeTextBox(), first); },
                    [A, first] {
                        auto *box = qobject_cast<QPlainTextEdit *>(A()->ComposeTextBox());
                        return box && box->toPlainText() == first;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-text-sent"), [A] { pressLater(A()->ComposeTextBox(), Qt::Key_Return); },
                    [this, A, state] {
                        const auto m = newestText(A(), true);
                        m_note = m ? QStringLiteral("sent: %1 / line: %2").arg(m->row->Body(), lineUnder(m->element))
                                   : QStringLiteral("nothing sent shows");
                        if (!m || lineUnder(m->element).isEmpty())
                            return false;
                        state->sentByA = m->row->Body();
                        return true;
                    },
                    [this] { return mainWindow(); }, 90s};

    // B finds the new chat on top of its list, unread, and opens it: A's text with its line.
    rovoziOpenAccount(1, QStringLiteral("-to-read"));
    m_steps << Step{QStringLiteral("b-chat-listed"), {},
                    [this, B, state] {
                        const auto rows = chatRows(B());
                        m_note = rows.isEmpty() ? QStringLiteral("no chats")
                                                : QStringLiteral("top: %1 unread %2").arg(rows[0]->Id()).arg(rows[0]->UnreadCount());
                        return !rows.isEmpty() && rows[0]->Id() == state->aci[0] && rows[0]->UnreadCount() == 1;
                    },
                    [this] { return mainWindow(); }, 90s};
    m_steps << Step{QStringLiteral("b-chat-opened"),
                    [this, B] {
                        auto *list = B()->findChild<QListView *>(QStringLiteral("ConversationList"));
                        clickLater(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
                    },
                    [this, B, state] {
                        const auto m = messageWith(B(), state->sentByA);
                        m_note = m ? QStringLiteral("line: ") + lineUnder(m->element) : QStringLiteral("A's text does not show");
                        return m && !lineUnder(m->element).isEmpty() && lineUnder(m->element) != state->sentByA;
                    },
                    [this] { return mainWindow(); }, 90s};
    m_steps << Step{QStringLiteral("b-request-accepted"),
                    [this, B] {
                        clickLater(shownChild<QAbstractButton>(shownChild(B(), QStringLiteral("MessageRequestBanner")),
                                                               QStringLiteral("接受")));
                    },
                    [B] { return !shownChild(B(), QStringLiteral("MessageRequestBanner")) && shown(B()->ComposeTextBox()); },
                    [this] { return mainWindow(); }, 60s};
    const QString answer = QStringLiteral("Hi A, B here. Nice to meet you.");
    m_steps << Step{QStringLiteral("b-text-typed"), [this, B, answer] { type(B()->ComposeTextBox(), answer); },
                    [B, answer] {
                        auto *box = qobject_cast<QPlainTextEdit *>(B()->ComposeTextBox());
                        return box && box->toPlainText() == answer;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("b-text-sent"), [B] { pressLater(B()->ComposeTextBox(), Qt::Key_Return); },
                    [this, B, state] {
                        const auto m = newestText(B(), true);
                        m_note = m ? QStringLiteral("sent: %1 / line: %2").arg(m->row->Body(), lineUnder(m->element))
                                   : QStringLiteral("nothing sent shows");
                        if (!m || lineUnder(m->element).isEmpty())
                            return false;
                        state->sentByB = m->row->Body();
                        return true;
                    },
                    [this] { return mainWindow(); }, 90s};
    rovoziLinkSteps();

    // A reads B's answer with its line and reacts to it from the hover bar.
    rovoziOpenAccount(0, QStringLiteral("-to-react"));
    m_steps << Step{QStringLiteral("a-answer-read"), {},
                    [this, A, state] {
                        const auto m = messageWith(A(), state->sentByB);
                        m_note = m ? QStringLiteral("line: ") + lineUnder(m->element) : QStringLiteral("B's answer does not show");
                        return m && !lineUnder(m->element).isEmpty() && lineUnder(m->element) != state->sentByB;
                    },
                    [this] { return mainWindow(); }, 90s};
    const auto hoverGlyph = [this](RovoziAppView *view, const QString &body, const QString &glyph) {
        rovoziHoverGlyph(view, body, glyph);
    };
    m_steps << Step{QStringLiteral("a-reacted"), [A, state, hoverGlyph] { hoverGlyph(A(), state->sentByB, QStringLiteral("♡")); },
                    [A, state] {
                        const auto m = messageWith(A(), state->sentByB);
                        return m && m->row->HasReactions();
                    },
                    [this] { return mainWindow(); }, 30s, true};

    // A edits its text from the message menu.
    const auto menuRow = [this](RovoziAppView *view, const QString &row) -> QWidget * {
        return shownChild(shownChild(view, QStringLiteral("messageMenuCard")), row);
    };
    m_steps << Step{QStringLiteral("a-menu-opened"), [A, state, hoverGlyph] { hoverGlyph(A(), state->sentByA, QStringLiteral("…")); },
                    [A, menuRow] { return menuRow(A(), QStringLiteral("编辑")) != nullptr; },
                    [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("a-edit-chosen"), [this, A, menuRow] { clickLater(menuRow(A(), QStringLiteral("编辑"))); },
                    [A, state] {
                        auto *box = qobject_cast<QPlainTextEdit *>(A()->ComposeTextBox());
                        return box && box->toPlainText() == state->sentByA;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-edited"),
                    [A] {
                        QWidget *box = A()->ComposeTextBox();
                        box->setFocus(Qt::MouseFocusReason);
                        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
                        QTest::keyClicks(box, QStringLiteral(" Edited."));
                        pressLater(box, Qt::Key_Return);
                    },
                    [this, A, state] {
                        for (const ShownMessage &m : shownMessages(A()))
                            if (m.row->IsOutgoing() && m.row->IsEdited()) {
                                state->edited = m.row->Body();
                                return !messageWith(A(), state->sentByA);
                            }
                        m_note = QStringLiteral("no edited message shows");
                        return false;
                    },
                    [this] { return mainWindow(); }, 90s};

    // A sends a text and deletes it from its menu: both chat lists show the message before it.
    m_steps << Step{QStringLiteral("a-doomed-sent"),
                    [this, A] {
                        type(A()->ComposeTextBox(), QStringLiteral("This one goes."));
                        pressLater(A()->ComposeTextBox(), Qt::Key_Return);
                    },
                    [A, state] {
                        const auto m = newestText(A(), true);
                        if (!m || m->row->Body() == state->edited || m->row->IsEdited())
                            return false;
                        state->doomed = m->row->Body();
                        return chatPreview(A(), state->aci[1]).contains(state->doomed);
                    },
                    [this] { return mainWindow(); }, 90s};
    m_steps << Step{QStringLiteral("a-delete-menu"), [A, state, hoverGlyph] { hoverGlyph(A(), state->doomed, QStringLiteral("…")); },
                    [A, menuRow] { return menuRow(A(), QStringLiteral("删除")) != nullptr; },
                    [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("a-deleted"), [this, A, menuRow] { clickLater(menuRow(A(), QStringLiteral("删除"))); },
                    [this, A, state] {
                        const QString preview = chatPreview(A(), state->aci[1]);
                        const QString last = newestBody(A());
                        m_note = QStringLiteral("A's chat list shows \"%1\", its thread ends with \"%2\"").arg(preview, last);
                        return !messageWith(A(), state->doomed) && !last.isEmpty() && preview == last;
                    },
                    [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(1, QStringLiteral("-after-delete"));
    m_steps << Step{QStringLiteral("b-reaction-shown"), {},
                    [B, state] {
                        const auto answer = messageWith(B(), state->sentByB);
                        return answer && answer->row->HasReactions();
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-deleted"), {},
                    [this, B, state] {
                        const QString preview = chatPreview(B(), state->aci[0]);
                        const QString last = newestBody(B());
                        m_note = QStringLiteral("B's chat list shows \"%1\", its thread ends with \"%2\"").arg(preview, last);
                        const auto edited = messageWith(B(), state->edited);
                        return !messageWith(B(), state->doomed) && !last.isEmpty() && preview == last && edited &&
                               edited->row->IsEdited();
                    },
                    [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(0, QStringLiteral("-to-send-a-picture"));

    // A sends a picture through the file dialog of "照片和视频".
    auto picked = std::make_shared<QString>();
    m_steps << Step{QStringLiteral("a-attach-menu"),
                    [this, A] { clickLater(shownChild(A(), QStringLiteral("AttachButton"))); },
                    [A] { return shownChild(A(), QStringLiteral("AttachPhotos")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-file-dialog"),
                    [this, A] { clickLater(shownChild(A(), QStringLiteral("AttachPhotos"))); },
                    [this] {
                        // The toolkit's own dialog, in the interface's language.
                        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                        QStringList texts;
                        for (auto *box : dialog ? dialog->findChildren<QDialogButtonBox *>() : QList<QDialogButtonBox *>())
                            for (QAbstractButton *button : box->buttons())
                                texts << button->text();
                        texts += shownTexts(dialog);
                        m_note = QStringLiteral("the dialog shows: ") + texts.join(QLatin1Char('|'));
                        return dialog && texts.contains(QStringLiteral("打开(&O)")) && texts.contains(QStringLiteral("取消")) &&
                               texts.contains(QStringLiteral("文件名称(&N)：")) && !texts.contains(QStringLiteral("&Open")) &&
                               fileDialogShowsItsFolder(dialog);
                    },
                    [] { return QApplication::activeModalWidget(); }, 30s};
    m_steps << Step{QStringLiteral("a-picture-chosen"),
                    [this, picked] { *picked = pickInFileDialog(env("CORVANTI_ROAD_IMAGE")); },
                    [this, A, picked] {
                        for (const ShownMessage &m : shownMessages(A()))
                            if (m.row->IsOutgoing() && m.row->HasAttachment() && !QApplication::activeModalWidget()) {
                                QFile::remove(*picked);
                                return true;
                            }
                        auto *status = shownChild<QLabel>(A(), QStringLiteral("StatusText"));
                        m_note = status ? status->text() : QString();
                        return false;
                    },
                    [this] { return mainWindow(); }, 90s};

    // A calls B by voice from the chat header; B's card rings, B accepts; A hangs up.
    const auto inCall = [](QWidget *card) {
        const QStringList texts = shownTexts(card);
        return std::any_of(texts.cbegin(), texts.cend(),
                           [](const QString &t) { return t == QStringLiteral("通话中") || t.startsWith(QStringLiteral("通话中 · ")); });
    };
    m_steps << Step{QStringLiteral("a-calling"),
                    [this, A] { clickLater(glyphButton(shownChild(A(), QStringLiteral("ChatHeaderActions")), QStringLiteral("📞"))); },
                    [A] { return shownChild(shownChild(A(), QStringLiteral("callOverlay")), QStringLiteral("hangup")) != nullptr; },
                    [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(1, QStringLiteral("-ringing"));
    m_steps << Step{QStringLiteral("b-ringing"), {},
                    [B] { return shownChild(shownChild(B(), QStringLiteral("callOverlay")), QStringLiteral("accept")) != nullptr; },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-accepted"),
                    [this, B] { clickLater(shownChild(shownChild(B(), QStringLiteral("callOverlay")), QStringLiteral("accept"))); },
                    [this, B, inCall] {
                        QWidget *card = shownChild(B(), QStringLiteral("callOverlay"));
                        m_note = QStringLiteral("the card shows: ") + shownTexts(card).join(QLatin1Char('|'));
                        // Connected: the card says so (and which sound device is missing, on a machine without).
                        return shownChild(card, QStringLiteral("hangup")) && !shownChild(card, QStringLiteral("accept")) &&
                               inCall(card);
                    },
                    [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(0, QStringLiteral("-in-call"));
    m_steps << Step{QStringLiteral("a-in-call"), {},
                    [this, A, inCall] {
                        QWidget *card = shownChild(A(), QStringLiteral("callOverlay"));
                        m_note = QStringLiteral("the card shows: ") + shownTexts(card).join(QLatin1Char('|'));
                        return shownChild(card, QStringLiteral("hangup")) && inCall(card);
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("a-hung-up"),
                    [this, A] { clickLater(shownChild(shownChild(A(), QStringLiteral("callOverlay")), QStringLiteral("hangup"))); },
                    [A] { return !shownChild(A(), QStringLiteral("callOverlay")); },
                    [this] { return mainWindow(); }, 60s};
    const auto callsListed = [this](RovoziAppView *view) {
        auto *list = shownChild<Quelvan::Controls::Calls::CallHistoryList>(view, QStringLiteral("callHistoryList"));
        m_note = list ? QStringLiteral("%1 calls listed").arg(list->Items().size()) : QStringLiteral("no call list");
        return list && list->Items().size() == 1;
    };
    m_steps << Step{QStringLiteral("a-calls-tab"), [this, A] { clickLater(navButton(A(), QStringLiteral("📞"))); },
                    [A, callsListed] { return callsListed(A()); }, [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(1, QStringLiteral("-after-call"));
    m_steps << Step{QStringLiteral("b-call-ended"), {}, [B] { return !shownChild(B(), QStringLiteral("callOverlay")); },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-calls-tab"), [this, B] { clickLater(navButton(B(), QStringLiteral("📞"))); },
                    [B, callsListed] { return callsListed(B()); }, [this] { return mainWindow(); }, 60s};

    // A posts a text story; B opens it.
    rovoziOpenAccount(0, QStringLiteral("-to-post"));
    m_steps << Step{QStringLiteral("a-stories-tab"), [this, A] { clickLater(navButton(A(), QStringLiteral("◫"))); },
                    [A] { return shownChild(A(), QStringLiteral("storiesCompose")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-composer"), [this, A] { clickLater(shownChild(A(), QStringLiteral("storiesCompose"))); },
                    [A] { return shownChild(A(), QStringLiteral("storyComposerText")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-typed"),
                    [this, A, state] { type(shownChild(A(), QStringLiteral("storyComposerText")), state->story); },
                    [A, state] {
                        auto *edit = shownChild<QPlainTextEdit>(A(), QStringLiteral("storyComposerText"));
                        return edit && edit->toPlainText() == state->story;
                    },
                    [this] { return mainWindow(); }, 30s};
    // The first story to My Story asks who may see it; saved as it stands (every contact), the
    // composer comes back with the text.
    m_steps << Step{QStringLiteral("a-story-audience-asked"), [this, A] { clickLater(shownChild(A(), QStringLiteral("storyPublish"))); },
                    [A] { return shownChild(A(), QStringLiteral("storyListSave")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-audience-saved"), [this, A] { clickLater(shownChild(A(), QStringLiteral("storyListSave"))); },
                    [A, state] {
                        auto *edit = shownChild<QPlainTextEdit>(A(), QStringLiteral("storyComposerText"));
                        return !shownChild(A(), QStringLiteral("storyListSave")) && edit && edit->toPlainText() == state->story;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-posted"), [this, A] { clickLater(shownChild(A(), QStringLiteral("storyPublish"))); },
                    [this, A] {
                        // The story's row under "我的动态" in the list.
                        auto *list = shownChild<QListWidget>(A(), QStringLiteral("storyList"));
                        return !shownChild(A(), QStringLiteral("storyComposerText")) && !shownChild(A(), QStringLiteral("storyListSave")) &&
                               list && list->count() == 1;
                    },
                    [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(1, QStringLiteral("-to-see"));
    m_steps << Step{QStringLiteral("b-stories-tab"), [this, B] { clickLater(navButton(B(), QStringLiteral("◫"))); },
                    [this, B] {
                        auto *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
                        m_note = list ? QStringLiteral("%1 stories").arg(list->count()) : QStringLiteral("no story list");
                        return list && list->count() >= 1;
                    },
                    [this] { return mainWindow(); }, 90s};
    m_steps << Step{QStringLiteral("b-story-opened"),
                    [this, B] {
                        auto *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
                        clickLater(list->viewport(), list->visualItemRect(list->item(0)).center());
                    },
                    [this, B, state] {
                        auto *text = shownChild(B(), QStringLiteral("storyText"));
                        m_note = QStringLiteral("story shows: ") + shownTexts(shownChild(B(), QStringLiteral("storyCanvas"))).join(QLatin1Char('|'));
                        return text && (text->property("Text").toString() == state->story ||
                                        shownTexts(shownChild(B(), QStringLiteral("storyCanvas"))).contains(state->story));
                    },
                    [this] { return mainWindow(); }, 60s};
    rovoziUiSteps();

    // Back in the chats, everything read; what the next start must find is written down.
    m_steps << Step{QStringLiteral("b-chats"), [this, B] { clickLater(navButton(B(), QStringLiteral("💬"))); },
                    [B] { return !chatRows(B()).isEmpty(); }, [this] { return mainWindow(); }, 60s};
    rovoziOpenChat(1, QStringLiteral("b-all-read"), [this, B, state] {
        state->preview[1] = chatPreview(B(), state->aci[0]);
        return messageWith(B(), state->edited).has_value() && unreadShown(B()).isEmpty();
    });
    rovoziOpenAccount(0, QStringLiteral("-last"));
    m_steps << Step{QStringLiteral("a-chats"), [this, A] { clickLater(navButton(A(), QStringLiteral("💬"))); },
                    [A] { return !chatRows(A()).isEmpty(); }, [this] { return mainWindow(); }, 60s};
    rovoziOpenChat(0, QStringLiteral("a-all-read"), [this, A, state] {
        if (!messageWith(A(), state->sentByB) || !unreadShown(A()).isEmpty())
            return false;
        state->preview[0] = chatPreview(A(), state->aci[1]);
        QFile file(env("CORVANTI_ROAD_STATE"));
        const QStringList lines = {state->aci[0], state->aci[1],     state->sentByB,   state->edited,
                                   state->story,  state->preview[0], state->preview[1]};
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(lines.join(QLatin1Char('\n')).toUtf8()) > 0;
    });
}

void Driver::rovoziSecondStart()
{
    auto state = m_rovozi;
    {
        QFile file(env("CORVANTI_ROAD_STATE"));
        const QStringList lines = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))
                                                                 : QStringList();
        state->aci[0] = lines.value(0);
        state->aci[1] = lines.value(1);
        state->sentByB = lines.value(2);
        state->edited = lines.value(3);
        state->story = lines.value(4);
        state->preview[0] = lines.value(5);
        state->preview[1] = lines.value(6);
    }
    const auto A = [state] { return state->views[0].data(); };
    const auto B = [state] { return state->views[1].data(); };

    whatsAppEntryStep(QStringLiteral("Rovozi"));
    // B's page is not opened yet, but its client runs: its card shows it online.
    m_steps << Step{QStringLiteral("b-online-before-opened"), {},
                    [this] {
                        auto *entry = rovoziEntry(workspace(), 1);
                        auto *page = entry ? qobject_cast<Corvanti::View::PageEntry *>(entry->Item()) : nullptr;
                        m_note = entry ? QStringLiteral("the card shows: ") + shownTexts(entry).join(QLatin1Char('|'))
                                       : QStringLiteral("no entry of B");
                        return page && page->Page() && page->Page()->isHidden() &&
                               shownTexts(entry).contains(QStringLiteral("在线")) &&
                               !shownTexts(entry).contains(QStringLiteral("离线"));
                    },
                    [this] { return mainWindow(); }, 60s};
    // Each account: its chat screen without registering again, its chat with the other, read, with
    // its last message; opened, its history; its calls tab, one call.
    for (int account = 0; account < 2; ++account) {
        const QString l = letter(account);
        const auto view = [state, account] { return state->views[account].data(); };
        rovoziOpenAccount(account);
        m_steps << Step{l + QStringLiteral("-chat-listed"), {},
                        [this, view, state, account] {
                            const auto rows = chatRows(view());
                            m_note.clear();
                            for (ConversationItemViewModel *row : rows)
                                m_note += QStringLiteral("[%1: %2, %3 unread]").arg(row->Id(), row->Preview()).arg(row->UnreadCount());
                            if (!shown(view()->ChatScreen()) || shownChild(view(), QStringLiteral("OfflineBanner")))
                                return false;
                            for (ConversationItemViewModel *row : rows)
                                if (row->Id() == state->aci[1 - account])
                                    return row->UnreadCount() == 0 && row->Preview() == state->preview[account];
                            return false;
                        },
                        [this] { return mainWindow(); }, 90s};
        m_steps << Step{l + QStringLiteral("-nothing-unread"), {},
                        [this, view] {
                            m_note = unreadShown(view());
                            return m_note.isEmpty();
                        },
                        [this] { return mainWindow(); }, 30s};
        rovoziOpenChat(account, l + QStringLiteral("-history"), [this, view, state] {
            const auto answer = messageWith(view(), state->sentByB);
            const auto edited = messageWith(view(), state->edited);
            bool picture = false;
            for (const ShownMessage &m : shownMessages(view()))
                picture = picture || m.row->HasAttachment();
            m_note = QStringLiteral("answer %1, edited %2, picture %3").arg(bool(answer)).arg(bool(edited)).arg(picture);
            return answer && edited && edited->row->IsEdited() && picture && !lineUnder(answer->element).isEmpty();
        });
        m_steps << Step{l + QStringLiteral("-calls-tab"), [this, view] { clickLater(navButton(view(), QStringLiteral("📞"))); },
                        [this, view] {
                            auto *list = shownChild<Quelvan::Controls::Calls::CallHistoryList>(view(), QStringLiteral("callHistoryList"));
                            m_note = list ? QStringLiteral("%1 calls listed").arg(list->Items().size()) : QStringLiteral("no call list");
                            return list && list->Items().size() == 1;
                        },
                        [this] { return mainWindow(); }, 60s};
        m_steps << Step{l + QStringLiteral("-stories-tab"), [this, view] { clickLater(navButton(view(), QStringLiteral("◫"))); },
                        [this, view] {
                            auto *list = shownChild<QListWidget>(view(), QStringLiteral("storyList"));
                            m_note = list ? QStringLiteral("%1 stories").arg(list->count()) : QStringLiteral("no story list");
                            return list && list->count() >= 1;
                        },
                        [this] { return mainWindow(); }, 60s};
        m_steps << Step{l + QStringLiteral("-back-to-chats"), [this, view] { clickLater(navButton(view(), QStringLiteral("💬"))); },
                        [view] { return !chatRows(view()).isEmpty(); }, [this] { return mainWindow(); }, 30s};
    }
    // Both connected again: B writes, A receives it.
    rovoziOpenChat(1, QStringLiteral("b-chat-opened"), [B] { return shown(B()->ComposeTextBox()); });
    const QString after = QStringLiteral("Still there after the restart?");
    m_steps << Step{QStringLiteral("b-writes-after-restart"),
                    [this, B, after] {
                        type(B()->ComposeTextBox(), after);
                        pressLater(B()->ComposeTextBox(), Qt::Key_Return);
                    },
                    [this, B, state] {
                        const auto m = newestText(B(), true);
                        auto *status = shownChild<QLabel>(B(), QStringLiteral("StatusText"));
                        auto *box = qobject_cast<QPlainTextEdit *>(B()->ComposeTextBox());
                        m_note = QStringLiteral("status \"%1\", composer \"%2\", newest sent \"%3\"")
                                     .arg(status ? status->text() : QString(), box ? box->toPlainText() : QString(),
                                          m ? m->row->Body() : QString());
                        if (!m || m->row->Body() == state->edited || m->row->Body() == state->sentByB)
                            return false;
                        state->sentByA = m->row->Body();
                        return true;
                    },
                    [this] { return mainWindow(); }, 90s};
    rovoziOpenAccount(0, QStringLiteral("-to-receive"));
    rovoziOpenChat(0, QStringLiteral("a-received-after-restart"), [this, A, state] {
        const auto m = messageWith(A(), state->sentByA);
        m_note = m ? QStringLiteral("line: ") + lineUnder(m->element) : QStringLiteral("B's text does not show");
        return m && !lineUnder(m->element).isEmpty();
    });
    rovoziVanishAndMissSteps();
    rovoziSignOutAndClose();
}

// The user points at the message of that text (the pointer comes from outside the history) and
// clicks the glyph of its hover bar.
void Driver::rovoziHoverGlyph(RovoziAppView *view, const QString &body, const QString &glyph)
{
    const auto m = messageWith(view, body);
    QWidget *main = mainWindow();
    if (!m || !main) {
        m_note = QStringLiteral("no message \"%1\" to point at").arg(body);
        return;
    }
    // The pointer comes in from outside the history and rests on the message.
    QTest::mouseMove(main->windowHandle(), QPoint(2, 2));
    QTest::mouseMove(main->windowHandle(), m->element->mapTo(main, m->element->rect().center()));
    QWidget *bar = nullptr;
    if (auto *item = qobject_cast<MessageListItem *>(m->element))
        bar = item->HoverOpacity() > 0.99 ? item : nullptr;
    for (auto *b : view->HistoryDocument()->findChildren<MessageHoverActions *>())
        if (b->DataContext() == m->row && b->IsShown())
            bar = b;
    for (auto *g : bar ? bar->findChildren<HoverGlyph *>() : QList<HoverGlyph *>())
        if (g->Glyph() == glyph && shown(g)) {
            m_note.clear();
            clickLater(g);
            return;
        }
    m_note = QStringLiteral("no hover bar with %1 on \"%2\"").arg(glyph, body);
}

RovoziAppView *Driver::rovoziView(int account) const
{
    return m_rovozi ? m_rovozi->views[account].data() : nullptr;
}

// Signs out from the user centre and closes the sign-in window: the program ends.
void Driver::rovoziSignOutAndClose()
{
    userCentreStep();
    m_steps << Step{QStringLiteral("signed-out"),
                    [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("退出登录"))); },
                    [this] { return shown(child(login(), QStringLiteral("signInButton"))) && !mainWindow(); },
                    [this] { return login(); }, 60s};
    m_afterDone = [this] { clickLater(child(login(), QStringLiteral("close"))); };
}

QString Driver::rovoziAci(int account) const
{
    return m_rovozi->aci[account];
}

QWidget *Driver::rovoziShown(QWidget *in, const QString &name)
{
    return shownChild(in, name);
}

QAbstractButton *Driver::rovoziGlyphButton(QWidget *in, const QString &glyph)
{
    return glyphButton(in, glyph);
}

QWidget *Driver::rovoziNavButton(QWidget *view, const QString &glyph)
{
    return navButton(view, glyph);
}

bool Driver::rovoziShowsMessage(QWidget *view, const QString &text)
{
    for (const ShownMessage &m : shownMessages(qobject_cast<RovoziAppView *>(view)))
        if (m.row->Body().contains(text))
            return true;
    return false;
}

QString Driver::rovoziChatPreview(QWidget *view, const QString &id)
{
    return chatPreview(qobject_cast<RovoziAppView *>(view), id);
}

QStringList Driver::rovoziShownTexts(QWidget *in)
{
    return shownTexts(in);
}

} // namespace Corvanti::Road
