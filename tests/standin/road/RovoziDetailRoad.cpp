// The Rovozi detail road (CORVANTI_ROAD=rovozidetail): two Rovozi accounts registered, A's chat with
// B open, then the small things a user meets on the way, worked only through what the program shows:
// - A opens the emoji picker and types at once, with real keys: the picker's search takes them.
// - A writes to B; B writes twice while A reads its settings: the workstation's left column, A's
//   entry and A's chats icon all say 2.
// - In A's settings, the privacy page scrolled to its end, then the profile card: the profile page
//   opens at its top. 提醒 › 通知内容 is one choice of three: round marks, one checked.
// - A sets the chat's timer to 90 s in the chat menu's own field: the header reads "限时消息 · 1 分钟"
//   and the menu's timer choices tick none of them (no choice is 90 s).
// - A hides the navigation rail: the own number in the chat list's header is drawn whole (read from
//   the pixels), then A brings the rail back.
// - The service goes down and comes back (the test stops and starts the stand-ins): both accounts'
//   entries read as they did before.
#include "tests/standin/road/RoadDriver.h"
#include "tests/standin/road/RoadKeys.h"
#include "tests/standin/road/RovoziRoadSupport.h"

#include "client/ui/viewmodels/MainViewModel.h"
#include "shell/controls/ListBox.h"
#include "tests/support/DrawnText.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>

namespace Corvanti::Road {

// Declared here by hand because its definition sits in another source file. It must stay outside
// the unnamed namespace below, which would make it a different function with internal linkage that
// nothing defines.
Corvanti::Controls::ListBoxItem *rovoziEntry(QWidget *workspace, int account);

namespace {

using Quelvan::Controls::ViewModels::SettingsSection;

// The request goes into the same file the answer is read from, and Truncate wipes the last answer.
// Until the test writes its own word, answered() gives back the request itself, so the steps wait
// for "stopped" and "started", never for "stop" or "start". A file that cannot be opened is passed
// over in silence, and the step then runs out of time.
void askFor(const QString &what)
{
    QFile file(env("CORVANTI_ROAD_OUTAGE"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(what.toUtf8());
}

// Gives an empty string when the file cannot be opened, which equals neither awaited answer, so
// the check just stays false. Trimming lets the test end its word with a newline.
QString answered()
{
    QFile file(env("CORVANTI_ROAD_OUTAGE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// Joins the badge's shown texts into one string that can be compared with a plain "2". A badge
// that is present but hidden counts as no badge and gives an empty string.
QString badgeText(QWidget *entry)
{
    QWidget *badge = entry ? entry->findChild<QWidget *>(QStringLiteral("unreadBadge")) : nullptr;
    return shown(badge) ? shownTexts(badge).join(QLatin1Char(' ')) : QString();
}

// Finds the entry by its "Section" property instead of its label, so the wording of the menu does
// not matter. A null view gives an empty list to walk, and the result is then null, as it is when
// no shown item has that section.
QWidget *settingsEntry(RovoziAppView *view, SettingsSection section)
{
    for (QWidget *item : view ? view->findChildren<QWidget *>(QStringLiteral("SettingsNavItem")) : QList<QWidget *>())
        if (shown(item) && item->property("Section").toInt() == int(section))
            return item;
    return nullptr;
}

// Looked up afresh in each action and check that needs it, so no pointer to a scroll bar is held
// while the page changes. Null means the settings column is not on screen, and the callers test
// for it.
QScrollBar *settingsBar(RovoziAppView *view)
{
    auto *column = shownChild<QScrollArea>(view, QStringLiteral("SettingsContentColumn"));
    return column ? column->verticalScrollBar() : nullptr;
}

} // namespace

// Nothing is clicked here: this appends steps to m_steps, and their lambdas run later, after this
// function has returned. They therefore capture by value or through shared pointers; a local
// captured by reference would dangle. The order is part of the test, as steps start from the
// screen the earlier ones left: A's settings stay open from "a-settings" to "a-chats", and the
// timer set once is read again later.
void Driver::rovoziDetailSteps()
{
    signInSteps();
    rovoziTwoAccountsAndAChat();
    // Functions instead of pointers, because the view is looked up when a step runs; while the
    // list is being built the accounts need not exist yet.
    const auto A = [this] { return rovoziView(0); };
    const auto B = [this] { return rovoziView(1); };
    // Shared by the first and the last step of this part: "entries-before" fills it and
    // "entries-after" compares with it.
    auto before = std::make_shared<std::array<QStringList, 2>>();

    // What each entry says before anything happens: its account's user (the number) among it.
    m_steps << Step{QStringLiteral("entries-before"), {},
                    [this, before] {
                        // The snapshot is rewritten on every run of this check, so what remains is
                        // the reading of the run that passed. Both accounts are read even if the
                        // first fails, which keeps the note complete.
                        bool users = true;
                        for (int i = 0; i < 2; ++i) {
                            QWidget *entry = rovoziEntry(workspace(), i);
                            (*before)[i] = shownTexts(entry);
                            // The view is used without a null check: both accounts must have been
                            // opened by the steps queued before this one.
                            const QString number = rovoziView(i)->ViewModel()->OwnPhoneNumber();
                            bool shows = false;
                            // The number may stand in a label's text or in its tooltip, and it
                            // must match in full. The test for an empty number matters: without
                            // it, an account with no number yet would match any shown label that
                            // has no tooltip.
                            for (QLabel *label : entry ? entry->findChildren<QLabel *>() : QList<QLabel *>())
                                shows = shows || (shown(label) && !number.isEmpty() &&
                                                  (label->text() == number || label->toolTip() == number));
                            users = users && shows;
                        }
                        m_note = (*before)[0].join(u'|') + QStringLiteral(" / ") + (*before)[1].join(u'|');
                        return users;
                    },
                    [this] { return mainWindow(); }, 30s};

    // ---- the emoji picker takes the keys typed as it opens ----
    m_steps << Step{QStringLiteral("window-active"), [this] { mainWindow()->activateWindow(); },
                    [this] { return QApplication::activeWindow() == mainWindow(); }, [this] { return mainWindow(); }, 30s};
    // Null while the picker is closed, so the steps below also use it to tell whether the picker
    // is open.
    const auto search = [A] { return shownChild<QLineEdit>(A(), QStringLiteral("EmojiSearchBox")); };
    m_steps << Step{QStringLiteral("a-emoji-picker-opened"),
                    [this, A] { clickLater(shownChild(A(), QStringLiteral("EmojiButton"))); },
                    [search] { return search() != nullptr; }, [this] { return mainWindow(); }, 30s};
    // No click into the search box comes first. The keys go to whatever holds the keyboard, so
    // they reach the box only if opening the picker moved the focus there. If it did not, the note
    // shows where they landed, for instance in the composer.
    m_steps << Step{QStringLiteral("a-emoji-search-typed-at-once"),
                    [this] {
                        if (!realKeys(QStringLiteral("cat")))
                            refuse(QStringLiteral("no keys can be typed on this display"));
                    },
                    [this, A, search] {
                        auto *box = qobject_cast<QPlainTextEdit *>(A()->ComposeTextBox());
                        auto *title = shownChild<QLabel>(A(), QStringLiteral("EmojiCategoryTitle"));
                        m_note = QStringLiteral("search \"%1\", composer \"%2\", focus %3")
                                     .arg(search() ? search()->text() : QStringLiteral("(none)"),
                                          box ? box->toPlainText() : QString(), describe(QApplication::focusWidget()));
                        // The text alone would prove only that the keys arrived; the title "搜索结果"
                        // shows that the picker acted on them.
                        return search() && search()->text() == QLatin1String("cat") && title &&
                               title->text() == QStringLiteral("搜索结果");
                    },
                    [this] { return mainWindow(); }, 30s, false};
    // Closed by its button: the keyboard is the composer's again.
    m_steps << Step{QStringLiteral("a-emoji-picker-closed"),
                    [this, A] { clickLater(shownChild(A(), QStringLiteral("EmojiButton"))); },
                    [this, A, search] {
                        m_note = QStringLiteral("focus ") + describe(QApplication::focusWidget());
                        // focusWidget() is null when no widget of the program has the keyboard,
                        // which is why the window was made active before the picker was opened.
                        return search() == nullptr && QApplication::focusWidget() == A()->ComposeTextBox();
                    },
                    [this] { return mainWindow(); }, 30s};

    // ---- A writes first: B's list gets the chat ----
    m_steps << Step{QStringLiteral("a-text-sent"),
                    [this, A] {
                        type(A()->ComposeTextBox(), QStringLiteral("Hello B, this is A."));
                        pressLater(A()->ComposeTextBox(), Qt::Key_Return);
                    },
                    [A] {
                        // The body is searched for a part of the text, not compared whole, because
                        // the translation on sending may add to it.
                        const auto m = newestText(A(), true);
                        return m && m->row->Body().contains(QStringLiteral("this is A"));
                    },
                    [this] { return mainWindow(); }, 90s};

    // ---- B writes twice while A reads its settings ----
    m_steps << Step{QStringLiteral("a-settings"), [this, A] { clickLater(navButton(A(), QStringLiteral("⚙"))); },
                    [A] { return shownChild(A(), QStringLiteral("SettingsPanel")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    // A's view is left on its settings, so the chat with B is not on screen when the notes arrive.
    // With that chat open they could be read at once, and there would be no count of 2 to look
    // for.
    rovoziOpenAccount(1, QStringLiteral("-to-write-twice"));
    // B's chat may open with the composer ready or with a request to accept first; either one
    // counts as open, and the next step settles the difference.
    rovoziOpenChat(1, QStringLiteral("b-chat-with-a"), [B] {
        return shown(B()->ComposeTextBox()) || shownChild(B(), QStringLiteral("MessageRequestBanner"));
    });
    // Without a banner the action does nothing and the check can pass straight away, so the step
    // fits both ways the chat may open.
    m_steps << Step{QStringLiteral("b-request-accepted"),
                    [this, B] {
                        if (QWidget *banner = shownChild(B(), QStringLiteral("MessageRequestBanner")))
                            clickLater(shownChild<QAbstractButton>(banner, QStringLiteral("接受")));
                    },
                    [B] { return !shownChild(B(), QStringLiteral("MessageRequestBanner")) && shown(B()->ComposeTextBox()); },
                    [this] { return mainWindow(); }, 60s};
    // The second note is not written until the first is the newest text in B's thread. The number
    // in the check is needed: while "Unread note 1" is still the newest, a check for "Unread note"
    // alone would pass the second step before its message was there.
    for (int i = 1; i <= 2; ++i) {
        const QString text = QStringLiteral("Unread note %1 from B.").arg(i);
        m_steps << Step{QStringLiteral("b-unread-note-%1").arg(i),
                        [this, B, text] {
                            type(B()->ComposeTextBox(), text);
                            pressLater(B()->ComposeTextBox(), Qt::Key_Return);
                        },
                        [B, i] {
                            const auto m = newestText(B(), true);
                            return m && m->row->Body().contains(QStringLiteral("Unread note %1").arg(i));
                        },
                        [this] { return mainWindow(); }, 60s};
    }
    // This brings A's client back without opening the chat, so the two notes are still unread when
    // the counts are compared.
    rovoziOpenAccount(0, QStringLiteral("-with-two-unread"));
    m_steps << Step{QStringLiteral("a-three-counts-say-two"), {},
                    [this, A] {
                        QString rail;
                        for (QWidget *b : A()->findChildren<QWidget *>(QStringLiteral("NavBadge")))
                            if (shown(b))
                                rail = shownTexts(b).join(QLatin1Char(' '));
                        const QString entry = badgeText(rovoziEntry(workspace(), 0));
                        // The badges of all shown entries are strung together, not added up. With
                        // 2 on A's entry and none elsewhere this reads "2"; a further 1 on another
                        // entry would make it "21" or "12" and fail, so the check also proves that
                        // no other entry carries a count.
                        QString column;
                        QWidget *entries = child(mainWindow(), QStringLiteral("entryList"));
                        for (auto *item : entries ? entries->findChildren<Corvanti::Controls::ListBoxItem *>()
                                                  : QList<Corvanti::Controls::ListBoxItem *>())
                            if (shown(item) && !badgeText(item).isEmpty())
                                column += badgeText(item);
                        m_note = QStringLiteral("left column \"%1\", A's entry \"%2\", A's chats icon \"%3\"")
                                     .arg(column, entry, rail);
                        return rail == QLatin1String("2") && entry == QLatin1String("2") && column == QLatin1String("2");
                    },
                    [this] { return mainWindow(); }, 60s};

    // ---- settings: a new page at its top; one choice of three ----
    m_steps << Step{QStringLiteral("a-privacy-page"), [this, A] { clickLater(settingsEntry(A(), SettingsSection::Privacy)); },
                    [A] {
                        // A maximum above 0 means the page is longer than its window. The next
                        // step needs that, or there would be nothing to scroll and no offset to
                        // lose.
                        QScrollBar *bar = settingsBar(A());
                        return A()->ViewModel()->CurrentSettingsSection() == SettingsSection::Privacy && bar &&
                               bar->maximum() > 0;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-privacy-page-at-its-end"),
                    [A] {
                        QScrollBar *bar = settingsBar(A());
                        // Qt places a scroll area's bar inside a small container widget, so the
                        // area itself is the bar's grandparent, not its parent.
                        QWidget *port = bar ? qobject_cast<QScrollArea *>(bar->parentWidget()->parentWidget())->viewport() : nullptr;
                        // One turn is a wheel notch downwards (-120 in Qt's units), sent to the
                        // viewport as a mouse would send it. Forty notches have to reach the end;
                        // on a page too long for them the bar stops short and the check below
                        // fails.
                        for (int turn = 0; port && turn < 40; ++turn) {
                            const QPointF centre = port->rect().center();
                            QWheelEvent wheel(centre, port->mapToGlobal(centre), {}, QPoint(0, -120), Qt::NoButton, {},
                                              Qt::NoScrollPhase, false);
                            // sendEvent delivers before it returns, so the event can live on the
                            // stack; a posted event would have to be on the heap.
                            QApplication::sendEvent(port, &wheel);
                        }
                    },
                    [A] {
                        QScrollBar *bar = settingsBar(A());
                        // The test against 0 rules out a bar with no range, whose value equals its
                        // maximum without any scrolling.
                        return bar && bar->value() == bar->maximum() && bar->value() > 0;
                    },
                    [this] { return mainWindow(); }, 30s};
    // The scroll to the end just before gives this check its meaning: an offset carried over to a
    // profile page with room to scroll would show as a value above 0. The note gives the maximum
    // too, as a page with no range also reads 0.
    m_steps << Step{QStringLiteral("a-profile-opens-at-its-top"),
                    [this, A] { clickLater(shownChild(A(), QStringLiteral("SettingsProfileCard"))); },
                    [this, A] {
                        QScrollBar *bar = settingsBar(A());
                        m_note = bar ? QStringLiteral("offset %1 of %2").arg(bar->value()).arg(bar->maximum())
                                     : QStringLiteral("no page");
                        return A()->ViewModel()->CurrentSettingsSection() == SettingsSection::Profile && bar &&
                               bar->value() == 0;
                    },
                    [this] { return mainWindow(); }, 30s};
    // Searches A's whole view, so the count of 3 asked for below also means that no other round
    // button is shown anywhere in it.
    const auto choices = [A] {
        QList<QRadioButton *> out;
        for (auto *c : A()->findChildren<QRadioButton *>())
            if (shown(c))
                out << c;
        return out;
    };
    // This check settles the number of choices; the note marks the checked ones with ●, but how
    // many are checked is judged in the next step.
    m_steps << Step{QStringLiteral("a-notifications-page"),
                    [this, A] { clickLater(settingsEntry(A(), SettingsSection::Notifications)); },
                    [this, choices] {
                        QStringList seen;
                        for (auto *c : choices())
                            seen << c->text() + (c->isChecked() ? QStringLiteral(" ●") : QString());
                        m_note = seen.join(u'|');
                        return choices().size() == 3;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-only-the-name-chosen"),
                    [this, choices] {
                        for (auto *c : choices())
                            if (c->text() == QStringLiteral("仅名字"))
                                clickLater(c, QPoint(8, c->height() / 2));
                    },
                    [this, A, choices] {
                        QStringList checked;
                        for (auto *c : choices())
                            if (c->isChecked())
                                checked << c->text();
                        m_note = checked.join(u'|');
                        // Comparing the whole list proves that one is checked and which: had the
                        // earlier choice stayed checked as well, the list would hold two names.
                        // The view model is asked too, so a mark that changed without the setting
                        // does not pass.
                        return checked == QStringList{QStringLiteral("仅名字")} && A()->ViewModel()->NotificationPreview() == 1;
                    },
                    [this] { return mainWindow(); }, 30s};

    // ---- back to A's chat with B ----
    m_steps << Step{QStringLiteral("a-chats"), [this, A] { clickLater(navButton(A(), QStringLiteral("💬"))); },
                    [A] { return !chatRows(A()).isEmpty(); }, [this] { return mainWindow(); }, 30s};
    rovoziOpenChat(0, QStringLiteral("a-chat-with-b-again"), [A] { return shown(A()->ComposeTextBox()); });

    // ---- a timer of 90 s ----
    const auto chatMenu = [A] { return shownChild(A(), QStringLiteral("chatMenuCard")); };
    // Queues two steps at the place where it is called: open the chat menu, then its timer
    // choices. The suffix keeps the step names of the second round apart from those of the first.
    const auto openTimerChoices = [this, A, chatMenu](const QString &suffix) {
        m_steps << Step{QStringLiteral("a-chat-menu") + suffix,
                        [this, A] {
                            clickLater(rovoziGlyphButton(shownChild(A(), QStringLiteral("ChatHeaderActions")), QStringLiteral("⋯")));
                        },
                        [chatMenu] { return chatMenu() != nullptr; }, [this] { return mainWindow(); }, 30s};
        m_steps << Step{QStringLiteral("a-timer-choices") + suffix,
                        [this, A] { clickLater(shownChild(A(), QStringLiteral("expire"))); },
                        [A] { return shownChild(A(), QStringLiteral("customExpire")) != nullptr; },
                        [this] { return mainWindow(); }, 30s};
    };
    openTimerChoices({});
    m_steps << Step{QStringLiteral("a-timer-own-time"), [this, A] { clickLater(shownChild(A(), QStringLiteral("customExpire"))); },
                    [A] { return shownChild(A(), QStringLiteral("customExpireText")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-timer-90-set"),
                    [this, A] {
                        type(shownChild(A(), QStringLiteral("customExpireText")), QStringLiteral("90"));
                        clickLater(shownChild(A(), QStringLiteral("customExpireApply")));
                    },
                    [this, A, chatMenu] {
                        const QStringList texts = shownTexts(A());
                        m_note = QStringLiteral("the view shows: ") + texts.join(u'|').left(400);
                        // The header shows whole minutes: 90 s is 1 minute and 30 s, and the rest
                        // is dropped, hence "1 分钟". The match is on the start of the text, so more
                        // may follow. The menu must be gone as well, which shows that the time was
                        // taken.
                        bool header = false;
                        for (const QString &t : texts)
                            header = header || t.startsWith(QStringLiteral("限时消息 · 1 分钟"));
                        return !chatMenu() && header;
                    },
                    [this] { return mainWindow(); }, 60s};
    openTimerChoices(QStringLiteral("-again"));
    // The choices stand beside the menu's card, in the view.
    m_steps << Step{QStringLiteral("a-timer-choices-tick-none"), {},
                    [this, A] {
                        const QStringList texts = shownTexts(A());
                        m_note = texts.join(u'|');
                        bool ticked = false;
                        // Counting two known choices proves that the list is on screen; without
                        // it, "no tick" would also hold for a list that never opened. "30 秒" and
                        // "5 分钟" add one each, making 2, while the header's "1 分钟" matches
                        // neither. Matching the end of a text still counts a choice with a tick in
                        // front of it.
                        int choices = 0;
                        for (const QString &t : texts) {
                            ticked = ticked || t.startsWith(QStringLiteral("✓"));
                            choices += t.endsWith(QStringLiteral("30 秒")) || t.endsWith(QStringLiteral("5 分钟"));
                        }
                        return choices == 2 && !ticked;
                    },
                    [this] { return mainWindow(); }, 30s};
    // The button that opened the menu also closes it, so this click must come while the menu is
    // open.
    m_steps << Step{QStringLiteral("a-chat-menu-closed"),
                    [this, A] {
                        clickLater(rovoziGlyphButton(shownChild(A(), QStringLiteral("ChatHeaderActions")), QStringLiteral("⋯")));
                    },
                    [chatMenu] { return chatMenu() == nullptr; }, [this] { return mainWindow(); }, 30s};

    // ---- the rail hidden: the own number whole in the header ----
    const auto ownName = [A] { return shownChild<QLabel>(A(), QStringLiteral("OwnDisplayName")); };
    m_steps << Step{QStringLiteral("a-rail-hidden"), [this, A] { clickLater(navButton(A(), QStringLiteral("☰"))); },
                    [this, A, ownName] {
                        // An empty result means that no cut was found in the drawn name. Anything
                        // else becomes the note, so a step that fails says what was wrong with the
                        // drawing.
                        m_note = Corvanti::Testing::DrawnCutFault(ownName(), A()->ViewModel()->OwnDisplayName());
                        // The button that brings the rail back has to be on screen too, since the
                        // next step clicks it.
                        return A()->ViewModel()->IsNavRailCollapsed() && shownChild(A(), QStringLiteral("NavRailButton")) &&
                               m_note.isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-rail-back"), [this, A] { clickLater(shownChild(A(), QStringLiteral("NavRailButton"))); },
                    [this, A, ownName] {
                        m_note = Corvanti::Testing::DrawnCutFault(ownName(), A()->ViewModel()->OwnDisplayName());
                        return !A()->ViewModel()->IsNavRailCollapsed() && m_note.isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s};

    // ---- the service down and back: the entries as before ----
    m_steps << Step{QStringLiteral("service-stopped"), [] { askFor(QStringLiteral("stop")); },
                    [this, A, B] {
                        return answered() == QLatin1String("stopped") && A()->ViewModel()->IsMessageLinkDown() &&
                               B()->ViewModel()->IsMessageLinkDown();
                    },
                    [this] { return mainWindow(); }, 90s};
    // Long enough for the workstation's slow round over pages that are not online.
    auto down = std::make_shared<QElapsedTimer>();
    // The clock starts when the step runs, not when the list is built. The limit of 60 s leaves
    // ample room above the 20 s waited for.
    m_steps << Step{QStringLiteral("service-down-a-while"), [down] { down->start(); },
                    [down] { return down->elapsed() > 20000; }, [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("service-started"), [] { askFor(QStringLiteral("start")); },
                    [this, A, B] {
                        // As with the stop, both clients must have their link back, so the entries
                        // are not judged while one is still reconnecting.
                        return answered() == QLatin1String("started") && !A()->ViewModel()->IsMessageLinkDown() &&
                               !B()->ViewModel()->IsMessageLinkDown();
                    },
                    [this] { return mainWindow(); }, 120s};
    // Started once both links are up, and not restarted when a reading differs: an entry may
    // change for a while, as long as it matches the snapshot after 10 s and within the limit.
    auto up = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("entries-after"), [up] { up->start(); },
                    [this, before, up] {
                        // The snapshot dates from before the first message. A's entry said 2 in
                        // between, but A has opened the chat again since then, so the count should
                        // be gone; one left behind would be an extra text and make the lists
                        // differ.
                        QStringList now[2];
                        for (int i = 0; i < 2; ++i)
                            now[i] = shownTexts(rovoziEntry(workspace(), i));
                        m_note = QStringLiteral("before %1 / %2, now %3 / %4")
                                     .arg((*before)[0].join(u'|'), (*before)[1].join(u'|'), now[0].join(u'|'),
                                          now[1].join(u'|'));
                        // Still so after the workstation's rounds have passed over them.
                        return up->elapsed() > 10000 && now[0] == (*before)[0] && now[1] == (*before)[1];
                    },
                    [this] { return mainWindow(); }, 60s};
}

} // namespace Corvanti::Road
