// Steps of the Rovozi road (phase 1, while B views A's story) where the user types and the text
// must land where the user works, and nothing typed or received is lost without a word:
// - B clicks into the reply box of A's story and, while another window has the keyboard, thinks
//   for longer than the story's time; back in the program the keys (real ones) land in the box: B
//   types a first word, thinks as long again, types the rest and sends it; A finds it in the chat
//   with B.
// - A sends a text, chooses "编辑" in its menu and, without clicking anywhere, retypes it in
//   Chinese: the keys land in the composer (the workstation's account name stays as it was) and
//   the edit reaches B translated.
// - A answers B's story reply with "回复" and types at once; the forward picker's filter takes
//   what is typed at once, and "取消" leaves the keyboard in the composer; a smiling face sent is
//   drawn from its emoji image, in colour.
// - A sends a text file (CORVANTI_ROAD_NOTES) through the file dialog; B opens it, which no program
//   on the road's desktop does (it has no launcher at all): B's status line says so, and that the
//   folder could not be shown either.
// The steps end as they began: B's view shown.
#include "tests/standin/road/RovoziRoadSupport.h"
#include "tests/standin/road/RoadKeys.h"

#include "client/ui/overlays/menus/MessageOverlays.h"
#include "shell/controls/ListBox.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>

namespace Corvanti::Road {

namespace {

// Typed at the keyboard: the keys go wherever the keyboard is, the user clicks nothing first.
// Plain keys for ASCII, pressed through the X server; the input method's committed text for the
// rest, one character (an emoji whole) at a time, to the widget holding the keyboard. Keys reach
// the program later than a commit does: a text typed so holds no key before a commit.
QString typeAtFocus(const QString &text)
{
    QString ascii;
    QString why;
    const auto flush = [&] {
        if (!ascii.isEmpty() && !realKeys(ascii))
            why = QStringLiteral("the X server took no keys");
        ascii.clear();
    };
    for (qsizetype i = 0; i < text.size() && why.isEmpty(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            ascii += c;
            continue;
        }
        if (!ascii.isEmpty())
            return QStringLiteral("keys still on their way before \"%1\"").arg(text.mid(i));
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return QStringLiteral("no widget has the keyboard");
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QInputMethodEvent commit;
        commit.setCommitString(text.mid(i, length));
        QApplication::sendEvent(focus, &commit);
        i += length - 1;
    }
    flush();
    return why;
}

// The share of the widget's pixels drawn in the warm colours of a smiling face (an emoji image);
// a font's outline of the same emoji is black or white.
double warmShare(QWidget *w)
{
    const QImage image = w->grab().toImage();
    qsizetype warm = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 120 && c.blue() < 90 && c.red() - c.blue() > 130)
                ++warm;
        }
    return image.isNull() ? 0.0 : double(warm) / double(image.width() * image.height());
}

// The names the workstation's account entries show.
QStringList entryNames(QWidget *main)
{
    QStringList names;
    for (const char *name : {"tabList", "tabListTop"})
        if (QWidget *list = child(main, QString::fromLatin1(name)); shown(list))
            for (auto *item : list->findChildren<Corvanti::Controls::ListBoxItem *>())
                if (shown(item) && item->Item())
                    names << item->Item()->property("AppName").toString();
    names.sort();
    return names;
}

QString statusLine(RovoziAppView *view)
{
    auto *status = shownChild<QLabel>(view, QStringLiteral("StatusText"));
    return status ? status->text() : QString();
}

std::optional<ShownMessage> fileMessage(RovoziAppView *view, const QString &name)
{
    for (const ShownMessage &m : shownMessages(view))
        if (m.row->HasAttachment() && m.row->AttachmentFileName().value_or(QString()) == name)
            return m;
    return std::nullopt;
}

} // namespace

void Driver::rovoziUiSteps()
{
    const auto A = [this] { return rovoziView(0); };
    const auto B = [this] { return rovoziView(1); };
    const auto clock = std::make_shared<QElapsedTimer>();
    // What the steps learn on the way.
    struct Seen {
        QString note;        // A's text before the edit, as sent
        QString edited;      // its text after the edit, as sent
        QStringList names;   // the workstation's account names before the edit
    };
    const auto seen = std::make_shared<Seen>();
    const QString reply = QStringLiteral("Lovely story, A!");
    const auto storyShows = [B] { return shownChild(B(), QStringLiteral("storyCanvas")) != nullptr; };
    const auto replyBox = [B] { return shownChild<QLineEdit>(B(), QStringLiteral("storyReplyBox")); };

    // The road's display has no window manager: the window the user works in is made the active one,
    // as a window manager makes it when the user clicks it, so that the keyboard follows the focus.
    m_steps << Step{QStringLiteral("window-active"), [this] { mainWindow()->activateWindow(); },
                    [this] { return mainWindow()->isActiveWindow(); }, [this] { return mainWindow(); }, 30s, true};
    // B answers the story as it plays, on its first view: a click into the reply box and a pause to
    // think longer than the story's five seconds, a first word and a pause as long again, the rest;
    // the story waits for the reply all along, while its box has the keyboard with no text in it yet
    // and while it holds the first word. The first pause is spent in another window (a message
    // elsewhere, another program): the box keeps the program's keyboard for when B is back, though
    // it saw its focus go, so a click's focus alone does not keep the story.
    const auto storyWaits = [this, replyBox, storyShows, clock](const QString &since) {
        return [this, replyBox, storyShows, clock, since] {
            m_note = QStringLiteral("%1 ms since %2").arg(clock->elapsed()).arg(since);
            return clock->elapsed() > 6000 && storyShows() && replyBox() && QApplication::focusWidget() == replyBox();
        };
    };
    const auto storyClosed = [storyShows] { return storyShows() ? QString() : QStringLiteral("the story closed under the reply"); };
    m_steps << Step{QStringLiteral("b-story-reply-begun"),
                    [this, replyBox, clock] {
                        clock->start();
                        clickLater(replyBox());
                    },
                    [replyBox, storyShows] {
                        return storyShows() && replyBox() && QApplication::focusWidget() == replyBox() && replyBox()->text().isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s};
    const auto elsewhere = std::make_shared<QPointer<QWidget>>();
    m_steps << Step{QStringLiteral("b-story-reply-another-window"),
                    [elsewhere] {
                        auto *other = new QWidget;
                        other->setAttribute(Qt::WA_DeleteOnClose);
                        other->setWindowTitle(QStringLiteral("Another window"));
                        other->setGeometry(40, 40, 320, 160);
                        other->show();
                        other->activateWindow();
                        *elsewhere = other;
                    },
                    [this, elsewhere, replyBox, storyShows] {
                        return *elsewhere && (*elsewhere)->isActiveWindow() && !mainWindow()->isActiveWindow() &&
                               storyShows() && replyBox() && !replyBox()->hasFocus();
                    },
                    [this] { return mainWindow(); }, 30s, false, storyClosed};
    m_steps << Step{QStringLiteral("b-story-waits-for-the-reply"), {},
                    [this, elsewhere, storyShows, clock] {
                        m_note = QStringLiteral("%1 ms since the click into the box").arg(clock->elapsed());
                        return clock->elapsed() > 6000 && *elsewhere && (*elsewhere)->isActiveWindow() && storyShows();
                    },
                    [this] { return mainWindow(); }, 30s, false, storyClosed};
    m_steps << Step{QStringLiteral("b-story-reply-back-in-the-program"),
                    [this, elsewhere] {
                        if (*elsewhere)
                            (*elsewhere)->close();
                        mainWindow()->activateWindow();
                    },
                    [this, replyBox, storyShows] {
                        return mainWindow()->isActiveWindow() && storyShows() && replyBox() &&
                               QApplication::focusWidget() == replyBox() && replyBox()->text().isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s, false, storyClosed};
    m_steps << Step{QStringLiteral("b-story-reply-first-word"),
                    [this, clock] {
                        clock->start();
                        if (const QString why = typeAtFocus(QStringLiteral("Lovely")); !why.isEmpty())
                            m_note = why;
                    },
                    [replyBox, storyShows] { return storyShows() && replyBox() && replyBox()->text() == QLatin1String("Lovely"); },
                    [this] { return mainWindow(); }, 30s, false, storyClosed};
    m_steps << Step{QStringLiteral("b-story-waits-with-the-first-word"), {}, storyWaits(QStringLiteral("the first word")),
                    [this] { return mainWindow(); }, 30s, false, storyClosed};
    m_steps << Step{QStringLiteral("b-story-reply-typed"), [this] {
                        if (const QString why = typeAtFocus(QStringLiteral(" story, A!")); !why.isEmpty())
                            m_note = why;
                    },
                    [replyBox, storyShows, reply] { return storyShows() && replyBox() && replyBox()->text() == reply; },
                    [this] { return mainWindow(); }, 30s, false, storyClosed};
    m_steps << Step{QStringLiteral("b-story-replied"),
                    [this, B] { clickLater(shownChild(B(), QStringLiteral("storyReplySend"))); },
                    [replyBox] { return replyBox() && replyBox()->text().isEmpty() && replyBox()->isEnabled(); },
                    [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(0, QStringLiteral("-story-reply"));
    m_steps << Step{QStringLiteral("a-chats-for-the-reply"), [this, A] { clickLater(navButton(A(), QStringLiteral("💬"))); },
                    [A] { return !chatRows(A()).isEmpty(); }, [this] { return mainWindow(); }, 30s};
    rovoziOpenChat(0, QStringLiteral("a-story-reply-arrived"), [this, A, reply] {
        m_note = QStringLiteral("the thread shows no \"%1\"").arg(reply);
        return messageWith(A(), reply).has_value() && shown(A()->ComposeTextBox());
    });

    // A sends a text and edits it: right after "编辑" the user types, without clicking anywhere.
    m_steps << Step{QStringLiteral("a-note-sent"),
                    [this, A] {
                        type(A()->ComposeTextBox(), QStringLiteral("See you at noon."));
                        pressLater(A()->ComposeTextBox(), Qt::Key_Return);
                    },
                    [this, A, seen] {
                        const auto m = newestText(A(), true);
                        m_note = m ? QStringLiteral("newest sent: ") + m->row->Body() : QStringLiteral("nothing sent shows");
                        if (!m || !m->row->Body().contains(QStringLiteral("See you at noon")) || lineUnder(m->element).isEmpty())
                            return false;
                        seen->note = m->row->Body();
                        return true;
                    },
                    [this] { return mainWindow(); }, 90s};
    const auto menuRow = [](RovoziAppView *view, const QString &row) -> QWidget * {
        return shownChild(shownChild(view, QStringLiteral("messageMenuCard")), row);
    };
    m_steps << Step{QStringLiteral("a-note-menu"), [this, A, seen] { rovoziHoverGlyph(A(), seen->note, QStringLiteral("…")); },
                    [A, menuRow] { return menuRow(A(), QStringLiteral("编辑")) != nullptr; },
                    [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("a-note-edit-chosen"),
                    [this, A, menuRow, seen] {
                        seen->names = entryNames(mainWindow());
                        clickLater(menuRow(A(), QStringLiteral("编辑")));
                    },
                    [A, seen] {
                        auto *box = qobject_cast<QPlainTextEdit *>(A()->ComposeTextBox());
                        return box && box->toPlainText() == seen->note && !shownChild(A(), QStringLiteral("messageMenuCard")) &&
                               !seen->names.isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s};
    // The user replaces the text with the same in Chinese: all of it selected, then typed.
    const QString chinese = QStringLiteral("明天中午见。");
    m_steps << Step{QStringLiteral("a-note-retyped-in-chinese"),
                    [this, chinese] {
                        if (QWidget *focus = QApplication::focusWidget())
                            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
                        if (const QString why = typeAtFocus(chinese); !why.isEmpty())
                            m_note = why;
                    },
                    [this, A, chinese, seen] {
                        auto *box = qobject_cast<QPlainTextEdit *>(A()->ComposeTextBox());
                        QWidget *focus = QApplication::focusWidget();
                        m_note = QStringLiteral("the keyboard is at %1; the composer holds \"%2\"")
                                     .arg(focus ? describe(focus) : QStringLiteral("nothing"), box ? box->toPlainText() : QString());
                        return box && box->toPlainText() == chinese && entryNames(mainWindow()) == seen->names &&
                               !QApplication::activeModalWidget();
                    },
                    [this] { return mainWindow(); }, 30s, false,
                    [this, seen] {
                        const QStringList now = entryNames(mainWindow());
                        return now == seen->names ? QString()
                                                  : QStringLiteral("the typing renamed an account: ") + now.join(QLatin1Char(','));
                    }};
    m_steps << Step{QStringLiteral("a-note-edited"),
                    [this] {
                        if (QWidget *focus = QApplication::focusWidget())
                            pressLater(focus, Qt::Key_Return);
                    },
                    [this, A, seen] {
                        for (const ShownMessage &m : shownMessages(A()))
                            if (m.row->IsOutgoing() && m.row->IsEdited() && m.row->Body() != seen->note &&
                                !m.row->Body().contains(QStringLiteral("Edited."))) {
                                m_note = QStringLiteral("edited: %1 / line: %2").arg(m.row->Body(), lineUnder(m.element));
                                // Sent translated, with the line its remembered pair gives (never "not
                                // translated" as an earlier message's would be).
                                const QString line = lineUnder(m.element);
                                if (holdsChinese(m.row->Body()) || line.contains(QStringLiteral("不翻译")) ||
                                    !(line.startsWith(QStringLiteral("译文：")) || line.startsWith(QStringLiteral("原文："))))
                                    return false;
                                seen->edited = m.row->Body();
                                return entryNames(mainWindow()) == seen->names;
                            }
                        return false;
                    },
                    [this] { return mainWindow(); }, 90s};

    // A answers B's story reply with "回复" in its menu and types at once, without a click: the keys
    // land in the composer (no account renamed, the client's page still shown) and Return sends
    // the answer as a reply to it.
    const QString answer = QStringLiteral("Thanks, B! Glad you liked it.");
    const auto staysInTheClient = [this, A, seen] {
        if (entryNames(mainWindow()) != seen->names)
            return QStringLiteral("the typing renamed an account: ") + entryNames(mainWindow()).join(QLatin1Char(','));
        return shown(A()) ? QString() : QStringLiteral("the typing left the client's page");
    };
    m_steps << Step{QStringLiteral("a-reply-menu"), [this, A, reply] { rovoziHoverGlyph(A(), reply, QStringLiteral("…")); },
                    [A, menuRow] { return menuRow(A(), QStringLiteral("回复")) != nullptr; },
                    [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("a-reply-chosen"),
                    [this, A, menuRow, seen] {
                        seen->names = entryNames(mainWindow());
                        clickLater(menuRow(A(), QStringLiteral("回复")));
                    },
                    [A] { return shownChild(A(), QStringLiteral("ReplyBanner")) && !shownChild(A(), QStringLiteral("messageMenuCard")); },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-reply-typed-at-once"),
                    [this, answer] {
                        if (const QString why = typeAtFocus(answer); !why.isEmpty())
                            m_note = why;
                    },
                    [this, A, answer] {
                        auto *box = qobject_cast<QPlainTextEdit *>(A()->ComposeTextBox());
                        QWidget *focus = QApplication::focusWidget();
                        m_note = QStringLiteral("the keyboard is at %1; the composer holds \"%2\"")
                                     .arg(focus ? describe(focus) : QStringLiteral("nothing"), box ? box->toPlainText() : QString());
                        return box && box->toPlainText() == answer;
                    },
                    [this] { return mainWindow(); }, 30s, false, staysInTheClient};
    m_steps << Step{QStringLiteral("a-reply-sent"),
                    [this] {
                        if (const QString why = typeAtFocus(QStringLiteral("\n")); !why.isEmpty())
                            m_note = why;
                    },
                    [this, A, reply] {
                        const auto m = newestText(A(), true);
                        m_note = m ? QStringLiteral("newest sent: ") + m->row->Body() : QStringLiteral("nothing sent shows");
                        return m && m->row->Body().contains(QStringLiteral("Glad you liked it")) && m->row->HasQuote() &&
                               m->row->Model().Quote && m->row->Model().Quote->Text.value_or(QString()).contains(reply);
                    },
                    [this] { return mainWindow(); }, 90s, false, staysInTheClient};

    // The same message's "转发": the picker's filter takes what is typed at once; "取消" leaves the
    // keyboard in the composer.
    const auto forwardFilter = [A] { return shownChild<QLineEdit>(A(), QStringLiteral("ForwardFilterBox")); };
    const auto filterText = std::make_shared<QString>();
    m_steps << Step{QStringLiteral("a-forward-menu"), [this, A, reply] { rovoziHoverGlyph(A(), reply, QStringLiteral("…")); },
                    [A, menuRow] { return menuRow(A(), QStringLiteral("转发")) != nullptr; },
                    [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("a-forward-chosen"), [this, A, menuRow] { clickLater(menuRow(A(), QStringLiteral("转发"))); },
                    [forwardFilter] { return forwardFilter() != nullptr; }, [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-forward-filter-typed"),
                    [this, A, filterText] {
                        // The first letters of B's chat as A's list names it.
                        QString title;
                        for (ConversationItemViewModel *row : chatRows(A()))
                            if (row->Id() == rovoziAci(1))
                                title = row->Title();
                        for (const QChar c : title)
                            if (c.unicode() < 0x80 && c.isLetterOrNumber() && filterText->size() < 3)
                                *filterText += c;
                        if (filterText->isEmpty())
                            *filterText = QStringLiteral("b");
                        if (const QString why = typeAtFocus(*filterText); !why.isEmpty())
                            m_note = why;
                    },
                    [this, A, forwardFilter, filterText] {
                        auto *list = shownChild<Quelvan::Controls::Overlays::ForwardTargetList>(A(), QStringLiteral("ForwardTargetList"));
                        QWidget *focus = QApplication::focusWidget();
                        m_note = QStringLiteral("the keyboard is at %1; the filter holds \"%2\"")
                                     .arg(focus ? describe(focus) : QStringLiteral("nothing"),
                                          forwardFilter() ? forwardFilter()->text() : QString());
                        return forwardFilter() && forwardFilter()->text() == *filterText && list && !list->Rows().isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s, false, staysInTheClient};
    m_steps << Step{QStringLiteral("a-forward-cancelled"), [this, A] { clickLater(shownChild(A(), QStringLiteral("forwardPickerCancel"))); },
                    [this, A, forwardFilter] {
                        QWidget *focus = QApplication::focusWidget();
                        m_note = QStringLiteral("the keyboard is at %1").arg(focus ? describe(focus) : QStringLiteral("nothing"));
                        return !forwardFilter() && focus == A()->ComposeTextBox();
                    },
                    [this] { return mainWindow(); }, 30s, false, staysInTheClient};

    // A smiling face typed after a greeting: its bubble draws it from the emoji image, in colour.
    const auto emojiMessage = std::make_shared<QPointer<QWidget>>();
    m_steps << Step{QStringLiteral("a-greeting-typed"),
                    [this] {
                        if (const QString why = typeAtFocus(QStringLiteral("Good morning ")); !why.isEmpty())
                            m_note = why;
                    },
                    [A] {
                        auto *box = qobject_cast<QPlainTextEdit *>(A()->ComposeTextBox());
                        return box && box->toPlainText() == QLatin1String("Good morning ");
                    },
                    [this] { return mainWindow(); }, 30s, false, staysInTheClient};
    m_steps << Step{QStringLiteral("a-emoji-sent"),
                    [this] {
                        if (const QString why = typeAtFocus(QStringLiteral("\U0001F600\n")); !why.isEmpty())
                            m_note = why;
                    },
                    [this, A, emojiMessage] {
                        const auto m = newestText(A(), true);
                        if (!m || !m->row->Body().contains(QStringLiteral("\U0001F600"))) {
                            m_note = m ? QStringLiteral("newest sent: ") + m->row->Body() : QStringLiteral("nothing sent shows");
                            return false;
                        }
                        *emojiMessage = m->element;
                        const double warm = warmShare(m->element);
                        m_note = QStringLiteral("%1 % of the bubble in the face's colours").arg(warm * 100, 0, 'f', 2);
                        return warm > 0.005;
                    },
                    [emojiMessage] { return emojiMessage->data(); }, 90s, false, staysInTheClient};

    // A sends a text file through the file dialog of "文件".
    const QString notes = env("CORVANTI_ROAD_NOTES");
    const QString notesName = QFileInfo(notes).fileName();
    m_steps << Step{QStringLiteral("a-file-menu"), [this, A] { clickLater(shownChild(A(), QStringLiteral("AttachButton"))); },
                    [A] { return shownChild(A(), QStringLiteral("AttachDocument")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-file-dialog"), [this, A] { clickLater(shownChild(A(), QStringLiteral("AttachDocument"))); },
                    [] {
                        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                        return dialog && fileDialogShowsItsFolder(dialog);
                    },
                    [] { return QApplication::activeModalWidget(); }, 30s};
    m_steps << Step{QStringLiteral("a-file-sent"),
                    [this, notes] {
                        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
                        type(name, notes);
                        pressLater(name, Qt::Key_Return);
                    },
                    [this, A, notesName] {
                        const auto m = fileMessage(A(), notesName);
                        m_note = statusLine(A());
                        return m && m->row->IsOutgoing() && !QApplication::activeModalWidget();
                    },
                    [this] { return mainWindow(); }, 90s};

    // B finds the edit translated and the file; opening the file says what came of it.
    rovoziOpenAccount(1, QStringLiteral("-to-open-the-file"));
    m_steps << Step{QStringLiteral("b-chats-for-the-file"), [this, B] { clickLater(navButton(B(), QStringLiteral("💬"))); },
                    [B] { return !chatRows(B()).isEmpty(); }, [this] { return mainWindow(); }, 30s};
    rovoziOpenChat(1, QStringLiteral("b-edit-and-file-arrived"), [this, B, seen, notesName] {
        const auto edited = messageWith(B(), seen->edited);
        const auto file = fileMessage(B(), notesName);
        m_note = QStringLiteral("edit \"%1\" shown %2, file shown %3").arg(seen->edited).arg(bool(edited)).arg(bool(file));
        return edited && edited->row->IsEdited() && !holdsChinese(edited->row->Body()) && file && !messageWith(B(), seen->note);
    });
    m_steps << Step{QStringLiteral("b-file-opened"),
                    [this, B, notesName] {
                        const auto file = fileMessage(B(), notesName);
                        clickLater(file ? shownChild(file->element, QStringLiteral("AttachmentButton")) : nullptr);
                    },
                    [this, B, notesName] {
                        const QString status = statusLine(B());
                        m_note = QStringLiteral("status: ") + status;
                        const QString said = QStringLiteral("无法打开“%1”：没有可以打开它的程序").arg(notesName);
                        // The road's desktop has no launcher and no file manager: neither opens.
                        return status == said + QStringLiteral("，也无法打开所在文件夹");
                    },
                    [this] { return mainWindow(); }, 30s};
}

} // namespace Corvanti::Road
