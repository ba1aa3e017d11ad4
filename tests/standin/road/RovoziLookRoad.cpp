// The Rovozi look road (CORVANTI_ROAD=rovozilook): two Rovozi accounts registered, A's chat with B
// open, then what a user sees and reads, worked only through what the program shows:
// - A writes "see <address> for details" and clicks the address in its own bubble's text: it is a
//   link, and the failure to open it (the road's desktop has no browser) is told on the status line
//   as a click on the link's card tells it.
// - A's settings page taller than the room: at its top the scroll bar's value is 0 and its thumb is
//   drawn at the top; dragged down by its thumb the page is at its end and the thumb drawn at the
//   bottom. A's thread, longer than the room, with the newest in view: the thumb at the bottom;
//   wheeled to the start: at the top. The thumb is read from the pixels: the part of the bar that
//   stands out from the surface behind it, where the style says the slider is.
// - B ticks 深色主题 in its settings: A's client turns dark and A's box shows it ticked (the theme is
//   one for every account), and both accounts' preferences on disk keep it. In the dark theme the
//   chat list's right-click menu of A reads: each row's text 4.5:1 or more, from the pixels.
//   A unticks it again: both are light and B's box shows it.
#include "tests/standin/road/RoadDriver.h"
#include "tests/standin/road/RovoziRoadSupport.h"

#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QCursor>
#include <QDirIterator>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextLayout>

namespace Corvanti::Road {

// The shown entry of the account in the workspace (RovoziRoad.cpp).
Corvanti::Controls::ListBoxItem *rovoziEntry(QWidget *workspace, int account);

namespace {

using Quelvan::Controls::Rendering::EmojiTextBlock;
using Quelvan::Controls::ViewModels::SettingsSection;

const QString Address = QStringLiteral("https://example.invalid/page");
const QString LinkText = QStringLiteral("see ") + Address + QStringLiteral(" for details");

// Where a scroll bar's thumb is drawn, read from its pixels: the rows (or columns) of the bar whose
// middle pixel stands out from the surface beside the bar, the strongest marks only. Empty when
// nothing stands out.
struct Drawn {
    int first = -1;
    int last = -1;
    QString why; // what was read, for the failure line
};

Drawn drawnThumb(QScrollBar *bar)
{
    Drawn d;
    QWidget *window = bar->window();
    const QImage picture = window->grab().toImage().scaled(window->size());
    const QRect onWindow(bar->mapTo(window, QPoint(0, 0)), bar->size());
    const bool vertical = bar->orientation() == Qt::Vertical;
    // The surface the bar lies on: the pixel just beside it, towards the page.
    const QPoint beside = vertical ? QPoint(onWindow.left() - 3, onWindow.center().y())
                                   : QPoint(onWindow.center().x(), onWindow.top() - 3);
    if (!picture.rect().contains(beside)) {
        d.why = QStringLiteral("nothing beside the bar");
        return d;
    }
    const QColor surface = picture.pixelColor(beside);
    const int length = vertical ? onWindow.height() : onWindow.width();
    QList<double> marks;
    double strongest = 1.0;
    for (int i = 0; i < length; ++i) {
        const QPoint at = vertical ? QPoint(onWindow.center().x(), onWindow.top() + i)
                                   : QPoint(onWindow.left() + i, onWindow.center().y());
        const double c = Corvanti::Testing::Contrast(picture.pixelColor(at), surface);
        marks << c;
        strongest = std::max(strongest, c);
    }
    d.why = QStringLiteral("surface %1, strongest mark %2:1").arg(surface.name()).arg(strongest, 0, 'f', 2);
    if (strongest < 1.2)
        return d;
    const double cut = 1.0 + (strongest - 1.0) * 0.6;
    for (int i = 0; i < length; ++i)
        if (marks[i] >= cut) {
            if (d.first < 0)
                d.first = i;
            d.last = i;
        }
    return d;
}

// The slider's place as the bar's style lays it out for its value.
QRect sliderRect(QScrollBar *bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

enum class End { Top, Bottom };

// Why the bar does not show the page at that end with its thumb drawn there; empty when it does.
QString thumbFault(QScrollBar *bar, End end)
{
    if (!shown(bar))
        return QStringLiteral("no scroll bar shows");
    if (bar->maximum() <= 0)
        return QStringLiteral("the page is not taller than its room");
    const int value = bar->value();
    if (end == End::Top ? value != bar->minimum() : value != bar->maximum())
        return QStringLiteral("value %1 of %2..%3").arg(value).arg(bar->minimum()).arg(bar->maximum());
    const QRect slider = sliderRect(bar);
    const bool vertical = bar->orientation() == Qt::Vertical;
    const int from = vertical ? slider.top() : slider.left();
    const int to = vertical ? slider.bottom() : slider.right();
    const int length = vertical ? bar->height() : bar->width();
    const Drawn d = drawnThumb(bar);
    const QString seen = QStringLiteral("drawn %1..%2 (%3), slider %4..%5 of %6")
                             .arg(d.first)
                             .arg(d.last)
                             .arg(d.why)
                             .arg(from)
                             .arg(to)
                             .arg(length);
    if (d.first < 0)
        return QStringLiteral("no thumb stands out: ") + seen;
    // What stands out is the slider itself, most of it, and nothing beyond it.
    if (d.first < from - 3 || d.last > to + 3 || (d.last - d.first + 1) * 10 < (to - from + 1) * 7)
        return QStringLiteral("what stands out is not the slider: ") + seen;
    const bool atThatEnd = end == End::Top ? d.first <= 6 && d.last < length - 6 : d.last >= length - 7 && d.first > 5;
    return atThatEnd ? QString() : QStringLiteral("the thumb is not at the %1: ").arg(end == End::Top ? "top" : "bottom") + seen;
}

// The point of the body's text at the middle of the address (in the body's coordinates).
std::optional<QPoint> addressPoint(EmojiTextBlock *body)
{
    const int index = int(body->Text().indexOf(Address));
    if (index < 0)
        return std::nullopt;
    const QTextDocument &document = body->Document();
    const int middle = index + int(Address.size()) / 2;
    const QTextBlock block = document.findBlock(middle);
    QTextLayout *layout = block.layout();
    if (!layout)
        return std::nullopt;
    const int inBlock = middle - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return std::nullopt;
    const QPointF origin = layout->position();
    const double x = origin.x() + line.cursorToX(inBlock);
    const double y = origin.y() + line.y() + line.height() / 2;
    return QPoint(int(x) + body->contentsMargins().left(), int(y) + body->contentsMargins().top());
}

EmojiTextBlock *linkBody(RovoziAppView *view)
{
    const auto m = newestText(view, true);
    if (!m || !m->row->Body().contains(Address))
        return nullptr;
    return shownChild<EmojiTextBlock>(m->element, QStringLiteral("Body"));
}

QString statusLine(RovoziAppView *view)
{
    auto *status = shownChild<QLabel>(view, QStringLiteral("StatusText"));
    return status ? status->text() : QString();
}

// The settings' nav entry of the section.
QWidget *settingsEntry(RovoziAppView *view, SettingsSection section)
{
    for (QWidget *item : view ? view->findChildren<QWidget *>(QStringLiteral("SettingsNavItem")) : QList<QWidget *>())
        if (shown(item) && item->property("Section").toInt() == int(section))
            return item;
    return nullptr;
}

// The scroll bar of the settings page shown: the page's column is the wider of the panel's two.
QScrollBar *settingsPageBar(RovoziAppView *view)
{
    QWidget *panel = shownChild(view, QStringLiteral("SettingsPanel"));
    QScrollArea *page = nullptr;
    for (QScrollArea *area : panel ? panel->findChildren<QScrollArea *>() : QList<QScrollArea *>())
        if (shown(area) && (!page || area->width() > page->width()))
            page = area;
    return page ? page->verticalScrollBar() : nullptr;
}

QCheckBox *darkBox(RovoziAppView *view)
{
    for (QCheckBox *box : view ? view->findChildren<QCheckBox *>() : QList<QCheckBox *>())
        if (shown(box) && box->text() == QStringLiteral("深色主题"))
            return box;
    return nullptr;
}

// What every account's preferences file on disk says of the theme: "true"/"false" per file.
QStringList themesOnDisk()
{
    QStringList out;
    QDirIterator it(QDir::homePath(), {QStringLiteral("ui-prefs.json")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject prefs = QJsonDocument::fromJson(file.readAll()).object();
        out << (prefs.value(QStringLiteral("IsDarkTheme")).toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    out.sort();
    return out;
}

// A right click a user makes on a control that shows there.
QString rightClick(QWidget *w, QPoint at)
{
    if (QString why = whyNotClickable(w, at); !why.isEmpty())
        return why;
    // The pointer is where the click is: the menu opens there.
    QCursor::setPos(w->mapToGlobal(at));
    QTest::mouseClick(w, Qt::RightButton, {}, at);
    return {};
}

} // namespace

void Driver::rovoziLookSteps()
{
    signInSteps();
    rovoziTwoAccountsAndAChat();
    const auto A = [this] { return rovoziView(0); };
    const auto B = [this] { return rovoziView(1); };

    // The room the client has in the workstation's window, for the record: it shows whole, its
    // corners and its middle under nothing and inside what holds it, and it is no smaller than the
    // smallest room the client's look check reads every screen in (983x447, ClientLookTest).
    m_steps << Step{QStringLiteral("a-room"), [this, A] {
                        QWidget *main = mainWindow();
                        say(QStringLiteral("road note: window %1x%2, client %3x%4")
                                .arg(main->width())
                                .arg(main->height())
                                .arg(A()->width())
                                .arg(A()->height()));
                    },
                    [this, A] {
                        QWidget *client = A();
                        if (!shown(client)) {
                            m_note = QStringLiteral("the client is not shown");
                            return false;
                        }
                        const QRect r = client->rect().adjusted(1, 1, -1, -1);
                        QStringList faults;
                        for (const QPoint at : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center()})
                            if (const QString why = whyNotClickable(client, at); !why.isEmpty())
                                faults << QStringLiteral("%1,%2 %3").arg(at.x()).arg(at.y()).arg(why);
                        if (client->width() < 983 || client->height() < 447)
                            faults << QStringLiteral("smaller than 983x447");
                        m_note = QStringLiteral("client %1x%2: %3")
                                     .arg(client->width())
                                     .arg(client->height())
                                     .arg(faults.join(QStringLiteral("; ")));
                        return faults.isEmpty();
                    },
                    [this] { return mainWindow(); }, 10s};

    // ---- a link in a text ----
    m_steps << Step{QStringLiteral("a-link-text-sent"),
                    [this, A] {
                        type(A()->ComposeTextBox(), LinkText);
                        pressLater(A()->ComposeTextBox(), Qt::Key_Return);
                    },
                    [this, A] {
                        EmojiTextBlock *body = linkBody(A());
                        m_note = QStringLiteral("status: ") + statusLine(A());
                        return body && addressPoint(body) && !statusLine(A()).contains(Address);
                    },
                    [this] { return mainWindow(); }, 90s};
    m_steps << Step{QStringLiteral("a-link-in-text-clicked"),
                    [this, A] {
                        EmojiTextBlock *body = linkBody(A());
                        const auto at = body ? addressPoint(body) : std::nullopt;
                        if (!at) {
                            m_note = QStringLiteral("the address does not show in the text");
                            return;
                        }
                        // The pointer rests on the address first, as a user's does.
                        QTest::mouseMove(body, *at);
                        clickLater(body, *at);
                    },
                    [this, A] {
                        const QString expected = QStringLiteral("无法打开“%1”：系统没有可用的浏览器").arg(Address);
                        m_note = QStringLiteral("status: ") + statusLine(A());
                        return statusLine(A()) == expected;
                    },
                    [this] { return mainWindow(); }, 30s};

    // ---- scroll bars: a settings page ----
    m_steps << Step{QStringLiteral("a-settings"), [this, A] { clickLater(navButton(A(), QStringLiteral("⚙"))); },
                    [A] { return shownChild(A(), QStringLiteral("SettingsPanel")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-settings-page-at-its-top"),
                    [this, A] { clickLater(settingsEntry(A(), SettingsSection::Privacy)); },
                    [this, A] {
                        m_note = thumbFault(settingsPageBar(A()), End::Top);
                        return A()->ViewModel()->CurrentSettingsSection() == SettingsSection::Privacy && m_note.isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-settings-thumb-dragged-down"),
                    [this, A] {
                        QScrollBar *bar = settingsPageBar(A());
                        if (!bar)
                            return;
                        // Pressed on the thumb and dragged to the bar's lower end.
                        const QPoint grip = sliderRect(bar).center();
                        if (const QString why = whyNotClickable(bar, grip); !why.isEmpty()) {
                            refuse(describe(bar) + QStringLiteral(": ") + why);
                            return;
                        }
                        QTest::mousePress(bar, Qt::LeftButton, {}, grip);
                        for (int y = grip.y(); y <= bar->height() + 20; y += 8)
                            QTest::mouseMove(bar, QPoint(grip.x(), y));
                        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(grip.x(), bar->height() + 20));
                    },
                    [this, A] {
                        m_note = thumbFault(settingsPageBar(A()), End::Bottom);
                        return m_note.isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s};

    // ---- the rail's unread count: B writes twice while A reads its settings ----
    rovoziOpenAccount(1, QStringLiteral("-to-write-twice"));
    rovoziOpenChat(1, QStringLiteral("b-chat-with-a"), [B] {
        return shown(B()->ComposeTextBox()) || shownChild(B(), QStringLiteral("MessageRequestBanner"));
    });
    // A's first text came as a request: B accepts it.
    m_steps << Step{QStringLiteral("b-request-accepted"),
                    [this, B] {
                        if (QWidget *banner = shownChild(B(), QStringLiteral("MessageRequestBanner")))
                            clickLater(shownChild<QAbstractButton>(banner, QStringLiteral("接受")));
                    },
                    [B] { return !shownChild(B(), QStringLiteral("MessageRequestBanner")) && shown(B()->ComposeTextBox()); },
                    [this] { return mainWindow(); }, 60s};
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
    rovoziOpenAccount(0, QStringLiteral("-with-two-unread"));
    m_steps << Step{QStringLiteral("a-rail-counts-two"), {},
                    [this, A] {
                        QWidget *badge = nullptr;
                        for (QWidget *b : A()->findChildren<QWidget *>(QStringLiteral("NavBadge")))
                            if (shown(b))
                                badge = b;
                        auto *entry = rovoziEntry(workspace(), 0);
                        const int tab = entry ? entry->property("UnreadMessageCount").toInt() : -1;
                        const QString shownCount = badge ? shownTexts(badge).join(QLatin1Char(' ')) : QString();
                        QString whole;
                        // Every pixel of the badge inside what each of its parents shows.
                        for (QWidget *p = badge; p && p->parentWidget() && !p->isWindow(); p = p->parentWidget()) {
                            const QRect in(badge->mapTo(p->parentWidget(), QPoint(0, 0)), badge->size());
                            if (!p->parentWidget()->rect().contains(in))
                                whole = QStringLiteral("cut by ") + describe(p->parentWidget());
                        }
                        m_note = QStringLiteral("the rail shows \"%1\" (%2), the tab %3").arg(shownCount, whole).arg(tab);
                        return badge && shownCount == QLatin1String("2") && whole.isEmpty() && tab == 2;
                    },
                    [this] { return mainWindow(); }, 60s};

    // ---- scroll bars: a thread longer than the room ----
    m_steps << Step{QStringLiteral("a-chats-to-write"), [this, A] { clickLater(navButton(A(), QStringLiteral("💬"))); },
                    [A] { return !chatRows(A()).isEmpty(); }, [this] { return mainWindow(); }, 30s};
    rovoziOpenChat(0, QStringLiteral("a-thread-opened"), [A] { return shown(A()->ComposeTextBox()); });
    for (int i = 1; i <= 12; ++i) {
        const QString line = QStringLiteral("Line %1 of a long thread.").arg(i);
        m_steps << Step{QStringLiteral("a-thread-line-%1").arg(i, 2, 10, QLatin1Char('0')),
                        [this, A, line] {
                            type(A()->ComposeTextBox(), line);
                            pressLater(A()->ComposeTextBox(), Qt::Key_Return);
                        },
                        [A, i] {
                            const auto m = newestText(A(), true);
                            return m && m->row->Body().contains(QStringLiteral("Line %1 of").arg(i));
                        },
                        [this] { return mainWindow(); }, 60s};
    }
    const auto historyBar = [A]() -> QScrollBar * {
        auto *history = A() ? A()->HistoryDocument() : nullptr;
        return history ? history->verticalScrollBar() : nullptr;
    };
    m_steps << Step{QStringLiteral("a-thread-newest-in-view"), {},
                    [this, historyBar] {
                        m_note = thumbFault(historyBar(), End::Bottom);
                        return m_note.isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-thread-wheeled-to-its-start"),
                    [A] {
                        QWidget *port = A()->HistoryDocument()->viewport();
                        for (int turn = 0; turn < 60; ++turn) {
                            const QPointF centre = port->rect().center();
                            QWheelEvent wheel(centre, port->mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton, {},
                                              Qt::NoScrollPhase, false);
                            QApplication::sendEvent(port, &wheel);
                        }
                    },
                    [this, historyBar] {
                        m_note = thumbFault(historyBar(), End::Top);
                        return m_note.isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s};

    // ---- the theme: B ticks it, A shows it ----
    rovoziOpenAccount(1, QStringLiteral("-to-theme"));
    m_steps << Step{QStringLiteral("b-settings"), [this, B] { clickLater(navButton(B(), QStringLiteral("⚙"))); },
                    [B] { return shownChild(B(), QStringLiteral("SettingsPanel")) != nullptr; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("b-appearance"), [this, B] { clickLater(settingsEntry(B(), SettingsSection::Appearance)); },
                    [B] { return darkBox(B()) && !darkBox(B())->isChecked(); }, [this] { return mainWindow(); }, 30s};
    // A click on the box itself, as a user clicks it (the check box's row is wider than its text).
    const auto clickBox = [this](RovoziAppView *view) {
        QCheckBox *box = darkBox(view);
        clickLater(wheeledIntoView(box), box ? std::optional<QPoint>(QPoint(8, box->height() / 2)) : std::nullopt);
    };
    m_steps << Step{QStringLiteral("b-dark-ticked"), [B, clickBox] { clickBox(B()); },
                    [this, B] {
                        m_note = QStringLiteral("on disk: ") + themesOnDisk().join(QLatin1Char(','));
                        return darkBox(B()) && darkBox(B())->isChecked() && B()->ViewModel()->IsDarkTheme();
                    },
                    [this] { return mainWindow(); }, 30s};
    rovoziOpenAccount(0, QStringLiteral("-in-the-theme"));
    m_steps << Step{QStringLiteral("a-settings-in-the-theme"), [this, A] { clickLater(navButton(A(), QStringLiteral("⚙"))); },
                    [A] { return shownChild(A(), QStringLiteral("SettingsPanel")) != nullptr; },
                    [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("a-appearance-shows-dark"),
                    [this, A] { clickLater(settingsEntry(A(), SettingsSection::Appearance)); },
                    [this, A] {
                        const QStringList disk = themesOnDisk();
                        m_note = QStringLiteral("A's box %1, on disk: %2")
                                     .arg(darkBox(A()) ? (darkBox(A())->isChecked() ? "ticked" : "unticked") : "not shown")
                                     .arg(disk.join(QLatin1Char(',')));
                        // Both clients dark, both boxes ticked, both accounts' preferences keep it.
                        return darkBox(A()) && darkBox(A())->isChecked() && A()->ViewModel()->IsDarkTheme() &&
                               disk == QStringList{QStringLiteral("true"), QStringLiteral("true")};
                    },
                    [this] { return mainWindow(); }, 30s};

    // ---- the chat list's menu in the dark theme ----
    m_steps << Step{QStringLiteral("a-chats-in-the-dark"), [this, A] { clickLater(navButton(A(), QStringLiteral("💬"))); },
                    [A] { return !chatRows(A()).isEmpty(); }, [this] { return mainWindow(); }, 30s};
    const auto listMenu = [A] { return shownChild(A(), QStringLiteral("conversationListMenu")); };
    m_steps << Step{QStringLiteral("a-list-menu-reads-in-the-dark"),
                    [this, A] {
                        auto *list = A()->findChild<QListView *>(QStringLiteral("ConversationList"));
                        const auto rows = chatRows(A());
                        for (int i = 0; i < rows.size(); ++i)
                            if (rows[i]->Id() == rovoziAci(1))
                                if (const QString why = rightClick(list->viewport(),
                                                                   list->visualRect(list->model()->index(i, 0)).center());
                                    !why.isEmpty())
                                    m_note = QStringLiteral("cannot right-click the chat: ") + why;
                    },
                    [this, listMenu] {
                        QWidget *menu = listMenu();
                        if (!menu) {
                            m_note = QStringLiteral("no menu shows");
                            return false;
                        }
                        QStringList read;
                        bool all = true;
                        int rows = 0;
                        for (QWidget *label : menu->findChildren<QWidget *>(QStringLiteral("label"))) {
                            if (!shown(label))
                                continue;
                            ++rows;
                            const double ratio = Corvanti::Testing::RenderedContrast(label);
                            read << QStringLiteral("%1 %2:1").arg(qobject_cast<QLabel *>(label) ? qobject_cast<QLabel *>(label)->text() : QString()).arg(ratio, 0, 'f', 2);
                            all = all && ratio >= 4.5;
                        }
                        m_note = read.join(QStringLiteral(", "));
                        return rows == 5 && all;
                    },
                    [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("a-list-menu-closed"),
                    [this, A] { clickLater(navButton(A(), QStringLiteral("💬"))); },
                    [listMenu] { return !listMenu(); }, [this] { return mainWindow(); }, 30s};

    // ---- A turns it off: both light, B's box shows it ----
    m_steps << Step{QStringLiteral("a-settings-to-untick"), [this, A] { clickLater(navButton(A(), QStringLiteral("⚙"))); },
                    [A] { return darkBox(A()) != nullptr; }, [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("a-dark-unticked"), [A, clickBox] { clickBox(A()); },
                    [this, A, B] {
                        const QStringList disk = themesOnDisk();
                        m_note = QStringLiteral("on disk: ") + disk.join(QLatin1Char(','));
                        return darkBox(A()) && !darkBox(A())->isChecked() && !B()->ViewModel()->IsDarkTheme() &&
                               disk == QStringList{QStringLiteral("false"), QStringLiteral("false")};
                    },
                    [this] { return mainWindow(); }, 30s};
    rovoziOpenAccount(1, QStringLiteral("-light-again"));
    m_steps << Step{QStringLiteral("b-box-unticked"), {},
                    [B] { return darkBox(B()) && !darkBox(B())->isChecked(); }, [this] { return mainWindow(); }, 30s};
}

} // namespace Corvanti::Road
