// The Rovozi kept road (CORVANTI_ROAD=rovozikept), over two starts on one data folder: nothing the
// user wrote or saw is lost or shown where it does not belong.
// First start (CORVANTI_ROAD_PHASE=1): two accounts registered, A's chat with B open. A posts a
// story; B opens it, the first story B ever views, and answers it as a user does: the reply box
// clicked about 1.5 s after the story shows, the reply typed a key at a time over some 5 s (real
// keys); the story stays all along, and the reply arrives in A's chat with B. A posts a picture
// story, which shows in the in-app player over the whole client: B answers it the same way in the
// reply box B sees there, the picture stays, and the reply arrives. A sets the chat's
// timer to 90 s and writes; B reads it, and the program is stopped while both countdowns run.
// Second start (CORVANTI_ROAD_PHASE=2): A's copy still counts down; A types a text it does not send
// and the test stops the stand-ins (the driver asks through CORVANTI_ROAD_OUTAGE, as the outage road
// does) before B's client was ever on screen in this start: with the service down and the menu of
// A's composer open, a real click on B's entry closes the menu and shows B's client (B's own chat,
// B's number, none of A's text), still so seconds later;
// B's story reply cannot go and the stories tab says "回复未发送" with its words, which stay in the
// box. Back on A's entry, A's text is there. With the service back, at the end of each countdown (A's
// copy first, then B's) the message leaves that account's thread within a second, not before.
// What phase 2 must know goes from phase 1 through CORVANTI_ROAD_STATE.
#include "tests/standin/road/RoadDriver.h"
#include "tests/standin/road/RoadKeys.h"
#include "tests/standin/road/RovoziRoadSupport.h"

#include "client/ui/viewmodels/MainViewModel.h"
#include "shell/controls/ListBox.h"
#include "shell/pages/Rovozi.h"
#include "shell/workspace/PageEntry.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>

#include <array>

namespace Corvanti::Road {

// The shown entry of the account in the workspace (RovoziRoad.cpp).
Corvanti::Controls::ListBoxItem *rovoziEntry(QWidget *workspace, int account);

namespace {

const QString Story = QStringLiteral("A's story, for B");
const QString Reply = QStringLiteral("Lovely, A!");
const QString PictureReply = QStringLiteral("What a sky");
const QString Vanishing = QStringLiteral("Gone when the timer ends");
const QString Unsent = QStringLiteral("Still typing this");
const QString OfflineReply = QStringLiteral("Sent while it is down");
constexpr qint64 TimerSeconds = 90;

QString outageAnswer()
{
    QFile file(env("CORVANTI_ROAD_OUTAGE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

void askForOutage(const QString &what)
{
    QFile file(env("CORVANTI_ROAD_OUTAGE"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(what.toUtf8());
}

// The row of the stories list whose texts read the text (a text story's words, "图片" for a picture).
QListWidgetItem *storyRowShowing(QListWidget *list, const QString &text)
{
    for (int i = 0; list && i < list->count(); ++i)
        for (const QString &shownText : shownTexts(list->itemWidget(list->item(i))))
            if (shownText.contains(text))
                return list->item(i);
    return nullptr;
}

// The client view on screen in the main window.
RovoziAppView *shownView(QWidget *main)
{
    RovoziAppView *seen = nullptr;
    for (auto *view : main ? main->findChildren<RovoziAppView *>() : QList<RovoziAppView *>())
        if (shown(view))
            seen = view;
    return seen;
}

QString composerText(RovoziAppView *view)
{
    auto *box = view ? qobject_cast<QPlainTextEdit *>(view->ComposeTextBox()) : nullptr;
    return box ? box->toPlainText() : QString();
}

// When the shown message holding the text (the sending translation may add to it) ends its
// countdown; 0 when none shows, or it has no countdown.
qint64 endOf(RovoziAppView *view, const QString &text)
{
    for (const ShownMessage &m : shownMessages(view))
        if (m.row->Body().contains(text))
            return m.row->ExpiresAtMs().value_or(0);
    return 0;
}

} // namespace

void Driver::rovoziKeptSteps()
{
    signInSteps();
    if (m_phase == 1)
        rovoziKeptFirstStart();
    else
        rovoziKeptSecondStart();
}

void Driver::rovoziKeptFirstStart()
{
    rovoziTwoAccountsAndAChat();
    const auto A = [this] { return rovoziView(0); };
    const auto B = [this] { return rovoziView(1); };

    // A posts a text story (the first asks who may see it: saved as it stands).
    m_steps << Step{QStringLiteral("a-stories-tab"), [this, A] { clickLater(navButton(A(), QStringLiteral("◫"))); },
                    [A] { return shownChild(A(), QStringLiteral("storiesCompose")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-composer"), [this, A] { clickLater(shownChild(A(), QStringLiteral("storiesCompose"))); },
                    [A] { return shownChild(A(), QStringLiteral("storyComposerText")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-typed"), [this, A] { type(shownChild(A(), QStringLiteral("storyComposerText")), Story); },
                    [A] {
                        auto *edit = shownChild<QPlainTextEdit>(A(), QStringLiteral("storyComposerText"));
                        return edit && edit->toPlainText() == Story;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-audience-asked"), [this, A] { clickLater(shownChild(A(), QStringLiteral("storyPublish"))); },
                    [A] { return shownChild(A(), QStringLiteral("storyListSave")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-audience-saved"), [this, A] { clickLater(shownChild(A(), QStringLiteral("storyListSave"))); },
                    [A] { return !shownChild(A(), QStringLiteral("storyListSave")) && shownChild(A(), QStringLiteral("storyComposerText")); },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-posted"), [this, A] { clickLater(shownChild(A(), QStringLiteral("storyPublish"))); },
                    [A] {
                        auto *list = shownChild<QListWidget>(A(), QStringLiteral("storyList"));
                        return !shownChild(A(), QStringLiteral("storyComposerText")) && list && list->count() == 1;
                    },
                    [this] { return mainWindow(); }, 60s};

    // B's first story ever, answered as a user answers it.
    rovoziOpenAccount(1, QStringLiteral("-to-see-the-story"));
    m_steps << Step{QStringLiteral("window-active"), [this] { mainWindow()->activateWindow(); },
                    [this] { return mainWindow()->isActiveWindow(); }, [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("b-stories-tab"), [this, B] { clickLater(navButton(B(), QStringLiteral("◫"))); },
                    [this, B] {
                        auto *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
                        m_note = list ? QStringLiteral("%1 stories").arg(list->count()) : QStringLiteral("no story list");
                        return list && list->count() >= 1;
                    },
                    [this] { return mainWindow(); }, 90s};
    const auto storyShows = [B] {
        auto *text = shownChild(B(), QStringLiteral("storyText"));
        return (text && text->property("Text").toString() == Story) ||
               shownTexts(shownChild(B(), QStringLiteral("storyCanvas"))).contains(Story);
    };
    const auto replyBox = [B] { return shownChild<QLineEdit>(B(), QStringLiteral("storyReplyBox")); };
    const auto storyClosed = [storyShows, replyBox]() -> QString {
        if (!storyShows())
            return QStringLiteral("the story closed under the reply (the box holds \"%1\")")
                .arg(replyBox() ? replyBox()->text() : QString());
        return {};
    };
    auto clock = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("b-first-story-opened"),
                    [this, B] {
                        auto *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
                        for (int i = 0; list && i < list->count(); ++i)
                            if (!list->item(i)->isHidden()) {
                                clickLater(list->viewport(), list->visualItemRect(list->item(i)).center());
                                return;
                            }
                    },
                    [this, storyShows, clock] {
                        m_note = QStringLiteral("the story does not show");
                        if (!storyShows())
                            return false;
                        clock->start();
                        return true;
                    },
                    [this] { return mainWindow(); }, 60s};
    // About 1.5 s to read, then a click into the box.
    m_steps << Step{QStringLiteral("b-reads-before-answering"), {}, [clock] { return clock->elapsed() > 1500; },
                    [this] { return mainWindow(); }, 30s, false, storyClosed};
    m_steps << Step{QStringLiteral("b-story-reply-box-clicked"), [this, replyBox] { clickLater(replyBox()); },
                    [replyBox] { return replyBox() && QApplication::focusWidget() == replyBox(); },
                    [this] { return mainWindow(); }, 30s, false, storyClosed};
    // A key about every 500 ms, each one after the last has landed.
    auto typed = std::make_shared<int>(0);
    auto lastKey = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("b-story-reply-typed-slowly"), [lastKey] { lastKey->start(); },
                    [this, replyBox, typed, lastKey] {
                        QLineEdit *box = replyBox();
                        m_note = QStringLiteral("the box holds \"%1\" after %2 keys").arg(box ? box->text() : QString()).arg(*typed);
                        if (!box || box->text() != Reply.left(*typed))
                            return false;
                        if (*typed == Reply.size())
                            return true;
                        if (lastKey->elapsed() >= 500) {
                            if (!realKeys(Reply.mid(*typed, 1)))
                                m_note = QStringLiteral("the X server took no keys");
                            ++*typed;
                            lastKey->start();
                        }
                        return false;
                    },
                    [this] { return mainWindow(); }, 60s, false, storyClosed};
    m_steps << Step{QStringLiteral("b-story-replied"), [this, B] { clickLater(shownChild(B(), QStringLiteral("storyReplySend"))); },
                    [this, B, replyBox] {
                        auto *status = shownChild<QLabel>(B(), QStringLiteral("StatusText"));
                        m_note = status ? status->text() : QString();
                        return replyBox() && replyBox()->text().isEmpty() && !shownChild(B(), QStringLiteral("storyNoticeBar"));
                    },
                    [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(0, QStringLiteral("-for-the-reply"));
    m_steps << Step{QStringLiteral("a-chats"), [this, A] { clickLater(navButton(A(), QStringLiteral("💬"))); },
                    [A] { return !chatRows(A()).isEmpty(); }, [this] { return mainWindow(); }, 30s};
    rovoziOpenChat(0, QStringLiteral("a-story-reply-arrived"), [this, A] {
        m_note = QStringLiteral("A's thread shows no \"%1\"").arg(Reply);
        return messageWith(A(), Reply).has_value() && shown(A()->ComposeTextBox());
    });

    // A posts a picture story, which B sees in the in-app player over the whole client: B answers it
    // there as a user does, the box B sees clicked through the X server about 1.5 s in and the reply
    // typed a key at a time; the picture stays all along, and the reply arrives in A's chat.
    const QString picture = QDir::home().filePath(QStringLiteral("story-picture.png"));
    m_steps << Step{QStringLiteral("a-stories-tab-for-a-picture"),
                    [this, A, picture] {
                        QImage image(320, 200, QImage::Format_RGB32);
                        image.fill(QColor(0x20, 0x80, 0xC0));
                        if (!image.save(picture, "PNG"))
                            refuse(QStringLiteral("the picture could not be written"));
                        clickLater(navButton(A(), QStringLiteral("◫")));
                    },
                    [A] { return shownChild(A(), QStringLiteral("storiesCompose")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-picture-story-composer"), [this, A] { clickLater(shownChild(A(), QStringLiteral("storiesCompose"))); },
                    [A] { return shownChild(A(), QStringLiteral("storyPublishFile")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-picture-story-dialog"), [this, A] { clickLater(shownChild(A(), QStringLiteral("storyPublishFile"))); },
                    [] { return fileDialogShowsItsFolder(qobject_cast<QFileDialog *>(QApplication::activeModalWidget())); },
                    [] { return QApplication::activeModalWidget(); }, 30s};
    m_steps << Step{QStringLiteral("a-picture-story-posted"),
                    [this, picture] {
                        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
                        type(name, picture);
                        pressLater(name, Qt::Key_Return);
                    },
                    [this, A] {
                        auto *list = shownChild<QListWidget>(A(), QStringLiteral("storyList"));
                        auto *status = shownChild<QLabel>(A(), QStringLiteral("StatusText"));
                        m_note = status ? status->text() : QString();
                        return !QApplication::activeModalWidget() && !shownChild(A(), QStringLiteral("storyPublishFile")) &&
                               list && list->count() == 2;
                    },
                    [this] { return mainWindow(); }, 90s};
    rovoziOpenAccount(1, QStringLiteral("-to-see-the-picture"));
    m_steps << Step{QStringLiteral("window-active-for-the-picture"), [this] { mainWindow()->activateWindow(); },
                    [this] { return mainWindow()->isActiveWindow(); }, [this] { return mainWindow(); }, 30s, true};
    // The picture's row in B's list (its preview reads "图片"); the tab is read again until it is there.
    const auto pictureRow = [B] {
        return storyRowShowing(shownChild<QListWidget>(B(), QStringLiteral("storyList")), QStringLiteral("图片"));
    };
    m_steps << Step{QStringLiteral("b-picture-story-listed"), [this, B] { clickLater(navButton(B(), QStringLiteral("◫"))); },
                    [pictureRow] { return pictureRow() != nullptr; }, [this] { return mainWindow(); }, 90s, true};
    const auto pictureShows = [B] { return shownChild(B(), QStringLiteral("mediaPlayerPicture")) != nullptr; };
    // The reply box and send button B sees: shown, and nothing over them.
    const auto seen = [B](const QString &suffix) -> QWidget * {
        for (QWidget *w : B() ? B()->findChildren<QWidget *>() : QList<QWidget *>())
            if (w->objectName().endsWith(suffix) && shown(w) && whyNotClickable(w, w->rect().center()).isEmpty())
                return w;
        return nullptr;
    };
    const auto seenBox = [seen] { return qobject_cast<QLineEdit *>(seen(QStringLiteral("ReplyBox"))); };
    const auto pictureClosed = [pictureShows, seenBox]() -> QString {
        if (!pictureShows())
            return QStringLiteral("the picture closed under the reply (the box B sees holds \"%1\")")
                .arg(seenBox() ? seenBox()->text() : QString());
        return {};
    };
    auto pictureClock = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("b-picture-story-opened"),
                    [this, B, pictureRow] {
                        QListWidgetItem *row = pictureRow();
                        if (row)
                            clickLater(row->listWidget()->viewport(), row->listWidget()->visualItemRect(row).center());
                    },
                    [this, pictureShows, pictureClock] {
                        m_note = QStringLiteral("the picture does not show");
                        if (!pictureShows())
                            return false;
                        pictureClock->start();
                        return true;
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-looks-before-answering"), {}, [pictureClock] { return pictureClock->elapsed() > 1500; },
                    [this] { return mainWindow(); }, 30s, false, pictureClosed};
    m_steps << Step{QStringLiteral("b-picture-reply-box-clicked"),
                    [this, seenBox] {
                        QLineEdit *box = seenBox();
                        if (!box)
                            refuse(QStringLiteral("no reply box shows over the picture"));
                        else if (!realClick(box->mapToGlobal(box->rect().center())))
                            refuse(QStringLiteral("the X server took no click on the reply box"));
                    },
                    [seenBox] { return seenBox() && QApplication::focusWidget() == seenBox(); },
                    [this] { return mainWindow(); }, 30s, false, pictureClosed};
    auto pictureTyped = std::make_shared<int>(0);
    auto pictureKey = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("b-picture-reply-typed-slowly"), [pictureKey] { pictureKey->start(); },
                    [this, seenBox, pictureTyped, pictureKey] {
                        QLineEdit *box = seenBox();
                        m_note = QStringLiteral("the box holds \"%1\" after %2 keys").arg(box ? box->text() : QString()).arg(*pictureTyped);
                        if (!box || box->text() != PictureReply.left(*pictureTyped))
                            return false;
                        if (*pictureTyped == PictureReply.size())
                            return true;
                        if (pictureKey->elapsed() >= 500) {
                            if (!realKeys(PictureReply.mid(*pictureTyped, 1)))
                                m_note = QStringLiteral("the X server took no keys");
                            ++*pictureTyped;
                            pictureKey->start();
                        }
                        return false;
                    },
                    [this] { return mainWindow(); }, 60s, false, pictureClosed};
    m_steps << Step{QStringLiteral("b-picture-replied"), [this, seen] { clickLater(seen(QStringLiteral("ReplySend"))); },
                    [this, B, seenBox, pictureShows] {
                        auto *status = shownChild<QLabel>(B(), QStringLiteral("StatusText"));
                        m_note = status ? status->text() : QString();
                        return pictureShows() && seenBox() && seenBox()->text().isEmpty() &&
                               !shownChild(B(), QStringLiteral("storyNoticeBar"));
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-picture-closed"), [this, B] { clickLater(shownChild(B(), QStringLiteral("mediaPlayerClose"))); },
                    [pictureShows] { return !pictureShows(); }, [this] { return mainWindow(); }, 30s};
    rovoziOpenAccount(0, QStringLiteral("-for-the-picture-reply"));
    m_steps << Step{QStringLiteral("a-chats-again"), [this, A] { clickLater(navButton(A(), QStringLiteral("💬"))); },
                    [A] { return !chatRows(A()).isEmpty(); }, [this] { return mainWindow(); }, 30s};
    rovoziOpenChat(0, QStringLiteral("a-picture-reply-arrived"), [this, A] {
        m_note = QStringLiteral("A's thread shows no \"%1\"").arg(PictureReply);
        return messageWith(A(), PictureReply).has_value() && shown(A()->ComposeTextBox());
    });

    // A's chat with B: a timer of 90 s, typed into the chat menu's own field.
    m_steps << Step{QStringLiteral("a-chat-menu"),
                    [this, A] { clickLater(rovoziGlyphButton(shownChild(A(), QStringLiteral("ChatHeaderActions")), QStringLiteral("⋯"))); },
                    [A] { return shownChild(A(), QStringLiteral("chatMenuCard")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-timer-choices"), [this, A] { clickLater(shownChild(A(), QStringLiteral("expire"))); },
                    [A] { return shownChild(A(), QStringLiteral("customExpire")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-timer-own-time"), [this, A] { clickLater(shownChild(A(), QStringLiteral("customExpire"))); },
                    [A] { return shownChild(A(), QStringLiteral("customExpireText")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-timer-set"),
                    [this, A] {
                        type(shownChild(A(), QStringLiteral("customExpireText")), QString::number(TimerSeconds));
                        clickLater(shownChild(A(), QStringLiteral("customExpireApply")));
                    },
                    [this, A] {
                        bool told = false;
                        for (const QString &text : shownTexts(A()))
                            told = told || text.startsWith(QStringLiteral("限时消息"));
                        m_note = QStringLiteral("the view shows: ") + shownTexts(A()).join(u'|').left(400);
                        return !shownChild(A(), QStringLiteral("chatMenuCard")) && told;
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("a-vanishing-sent"),
                    [this, A] {
                        type(A()->ComposeTextBox(), Vanishing);
                        pressLater(A()->ComposeTextBox(), Qt::Key_Return);
                    },
                    [A] { return endOf(A(), Vanishing) > 0; }, [this] { return mainWindow(); }, 60s};
    // B reads it some 15 s later: B's countdown ends well after A's.
    auto sent = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("b-reads-it-later"), [sent] { sent->start(); }, [sent] { return sent->elapsed() > 15000; },
                    [this] { return mainWindow(); }, 30s};
    rovoziOpenAccount(1, QStringLiteral("-to-read-it"));
    m_steps << Step{QStringLiteral("b-chats"), [this, B] { clickLater(navButton(B(), QStringLiteral("💬"))); },
                    [B] { return !chatRows(B()).isEmpty(); }, [this] { return mainWindow(); }, 30s};
    rovoziOpenChat(1, QStringLiteral("b-read-it"), [this, B] {
        const qint64 end = endOf(B(), Vanishing);
        m_note = QStringLiteral("B's thread: ") + QString::number(end);
        if (end <= 0)
            return false;
        QFile file(env("CORVANTI_ROAD_STATE"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(QStringList{rovoziAci(0), rovoziAci(1)}.join(u'\n').toUtf8()) > 0;
    });
}

void Driver::rovoziKeptSecondStart()
{
    {
        QFile file(env("CORVANTI_ROAD_STATE"));
        const QStringList lines =
            file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n') : QStringList();
        rovoziKnownAccounts(lines.value(0), lines.value(1));
    }
    const auto A = [this] { return rovoziView(0); };
    whatsAppEntryStep(QStringLiteral("Rovozi"));

    // A's copy still counts down after the restart.
    auto ends = std::make_shared<std::array<qint64, 2>>();
    const auto countingDown = [this, ends](int account) {
        const QString l = account == 0 ? QStringLiteral("a") : QStringLiteral("b");
        const auto view = [this, account] { return rovoziView(account); };
        rovoziOpenAccount(account, QStringLiteral("-after-the-restart"));
        m_steps << Step{l + QStringLiteral("-chats"), [this, view] { clickLater(navButton(view(), QStringLiteral("💬"))); },
                        [view] { return !chatRows(view()).isEmpty(); }, [this] { return mainWindow(); }, 60s};
        rovoziOpenChat(account, l + QStringLiteral("-counting-down"), [this, view, ends, account] {
            const qint64 end = endOf(view(), Vanishing);
            m_note = QStringLiteral("the thread shows the message ending at %1").arg(end);
            if (end <= 0)
                return false;
            (*ends)[account] = end;
            return true;
        });
    };
    // Each copy goes within a second of its end, not before.
    const auto goneAtItsEnd = [this, ends](int account) {
        const QString l = account == 0 ? QStringLiteral("a") : QStringLiteral("b");
        const auto view = [this, account] { return rovoziView(account); };
        m_steps << Step{l + QStringLiteral("-gone-at-its-end"), {},
                        [this, view, ends, account] {
                            const qint64 now = QDateTime::currentMSecsSinceEpoch();
                            m_note = QStringLiteral("%1 ms before its end").arg((*ends)[account] - now);
                            return !rovoziShowsMessage(view(), Vanishing);
                        },
                        [this] { return mainWindow(); }, std::chrono::seconds(TimerSeconds + 30), false,
                        [this, view, ends, account]() -> QString {
                            const qint64 now = QDateTime::currentMSecsSinceEpoch();
                            const bool showing = rovoziShowsMessage(view(), Vanishing);
                            if (showing && now > (*ends)[account] + 1000)
                                return QStringLiteral("still shown %1 ms after its countdown ended").arg(now - (*ends)[account]);
                            if (!showing && now < (*ends)[account] - 1000)
                                return QStringLiteral("gone %1 ms before its countdown ended").arg((*ends)[account] - now);
                            return {};
                        }};
    };
    countingDown(0);

    // A leaves a text unsent in that chat, and the service goes down before B's client was ever on screen
    // in this start: B's page shows for the first time while its client cannot connect.
    // Typed as a user types it: a click into the composer, then the keys; the keyboard stays there.
    // (The road's display has no window manager: the window is made the active one, as one would.)
    m_steps << Step{QStringLiteral("window-active"), [this] { mainWindow()->activateWindow(); },
                    [this] { return mainWindow()->isActiveWindow(); }, [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("a-composer-clicked"), [this, A] { clickLater(A()->ComposeTextBox()); },
                    [A] { return QApplication::focusWidget() == A()->ComposeTextBox(); }, [this] { return mainWindow(); },
                    30s, true};
    m_steps << Step{QStringLiteral("a-text-left-unsent"),
                    [this] {
                        if (!realKeys(Unsent))
                            m_note = QStringLiteral("the X server took no keys");
                    },
                    [A] { return composerText(A()) == Unsent && QApplication::focusWidget() == A()->ComposeTextBox(); },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("service-stopped"), [] { askForOutage(QStringLiteral("stop")); },
                    [this, A] {
                        m_note = QStringLiteral("the test answered \"%1\"").arg(outageAnswer());
                        return outageAnswer() == QLatin1String("stopped") && shownChild(A(), QStringLiteral("OfflineBanner"));
                    },
                    [this] { return mainWindow(); }, 120s};
    // A's composer's menu is open (a right click on A's text, as to copy it): the click on B's entry
    // is the one that closes it, which X11 hands to no one but the menu.
    m_steps << Step{QStringLiteral("a-composer-menu-open"),
                    [this, A] {
                        QWidget *box = A()->ComposeTextBox();
                        if (!box || !realClick(box->mapToGlobal(box->rect().center()), 3))
                            refuse(QStringLiteral("the X server took no right click on A's composer"));
                    },
                    [this] {
                        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                        if (menu && !m_shots.isEmpty())
                            QGuiApplication::primaryScreen()->grabWindow(0).save(m_shots + QStringLiteral("/rovozikept2-a-composer-menu-screen.png"));
                        return menu != nullptr;
                    },
                    [this] { return mainWindow(); }, 10s};
    // A click on B's entry: B's client, and it stays B's.
    auto clicked = std::make_shared<QElapsedTimer>();
    const auto B = [this]() -> RovoziAppView * {
        auto *entry = rovoziEntry(workspace(), 1);
        auto *page = entry ? qobject_cast<Corvanti::View::PageEntry *>(entry->Item()) : nullptr;
        auto *rovozi = page ? qobject_cast<Corvanti::View::App::Rovozi *>(page->Page()) : nullptr;
        return rovozi ? rovozi->AppView() : nullptr;
    };
    const auto showsB = [this, A, B] {
        RovoziAppView *seen = shownView(mainWindow());
        QString whose = !seen ? QStringLiteral("no client") : seen == A() ? QStringLiteral("A's client") : seen == B() ? QStringLiteral("B's client") : QStringLiteral("another client");
        m_note = QStringLiteral("%1 shows; its number %2, its composer \"%3\"")
                     .arg(whose, seen && seen->ViewModel() ? seen->ViewModel()->OwnPhoneNumber() : QString(), composerText(seen));
        if (!seen || seen != B() || !seen->ViewModel() || QApplication::activePopupWidget())
            return false;
        bool chatWithA = false;
        for (ConversationItemViewModel *row : chatRows(seen))
            chatWithA = chatWithA || row->Id() == rovoziAci(0);
        return chatWithA && seen->ViewModel()->OwnPhoneNumber().remove(u' ').endsWith(QStringLiteral("13800000062")) &&
               !composerText(seen).contains(Unsent) && !rovoziShownTexts(seen).contains(Unsent);
    };
    m_steps << Step{QStringLiteral("b-entry-clicked-while-down"),
                    [this, clicked] {
                        clicked->start();
                        // Where a user clicks a card, through the X server: whatever lies there takes it.
                        QWidget *e = rovoziEntry(workspace(), 1);
                        if (!e || !realClick(e->mapToGlobal(e->rect().center())))
                            refuse(QStringLiteral("the X server took no click on B's entry"));
                    },
                    showsB, [this] { return mainWindow(); }, 10s};
    m_steps << Step{QStringLiteral("b-still-shown-while-down"), {}, [clicked] { return clicked->elapsed() > 6000; },
                    [this] { return mainWindow(); }, 30s, false,
                    [this, showsB]() -> QString { return showsB() ? QString() : QStringLiteral("not B's client: ") + m_note; }};
    // B's reply to A's story cannot go: the tab says so, and its words stay.
    m_steps << Step{QStringLiteral("b-stories-while-down"), [this, B] { clickLater(navButton(B(), QStringLiteral("◫"))); },
                    [B] {
                        auto *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
                        return list && list->count() >= 1;
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-story-opened-while-down"),
                    [this, B] {
                        // A's text story (the picture story of the first start is newer).
                        auto *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
                        if (QListWidgetItem *row = storyRowShowing(list, Story))
                            clickLater(list->viewport(), list->visualItemRect(row).center());
                    },
                    [B] { return shownChild<QLineEdit>(B(), QStringLiteral("storyReplyBox")) != nullptr; },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-story-reply-refused"),
                    [this, B] {
                        type(shownChild<QLineEdit>(B(), QStringLiteral("storyReplyBox")), OfflineReply);
                        clickLater(shownChild(B(), QStringLiteral("storyReplySend")));
                    },
                    [this, B] {
                        auto *notice = shownChild<QLabel>(B(), QStringLiteral("storyNotice"));
                        auto *box = shownChild<QLineEdit>(B(), QStringLiteral("storyReplyBox"));
                        m_note = QStringLiteral("notice \"%1\", box \"%2\"")
                                     .arg(notice ? notice->text() : QString(), box ? box->text() : QString());
                        return notice && notice->text().startsWith(QStringLiteral("回复未发送")) &&
                               notice->text().contains(OfflineReply) && box && box->text() == OfflineReply && box->isEnabled();
                    },
                    [this] { return mainWindow(); }, 120s};
    // A's entry: A's client with A's text.
    m_steps << Step{QStringLiteral("a-entry-clicked-while-down"),
                    [this] {
                        QWidget *e = rovoziEntry(workspace(), 0);
                        if (e)
                            clickLater(e, QPoint(e->width() / 2, e->height() * 3 / 4));
                    },
                    [this, A] {
                        RovoziAppView *seen = shownView(mainWindow());
                        m_note = QStringLiteral("the composer holds \"%1\"").arg(composerText(seen));
                        return seen == A() && composerText(seen) == Unsent;
                    },
                    [this] { return mainWindow(); }, 10s};
    m_steps << Step{QStringLiteral("service-started"), [] { askForOutage(QStringLiteral("start")); },
                    [this, A] {
                        m_note = QStringLiteral("the test answered \"%1\"").arg(outageAnswer());
                        return outageAnswer() == QLatin1String("started") && !shownChild(A(), QStringLiteral("OfflineBanner"));
                    },
                    [this] { return mainWindow(); }, 180s};

    // Back online: A's copy goes at its end, then B's (B read it some 15 s after A sent it).
    goneAtItsEnd(0);
    countingDown(1);
    goneAtItsEnd(1);
}

} // namespace Corvanti::Road
