// The Rovozi stories road (CORVANTI_ROAD=rovozistories): B answers A's stories at a user's pace,
// every click and key through the X server, and each reply reaches A's chat with B as the answer
// to the story B saw.
// - B's first story view ever, a text story: the row clicked, 0.8 s later the reply box, 0.2 s
//   later one key a second for ten keys. The story stays, the keys land in the box, and the reply
//   arrives. Where CORVANTI_ROAD_STATE holds the spot of the player's reply box, B clicks there.
// - With CORVANTI_ROAD_STORIES=learn-the-box instead: B opens A's picture story in the player and
//   the spot a user clicks to begin a reply (40 px into the player's box, as drawn on the screen)
//   goes to CORVANTI_ROAD_STATE.
// - With CORVANTI_ROAD_STORIES=on-screen, then: B closes a picture story's player with "关闭" and
//   clicks a text story's row just before the picture's time is up: that row's story shows, and
//   the reply typed in its box answers it.
// Each view writes what happened on the way ("road log:" lines: the keyboard's owner, clicks and
// keys and who took them, the bars shown and hidden, the selection, the list's reloads, the status
// line), so that a first view can be read against a later one.
#include "tests/standin/road/RoadKeys.h"
#include "tests/standin/road/RovoziRoadSupport.h"

#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/viewmodels/stories/StoryRows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>

#include <functional>

namespace Corvanti::Road {

namespace {

using Quelvan::Controls::ViewModels::MainViewModel;

// A widget as the log names it: its class and name, or the nearest named parent's.
QString named(const QObject *o)
{
    if (!o)
        return QStringLiteral("nobody");
    QString name = shortClass(o);
    if (!o->objectName().isEmpty())
        return name + u'#' + o->objectName();
    for (const QObject *p = o->parent(); p; p = p->parent())
        if (!p->objectName().isEmpty())
            return name + QStringLiteral(" in ") + p->objectName();
    return name;
}

// What happens in the program while B views a story, each line with its time since the row click.
class ViewLog : public QObject {
public:
    void start(const QString &label, RovoziAppView *view)
    {
        stop();
        m_label = label;
        m_clock.start();
        qApp->installEventFilter(this);
        m_focus = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            add(QStringLiteral("keyboard: %1 -> %2").arg(named(old), named(now)));
        });
        if (MainViewModel *vm = view ? view->ViewModel() : nullptr) {
            m_progress = vm->StoryPlaybackProgress();
            m_model = connect(vm, &Corvanti::ObservableObject::PropertyChanged, this,
                              [this, vm](const QString &name) { modelChanged(vm, name); });
        }
        add(QStringLiteral("begins; the keyboard is with %1").arg(named(QApplication::focusWidget())));
        if (MainViewModel *vm = view ? view->ViewModel() : nullptr) {
            QStringList order;
            for (const auto &row : vm->FilteredStories())
                order << QStringLiteral("%1 (%2)").arg(row->Preview(), QString::number(row->TimestampMs()));
            const auto *story = vm->SelectedStory();
            add(QStringLiteral("the list: %1; selected: %2")
                    .arg(order.join(QStringLiteral(", ")),
                         story ? QStringLiteral("%1 (%2)").arg(story->Preview(), QString::number(story->TimestampMs()))
                               : QStringLiteral("none")));
        }
        if (auto *list = view ? view->findChild<QListWidget *>(QStringLiteral("storyList")) : nullptr)
            m_row = connect(list, &QListWidget::currentRowChanged, this,
                            [this](int row) { add(QStringLiteral("the list's current row: %1").arg(row)); });
        // The program stands still (a first use that blocks, a long load): presses and keys
        // wait in the X server meanwhile, while the story's clock is the wall clock.
        m_beat.start();
        m_pulse.setInterval(10);
        m_pulse.callOnTimeout(this, [this] {
            if (const qint64 gap = m_beat.restart(); gap > 100)
                add(QStringLiteral("the program stood still for %1 ms").arg(gap));
        });
        m_pulse.start();
    }
    void stop()
    {
        qApp->removeEventFilter(this);
        m_pulse.stop();
        disconnect(m_focus);
        disconnect(m_model);
        disconnect(m_row);
    }
    void add(const QString &what)
    {
        const QString line = QStringLiteral("road log: %1 +%2 ms %3").arg(m_label).arg(m_clock.elapsed()).arg(what);
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
    // The next press the program takes is the one the road made.
    // What the road does once the program has handled that press runs then, after the press's own
    // handling: on a busy machine the press reaches the program well after it was sent.
    void pressComing(const QString &where, std::function<void()> taken = {})
    {
        m_pressComing = true;
        m_taken = std::move(taken);
        add(QStringLiteral("click through the X server on ") + where);
    }
    qint64 elapsed() const { return m_clock.elapsed(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (std::exchange(m_pressComing, false)) {
                const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
                add(QStringLiteral("press at %1,%2 taken by %3%4%5").arg(at.x()).arg(at.y()).arg(named(w), rowUnder(w, at), where()));
                if (auto taken = std::exchange(m_taken, {}))
                    QTimer::singleShot(0, this, std::move(taken));
            }
            break;
        case QEvent::MouseButtonDblClick:
            add(QStringLiteral("double click taken by %1").arg(named(w)));
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (w->objectName().endsWith(QLatin1String("ReplyBox")) && w->isVisible())
                add(QStringLiteral("%1 laid out%2").arg(named(w), where()));
            break;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            // The first widget a key is handed to (it goes on to the parents it is left to).
            if (key->timestamp() != m_lastKey && !key->text().isEmpty()) {
                m_lastKey = key->timestamp();
                add(QStringLiteral("key '%1' to %2").arg(key->text(), named(w)));
            }
            break;
        }
        case QEvent::Show:
        case QEvent::Hide:
            // Another window (a pop-up, a tool tip, a dialog) may take the press or the keyboard.
            if (w->isWindow() && shortClass(w) != QLatin1String("MainWindow"))
                add(QStringLiteral("window %1 %2 (type %3)")
                        .arg(named(w), event->type() == QEvent::Show ? QStringLiteral("shown") : QStringLiteral("hidden"))
                        .arg(int(w->windowType()), 0, 16));
            else if (watchedName(w->objectName()))
                add(QStringLiteral("%1 %2 (%3)")
                        .arg(event->type() == QEvent::Show ? QStringLiteral("shown") : QStringLiteral("hidden"),
                             named(w), QString::number(quintptr(w), 16).right(5)));
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (w->isWindow())
                add(QStringLiteral("window %1 %2").arg(named(w), event->type() == QEvent::WindowActivate
                                                                     ? QStringLiteral("active")
                                                                     : QStringLiteral("inactive")));
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The story list's row under a press, and the list's current row then.
    static QString rowUnder(QWidget *w, QPoint at)
    {
        QListWidget *list = nullptr;
        for (QWidget *p = w; p && !list; p = p->parentWidget())
            list = qobject_cast<QListWidget *>(p);
        if (!list)
            return {};
        const QModelIndex index = list->indexAt(list->viewport()->mapFromGlobal(at));
        const QStringList texts = index.isValid() ? shownTexts(list->itemWidget(list->item(index.row()))) : QStringList();
        return QStringLiteral(" (row %1 \"%2\"; the current row %3)")
            .arg(index.row())
            .arg(texts.join(u'|'))
            .arg(list->currentRow());
    }
    // Where the shown reply boxes lie on the screen.
    static QString where()
    {
        QString boxes;
        for (QWidget *box : QApplication::allWidgets())
            if (box->objectName().endsWith(QLatin1String("ReplyBox")) && box->isVisible()) {
                const QRect r(box->mapToGlobal(QPoint()), box->size());
                boxes += QStringLiteral("; %1 at %2,%3 %4x%5").arg(box->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            }
        return boxes;
    }
    static bool watchedName(const QString &name)
    {
        static const QStringList names{QStringLiteral("storyReplyBar"),        QStringLiteral("storyReplyBox"),
                                       QStringLiteral("mediaPlayerStoryReply"), QStringLiteral("mediaPlayerOverlay"),
                                       QStringLiteral("storyCanvas"),          QStringLiteral("storyViewerEmpty"),
                                       QStringLiteral("storyPlaybackBar"),     QStringLiteral("storyNoticeBar"),
                                       QStringLiteral("storiesTab"),           QStringLiteral("ChatScreen")};
        return names.contains(name);
    }

    void modelChanged(MainViewModel *vm, const QString &name)
    {
        if (name == QLatin1String("SelectedStory")) {
            const auto *story = vm->SelectedStory();
            add(QStringLiteral("selected story: ") +
                (story ? QStringLiteral("%1 (%2)").arg(story->Preview(), QString::number(story->TimestampMs()))
                       : QStringLiteral("none")));
        } else if (name == QLatin1String("FilteredConversations")) {
            add(QStringLiteral("the chat list is loaded again (%1 chats)").arg(vm->FilteredConversations().size()));
        } else if (name == QLatin1String("FilteredStories")) {
            add(QStringLiteral("the list is loaded again (%1 stories)").arg(vm->FilteredStories().size()));
        } else if (name == QLatin1String("StoryPlaybackProgress")) {
            const double progress = vm->StoryPlaybackProgress();
            if (progress > 0 && m_progress == 0)
                add(QStringLiteral("the story's clock runs"));
            else if (progress >= 1 && m_progress < 1)
                add(QStringLiteral("the story's time is up"));
            else if (progress == 0 && m_progress > 0)
                add(QStringLiteral("the story's clock starts again"));
            m_progress = progress;
        } else if (loggedNames().contains(name)) {
            add(QStringLiteral("%1 = %2").arg(name, vm->GetValue(name).toString()));
        }
    }
    static const QStringList &loggedNames()
    {
        static const QStringList names{QStringLiteral("CanReplyToStory"),    QStringLiteral("HasStoryViewerCanvas"),
                                       QStringLiteral("IsMediaPlayerOpen"),  QStringLiteral("MediaPlayerShowsStory"),
                                       QStringLiteral("StoryReplyText"),     QStringLiteral("StatusText"),
                                       QStringLiteral("StoryNotice"),        QStringLiteral("IsStoryPlaybackPaused"),
                                       QStringLiteral("MainNavTab"),         QStringLiteral("SelectedConversation"),
                                       QStringLiteral("IsReplyingToStory"),  QStringLiteral("StoryViewerText")};
        return names;
    }

    QString m_label;
    QElapsedTimer m_clock;
    QElapsedTimer m_beat;
    QTimer m_pulse;
    QMetaObject::Connection m_focus;
    QMetaObject::Connection m_model;
    QMetaObject::Connection m_row;
    bool m_pressComing = false;
    std::function<void()> m_taken;
    quint64 m_lastKey = 0;
    double m_progress = 0;
};

// The row of the stories list whose texts read the text (a text story's words, "图片" for a picture).
QListWidgetItem *storyRow(QListWidget *list, const QString &text)
{
    for (int i = 0; list && i < list->count(); ++i)
        if (!list->item(i)->isHidden())
            for (const QString &shownText : shownTexts(list->itemWidget(list->item(i))))
                if (shownText.contains(text))
                    return list->item(i);
    return nullptr;
}

QPoint centreOf(QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

} // namespace

// The main window is the active one, its keyboard the program's: on a display without a window
// manager the program makes it so, under one the user's click on its title bar does.
void Driver::windowActiveStep(const QString &name)
{
    m_steps << Step{name,
                    [this] {
                        mainWindow()->activateWindow();
                        if (QWidget *bar = titleBar(); bar && !mainWindow()->isActiveWindow())
                            realClick(bar->mapToGlobal(QPoint(bar->width() / 2, bar->height() / 2)));
                    },
                    [this] { return mainWindow()->isActiveWindow(); }, [this] { return mainWindow(); }, 30s, true};
}

// A posts a text story (the first one asks who may see it: saved as it stands).
void Driver::rovoziPostTextStory(const QString &text, const QString &suffix, bool first)
{
    const auto A = [this] { return rovoziView(0); };
    rovoziOpenAccount(0, QStringLiteral("-to-post") + suffix);
    m_steps << Step{QStringLiteral("a-stories-tab") + suffix, [this, A] { clickLater(navButton(A(), QStringLiteral("◫"))); },
                    [A] { return shownChild(A(), QStringLiteral("storiesCompose")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-composer") + suffix,
                    [this, A] { clickLater(shownChild(A(), QStringLiteral("storiesCompose"))); },
                    [A] { return shownChild(A(), QStringLiteral("storyComposerText")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-typed") + suffix,
                    [this, A, text] { type(shownChild(A(), QStringLiteral("storyComposerText")), text); },
                    [A, text] {
                        auto *edit = shownChild<QPlainTextEdit>(A(), QStringLiteral("storyComposerText"));
                        return edit && edit->toPlainText() == text;
                    },
                    [this] { return mainWindow(); }, 30s};
    if (first) {
        m_steps << Step{QStringLiteral("a-story-audience-asked") + suffix,
                        [this, A] { clickLater(wheeledIntoView(shownChild(A(), QStringLiteral("storyPublish")))); },
                        [A] { return shownChild(A(), QStringLiteral("storyListSave")) != nullptr; },
                        [this] { return mainWindow(); }, 30s};
        m_steps << Step{QStringLiteral("a-story-audience-saved") + suffix,
                        [this, A] { clickLater(wheeledIntoView(shownChild(A(), QStringLiteral("storyListSave")))); },
                        [A] { return !shownChild(A(), QStringLiteral("storyListSave")) && shownChild(A(), QStringLiteral("storyComposerText")); },
                        [this] { return mainWindow(); }, 30s};
    }
    m_steps << Step{QStringLiteral("a-story-posted") + suffix,
                    [this, A] { clickLater(wheeledIntoView(shownChild(A(), QStringLiteral("storyPublish")))); },
                    [A, text] {
                        auto *list = shownChild<QListWidget>(A(), QStringLiteral("storyList"));
                        return !shownChild(A(), QStringLiteral("storyComposerText")) && storyRow(list, text);
                    },
                    [this] { return mainWindow(); }, 60s};
}

// A posts a picture story of one colour through the file dialog.
void Driver::rovoziPostPictureStory(const QColor &colour, const QString &suffix)
{
    const auto A = [this] { return rovoziView(0); };
    const QString picture = QDir::home().filePath(QStringLiteral("story%1.png").arg(suffix));
    auto listed = std::make_shared<int>(0);
    auto picked = std::make_shared<QString>();
    rovoziOpenAccount(0, QStringLiteral("-to-post") + suffix);
    m_steps << Step{QStringLiteral("a-stories-tab") + suffix,
                    [this, A, picture, colour] {
                        QImage image(320, 200, QImage::Format_RGB32);
                        image.fill(colour);
                        if (!image.save(picture, "PNG"))
                            refuse(QStringLiteral("the picture could not be written"));
                        clickLater(navButton(A(), QStringLiteral("◫")));
                    },
                    [A, listed] {
                        auto *list = shownChild<QListWidget>(A(), QStringLiteral("storyList"));
                        *listed = list ? list->count() : 0;
                        return shownChild(A(), QStringLiteral("storiesCompose")) != nullptr && list;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-composer") + suffix,
                    [this, A] { clickLater(shownChild(A(), QStringLiteral("storiesCompose"))); },
                    [A] { return shownChild(A(), QStringLiteral("storyPublishFile")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-file-dialog") + suffix,
                    [this, A] { clickLater(wheeledIntoView(shownChild(A(), QStringLiteral("storyPublishFile")))); },
                    [] { return fileDialogShowsItsFolder(qobject_cast<QFileDialog *>(QApplication::activeModalWidget())); },
                    [] { return QApplication::activeModalWidget(); }, 30s};
    m_steps << Step{QStringLiteral("a-story-posted") + suffix,
                    [this, picture, picked] { *picked = pickInFileDialog(picture); },
                    [this, A, listed, picked] {
                        auto *list = shownChild<QListWidget>(A(), QStringLiteral("storyList"));
                        auto *status = shownChild<QLabel>(A(), QStringLiteral("StatusText"));
                        m_note = status ? status->text() : QString();
                        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                            m_note += QStringLiteral("; the dialog shows %1, its name field holds \"%2\"")
                                          .arg(dialog->directory().path(), name ? name->text() : QString());
                        }
                        const bool posted = !QApplication::activeModalWidget() &&
                                            !shownChild(A(), QStringLiteral("storyPublishFile")) && list &&
                                            list->count() == *listed + 1;
                        if (posted)
                            QFile::remove(*picked);
                        return posted;
                    },
                    [this] { return mainWindow(); }, 90s};
}

// A's chat with B shows B's reply as the answer to the story it was typed for.
void Driver::rovoziReplyArrived(const QString &reply, const QString &storyPreview, const QString &suffix)
{
    const auto A = [this] { return rovoziView(0); };
    rovoziOpenAccount(0, QStringLiteral("-for-the-reply") + suffix);
    m_steps << Step{QStringLiteral("a-chats") + suffix, [this, A] { clickLater(navButton(A(), QStringLiteral("💬"))); },
                    [A] { return !chatRows(A()).isEmpty(); }, [this] { return mainWindow(); }, 30s};
    rovoziOpenChat(0, QStringLiteral("a-reply-arrived") + suffix, [this, A, reply, storyPreview] {
        const auto m = messageWith(A(), reply);
        m_note = m ? QStringLiteral("the reply answers \"%1\"").arg(m->row->StoryReplyLabel())
                   : QStringLiteral("A's thread shows no \"%1\"").arg(reply);
        return m && m->row->StoryReplyLabel() == QStringLiteral("回复动态：") + storyPreview && shown(A()->ComposeTextBox());
    });
}

// B answers the story whose row reads rowText at the user's pace: the row clicked, the reply box B
// sees 0.8 s later, the first key 0.2 s after that and then one a second. The clicks and keys go
// through the X server to whatever lies there or has the keyboard. That row's story shows (its
// words on the canvas, no player over them), it stays while the reply is typed, the keys land in
// the box, and the reply goes. `when` is handed the row's click and makes it (at once without it).
void Driver::rovoziAnswerStoryAtOnce(const QString &rowText, const QString &reply, const QString &suffix,
                                     std::function<void(std::function<void()>)> when, QPoint spot)
{
    const auto B = [this] { return rovoziView(1); };
    auto log = std::make_shared<ViewLog>();
    struct Pace {
        bool rowClicked = false;
        bool boxClicked = false;
        int keys = 0;
        double heldAt = -1; // the story's progress when its reply box took the keyboard
        QString why;        // what the user could not do, or the program did not
    };
    auto pace = std::make_shared<Pace>();
    // The reply box and send button B sees (the tab's or the player's): shown, and nothing over them.
    const auto seen = [B](const QString &ending) -> QWidget * {
        for (QWidget *w : B() ? B()->findChildren<QWidget *>() : QList<QWidget *>())
            if (w->objectName().endsWith(ending) && shown(w) && whyNotClickable(w, w->rect().center()).isEmpty())
                return w;
        return nullptr;
    };
    const auto seenBox = [seen] { return qobject_cast<QLineEdit *>(seen(QStringLiteral("ReplyBox"))); };
    // Another story than the row's on screen, or none: what the user sees is not what was clicked;
    // or the story's time runs on while its reply is written.
    const auto notTheRowsStory = [this, B, seenBox, rowText, log, pace]() -> QString {
        QString what;
        const double progress = B()->ViewModel()->StoryPlaybackProgress();
        if (pace->heldAt >= 0 && progress > pace->heldAt)
            what = QStringLiteral("the story's time runs on (%1 after %2) while its reply is written").arg(progress).arg(pace->heldAt);
        else if (shownChild(B(), QStringLiteral("mediaPlayerOverlay")))
            what = QStringLiteral("the player shows \"%1\" over the stories").arg(B()->ViewModel()->MediaPlayerTitle());
        else if (shownChild(B(), QStringLiteral("storyViewerEmpty")))
            what = QStringLiteral("the story closed under the reply");
        else if (auto *text = shownChild(B(), QStringLiteral("storyText"));
                 text && !text->property("Text").toString().isEmpty() && text->property("Text").toString() != rowText)
            what = QStringLiteral("the canvas shows \"%1\"").arg(text->property("Text").toString());
        if (what.isEmpty())
            return {};
        log->add(what);
        return what + QStringLiteral(" (the box B sees holds \"%1\"; the keyboard is with %2)")
                          .arg(seenBox() ? seenBox()->text() : QString(), named(QApplication::focusWidget()));
    };
    rovoziOpenAccount(1, QStringLiteral("-to-view") + suffix);
    windowActiveStep(QStringLiteral("b-window-active") + suffix);
    m_steps << Step{QStringLiteral("b-story-listed") + suffix, [this, B] { clickLater(navButton(B(), QStringLiteral("◫"))); },
                    [B, rowText] { return storyRow(shownChild<QListWidget>(B(), QStringLiteral("storyList")), rowText) != nullptr; },
                    [this] { return mainWindow(); }, 90s, true};
    const auto schedule = [log](qint64 ms, std::function<void()> what) {
        QTimer::singleShot(std::max<qint64>(0, ms - log->elapsed()), Qt::PreciseTimer, qApp, std::move(what));
    };
    const auto clickRow = [B, rowText, suffix, log, pace, seenBox, reply, schedule, spot] {
        QListWidget *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
        QListWidgetItem *row = storyRow(list, rowText);
        log->start(suffix.mid(1), B());
        // From the moment a reply box has the keyboard the story waits: its progress stands still.
        auto held = std::make_shared<QMetaObject::Connection>();
        *held = QObject::connect(qApp, &QApplication::focusChanged, qApp, [B, log, pace, held](QWidget *, QWidget *now) {
            if (!now || !now->objectName().endsWith(QLatin1String("ReplyBox")))
                return;
            QObject::disconnect(*held);
            pace->heldAt = B()->ViewModel()->StoryPlaybackProgress();
            log->add(QStringLiteral("the box has the keyboard; the story stands at %1").arg(pace->heldAt));
        });
        if (!row) {
            pace->why = QStringLiteral("no row reads \"%1\"").arg(rowText);
            return;
        }
        // The user's pace counts from the press the program took: the box 0.8 s after it, then a key a
        // second.
        const auto paced = [log, pace, seenBox, spot, reply, schedule] {
            pace->rowClicked = true;
            const qint64 t0 = log->elapsed();
            schedule(t0 + 800, [log, pace, seenBox, spot] {
                QLineEdit *box = seenBox();
                if (!box) {
                    pace->why = QStringLiteral("no reply box shows 0.8 s after the row click");
                    return;
                }
                const QPoint at = spot.isNull() ? centreOf(box) : box->window()->mapToGlobal(spot);
                log->pressComing(spot.isNull() ? named(box) : QStringLiteral("the spot of the player's reply box"));
                if (!realClick(at)) {
                    pace->why = QStringLiteral("the X server took no click");
                    return;
                }
                pace->boxClicked = true;
            });
            for (int i = 0; i < reply.size(); ++i)
                schedule(t0 + 1000 + 1000 * i, [log, pace, reply, i] {
                    if (!pace->boxClicked)
                        return;
                    log->add(QStringLiteral("key '%1' pressed").arg(reply.at(i)));
                    if (!realKeys(reply.mid(i, 1)))
                        pace->why = QStringLiteral("the X server took no keys");
                    pace->keys = i + 1;
                });
        };
        log->pressComing(QStringLiteral("the row of \"%1\"").arg(rowText), paced);
        if (!realClick(list->viewport()->mapToGlobal(list->visualItemRect(row).center()))) {
            pace->why = QStringLiteral("the X server took no click");
            return;
        }
    };
    m_steps << Step{QStringLiteral("b-story-row-clicked") + suffix,
                    [clickRow, when] {
                        if (when)
                            when(clickRow);
                        else
                            clickRow();
                    },
                    [this, pace] {
                        m_note = pace->rowClicked ? QStringLiteral("the row was clicked") : QStringLiteral("the row was not clicked yet");
                        return pace->boxClicked;
                    },
                    [this] { return mainWindow(); }, 60s, false,
                    [pace, notTheRowsStory]() -> QString {
                        if (!pace->why.isEmpty())
                            return pace->why;
                        return pace->rowClicked ? notTheRowsStory() : QString();
                    }};
    m_steps << Step{QStringLiteral("b-story-reply-box-clicked") + suffix, {}, [pace] { return pace->keys >= 1; },
                    [this] { return mainWindow(); }, 30s, false,
                    [pace, notTheRowsStory] { return !pace->why.isEmpty() ? pace->why : notTheRowsStory(); }};
    m_steps << Step{QStringLiteral("b-story-reply-typed") + suffix, {},
                    [this, pace, seenBox, reply] {
                        QLineEdit *box = seenBox();
                        m_note = QStringLiteral("after %1 keys the box B sees holds \"%2\"; the keyboard is with %3")
                                     .arg(pace->keys)
                                     .arg(box ? box->text() : QString(), named(QApplication::focusWidget()));
                        return pace->keys == reply.size() && box && box->text() == reply;
                    },
                    [this] { return mainWindow(); }, 30s, false,
                    [pace, notTheRowsStory, seenBox, reply]() -> QString {
                        if (!pace->why.isEmpty())
                            return pace->why;
                        if (QString other = notTheRowsStory(); !other.isEmpty())
                            return other;
                        // A key pressed a second ago that is not in the box went elsewhere.
                        QLineEdit *box = seenBox();
                        const QString typed = reply.left(std::max(0, pace->keys - 1));
                        if (pace->keys > 1 && (!box || !box->text().startsWith(typed)))
                            return QStringLiteral("the keys went elsewhere: the box B sees holds \"%1\" after \"%2\"; the keyboard is with %3")
                                .arg(box ? box->text() : QString(), typed, named(QApplication::focusWidget()));
                        return {};
                    }};
    m_steps << Step{QStringLiteral("b-story-replied") + suffix,
                    [this, log, seen] {
                        QWidget *send = seen(QStringLiteral("ReplySend"));
                        log->pressComing(named(send));
                        if (!send || !realClick(centreOf(send)))
                            refuse(QStringLiteral("no send button to click"));
                    },
                    [this, B, seenBox, log] {
                        const QString status = B()->ViewModel()->StatusText();
                        m_note = QStringLiteral("the status line reads \"%1\"").arg(status);
                        if (!seenBox() || !seenBox()->text().isEmpty() || status != QStringLiteral("已回复动态"))
                            return false;
                        log->stop();
                        return true;
                    },
                    [this] { return mainWindow(); }, 60s};
}

// B opens the picture story whose row reads "图片" first in the list (the newest) and closes its
// player with "关闭"; then B clicks the row of the text story just before the picture's time is up,
// and answers it at the user's pace. The picture's clock ends while the clicked story opens.
void Driver::rovoziRowClickedAsThePictureEnds(const QString &text, const QString &reply)
{
    const auto B = [this] { return rovoziView(1); };
    const QString suffix = QStringLiteral("-after-the-picture");
    rovoziOpenAccount(1, QStringLiteral("-to-view-the-picture"));
    windowActiveStep(QStringLiteral("b-window-active-for-the-picture"));
    m_steps << Step{QStringLiteral("b-pictures-listed"), [this, B] { clickLater(navButton(B(), QStringLiteral("◫"))); },
                    [B] {
                        auto *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
                        return list && list->count() == 4 && storyRow(list, QStringLiteral("图片")) == list->item(0);
                    },
                    [this] { return mainWindow(); }, 90s, true};
    m_steps << Step{QStringLiteral("b-picture-opened"),
                    [this, B] {
                        auto *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
                        if (!realClick(list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center())))
                            refuse(QStringLiteral("the X server took no click"));
                    },
                    [B] { return shownChild(B(), QStringLiteral("mediaPlayerPicture")) != nullptr; },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-picture-closed"),
                    [this, B] {
                        QWidget *close = shownChild(B(), QStringLiteral("mediaPlayerClose"));
                        if (!close || !realClick(centreOf(close)))
                            refuse(QStringLiteral("no 关闭 to click"));
                    },
                    [B] {
                        return !shownChild(B(), QStringLiteral("mediaPlayerOverlay")) && B()->ViewModel()->SelectedStory() &&
                               B()->ViewModel()->StoryPlaybackProgress() < 0.9;
                    },
                    [this] { return mainWindow(); }, 30s};
    // The row is clicked some 10 ms before the tick of the picture's clock that ends its time (its
    // steps are read as they come: one more step ends it). The case needs the closed picture's clock
    // to be the one running out: on a busy machine the picture's time may end while the road gets
    // here, and the text story then plays already (its own end would move on to the next story, as
    // it should). B then opens the picture again and closes it, as a user who missed it would.
    struct Arming {
        std::function<void()> clickRow;
        std::function<void()> arm;
        int reopened = 0;
    };
    auto arming = std::make_shared<Arming>();
    const std::weak_ptr<Arming> weak = arming;
    const auto picture = [B]() -> QString {
        const auto rows = B()->ViewModel()->FilteredStories();
        return rows.isEmpty() ? QString() : rows.first()->Key(); // the newest, a picture (b-pictures-listed)
    };
    const auto pictureRunning = [B, picture] {
        const auto *selected = B()->ViewModel()->SelectedStory();
        return selected && selected->Key() == picture() && !shownChild(B(), QStringLiteral("mediaPlayerOverlay"));
    };
    // Until `ready` holds (bounded), then `then`.
    const auto whenReady = [](std::function<bool()> ready, std::function<void()> then) {
        auto poll = new QTimer(qApp);
        auto bound = std::make_shared<QElapsedTimer>();
        bound->start();
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, bound, ready = std::move(ready), then = std::move(then)] {
            if (ready()) {
                poll->deleteLater();
                poll->stop();
                then();
            } else if (bound->elapsed() > 30000) {
                std::fprintf(stdout, "road log: the picture's player did not come or go within 30 s\n");
                std::fflush(stdout);
                poll->stop();
                poll->deleteLater();
            }
        });
        poll->start();
    };
    arming->arm = [this, B, weak, pictureRunning, whenReady] {
        auto state = weak.lock();
        if (!state)
            return;
        MainViewModel *vm = B()->ViewModel();
        if (!pictureRunning()) {
            if (++state->reopened > 3) {
                say(QStringLiteral("road log: the picture's time ran out before the row could be clicked, three times"));
                return;
            }
            say(QStringLiteral("road log: the picture's time ran out before the row was clicked: B opens it again"));
            auto *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
            if (!list || !list->count() ||
                !realClick(list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center()))) {
                say(QStringLiteral("road log: the picture's row could not be clicked again"));
                return;
            }
            whenReady([B] { return shownChild(B(), QStringLiteral("mediaPlayerClose")) != nullptr; },
                      [B, weak, pictureRunning, whenReady] {
                          if (QWidget *close = shownChild(B(), QStringLiteral("mediaPlayerClose")); !close || !realClick(centreOf(close))) {
                              std::fprintf(stdout, "road log: no 关闭 to click on the picture opened again\n");
                              std::fflush(stdout);
                              return;
                          }
                          whenReady(pictureRunning, [weak] {
                              if (auto again = weak.lock())
                                  again->arm();
                          });
                      });
            return;
        }
        auto clock = std::make_shared<QElapsedTimer>();
        auto last = std::make_shared<std::pair<qint64, double>>(-1, 0.0);
        auto watch = std::make_shared<QMetaObject::Connection>();
        clock->start();
        *watch = QObject::connect(
            vm, &Corvanti::ObservableObject::PropertyChanged, vm,
            [vm, clock, last, watch, weak, pictureRunning](const QString &name) {
                if (name != QLatin1String("StoryPlaybackProgress"))
                    return;
                auto state = weak.lock();
                if (!state) {
                    QObject::disconnect(*watch);
                    return;
                }
                if (!pictureRunning()) {
                    // The picture ended between two of its steps: the case is set up again.
                    QObject::disconnect(*watch);
                    QTimer::singleShot(0, qApp, [weak] {
                        if (auto again = weak.lock())
                            again->arm();
                    });
                    return;
                }
                const double progress = vm->StoryPlaybackProgress();
                const qint64 now = clock->elapsed();
                const auto [then, before] = *last;
                *last = {now, progress};
                if (then < 0 || progress <= before || progress >= 1.0)
                    return;
                const double step = progress - before;
                if (1.0 - progress > step)
                    return;
                QObject::disconnect(*watch);
                const int tick = int(now - then);
                QTimer::singleShot(std::max(0, tick - 10), Qt::PreciseTimer, qApp, state->clickRow);
            });
    };
    rovoziAnswerStoryAtOnce(text, reply, suffix, [arming](std::function<void()> clickRow) {
        arming->clickRow = std::move(clickRow);
        arming->arm();
    });
}

// B opens A's picture story in the player and reads where the player draws its reply box: its
// rectangle, checked against what the screen shows there (the box's left border where the
// rectangle starts, white inside it, the player's dark backdrop above the bar). The spot 40 px into
// the box, in the window's coordinates, goes to CORVANTI_ROAD_STATE.
void Driver::rovoziLearnThePlayersReplyBox()
{
    const auto B = [this] { return rovoziView(1); };
    // A's first story (which asks for its audience) is a text; the picture comes next.
    rovoziPostTextStory(QStringLiteral("Hello from A"), QStringLiteral("-to-learn"), true);
    rovoziPostPictureStory(QColor(0x30, 0xA0, 0x60), QStringLiteral("-picture-to-learn"));
    rovoziOpenAccount(1, QStringLiteral("-to-learn-the-box"));
    windowActiveStep(QStringLiteral("b-window-active-to-learn-the-box"));
    m_steps << Step{QStringLiteral("b-picture-listed-to-learn"), [this, B] { clickLater(navButton(B(), QStringLiteral("◫"))); },
                    [B] { return storyRow(shownChild<QListWidget>(B(), QStringLiteral("storyList")), QStringLiteral("图片")); },
                    [this] { return mainWindow(); }, 90s, true};
    m_steps << Step{QStringLiteral("b-picture-in-the-player"),
                    [this, B] {
                        auto *list = shownChild<QListWidget>(B(), QStringLiteral("storyList"));
                        if (!realClick(list->viewport()->mapToGlobal(list->visualItemRect(storyRow(list, QStringLiteral("图片"))).center())))
                            refuse(QStringLiteral("the X server took no click"));
                    },
                    [B] {
                        QWidget *box = shownChild(B(), QStringLiteral("mediaPlayerStoryReplyBox"));
                        return shownChild(B(), QStringLiteral("mediaPlayerPicture")) && box &&
                               whyNotClickable(box, box->rect().center()).isEmpty();
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-players-reply-box-learned"), {},
                    [this, B] {
                        QWidget *box = shownChild(B(), QStringLiteral("mediaPlayerStoryReplyBox"));
                        QWidget *bar = shownChild(B(), QStringLiteral("mediaPlayerStoryReplyBar"));
                        QWidget *tabs = shownChild(B(), QStringLiteral("storyReplyBox"));
                        if (!box || !bar)
                            return false;
                        const QRect r(box->mapToGlobal(QPoint()), box->size());
                        const int y = r.center().y();
                        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                        const auto light = [&screen](int atX, int atY) { return qGray(screen.pixel(atX, atY)); };
                        int border = -1;
                        for (int x = r.left() - 4; x <= r.left() + 4 && border < 0; ++x)
                            if (light(x, y) < 240)
                                border = x;
                        const QPoint spot(r.left() + 40, y);
                        m_note = QStringLiteral("the player's box at %1,%2 %3x%4 (the tab's at %5) in a %6x%7 window; "
                                                "on the screen its border at x %8, %9 grey 40 px in, %10 above the bar")
                                     .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                     .arg(tabs ? QStringLiteral("%1,%2 %3x%4").arg(tabs->mapToGlobal(QPoint()).x())
                                                     .arg(tabs->mapToGlobal(QPoint()).y()).arg(tabs->width()).arg(tabs->height())
                                               : QStringLiteral("nowhere"))
                                     .arg(mainWindow()->width()).arg(mainWindow()->height())
                                     .arg(border).arg(light(spot.x(), spot.y()))
                                     .arg(light(r.x() + 40, bar->mapToGlobal(QPoint()).y() - 10));
                        if (std::abs(border - r.left()) > 1 || light(spot.x(), spot.y()) < 245 ||
                            light(r.x() + 40, bar->mapToGlobal(QPoint()).y() - 10) > 80)
                            return false;
                        QFile file(env("CORVANTI_ROAD_STATE"));
                        const QPoint in = mainWindow()->mapFromGlobal(spot);
                        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                            file.write(QStringLiteral("%1 %2\n%3\n").arg(in.x()).arg(in.y()).arg(m_note).toUtf8()) < 0)
                            return false;
                        say(QStringLiteral("road log: ") + m_note);
                        return true;
                    },
                    [this] { return mainWindow(); }, 30s};
}

void Driver::rovoziStoriesSteps()
{
    signInSteps();
    rovoziTwoAccountsAndAChat();
    if (env("CORVANTI_ROAD_STORIES") == QLatin1String("learn-the-box")) {
        rovoziLearnThePlayersReplyBox();
        return;
    }
    // Where a user who saw a picture story in the player clicks to begin a reply.
    QPoint spot;
    if (QFile file(env("CORVANTI_ROAD_STATE")); !file.fileName().isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QStringList xy = QString::fromUtf8(file.readLine()).simplified().split(u' ');
        spot = xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
        if (spot.isNull())
            say(QStringLiteral("road failed: no spot of the player's reply box in ") + file.fileName());
    }
    // B's first story view ever, a text story.
    const QString first = QStringLiteral("Morning from A");
    rovoziPostTextStory(first, QStringLiteral("-first"), true);
    rovoziAnswerStoryAtOnce(first, QStringLiteral("Nice one A"), QStringLiteral("-first"), {}, spot);
    rovoziReplyArrived(QStringLiteral("Nice one A"), first, QStringLiteral("-first"));
    if (env("CORVANTI_ROAD_STORIES") != QLatin1String("on-screen"))
        return;
    // A picture, a text and a picture again, the newest first in B's list: B closes the newest
    // picture's player and chooses the text as the picture's time runs out.
    const QString text = QStringLiteral("Evening from A");
    rovoziPostPictureStory(QColor(0x20, 0x80, 0xC0), QStringLiteral("-older-picture"));
    rovoziPostTextStory(text, QStringLiteral("-text"), false);
    rovoziPostPictureStory(QColor(0xC0, 0x60, 0x20), QStringLiteral("-newer-picture"));
    rovoziRowClickedAsThePictureEnds(text, QStringLiteral("Good night"));
    rovoziReplyArrived(QStringLiteral("Good night"), text, QStringLiteral("-after-the-picture"));
}

} // namespace Corvanti::Road
