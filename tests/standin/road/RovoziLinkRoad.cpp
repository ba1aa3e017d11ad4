// A text with a link on the Rovozi road: A writes one (link previews on, as they are at first; the
// page cannot be fetched, so no preview comes, and A's status line says so), and both A's and B's
// history show it as one bubble holding the text, its translation line and the link's button with
// the address.
#include "tests/standin/road/RoadDriver.h"
#include "tests/standin/road/RovoziRoadSupport.h"

#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageListItem.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"
#include "client/ui/views/RovoziAppView.h"

namespace Corvanti::Road {

namespace {

using Quelvan::Controls::RovoziAppView;
using Quelvan::Controls::Rendering::HistoryBubble;
using Quelvan::Controls::Rendering::MessageListItem;

// A reserved name that no resolver knows: the preview's fetch ends at the lookup.
const QString LinkAddress = QStringLiteral("https://example.invalid/page");
const QString LinkText = QStringLiteral("look ") + LinkAddress;

// The client view the workstation shows now (the account whose entry was clicked last).
RovoziAppView *shownClient(QWidget *main)
{
    for (auto *view : main ? main->findChildren<RovoziAppView *>() : QList<RovoziAppView *>())
        if (shown(view))
            return view;
    return nullptr;
}

// Why the history does not show the message with the link (its text as the sending translation
// made it) as one bubble with its translation line
// and its address; empty when it does.
QString linkBubbleFault(RovoziAppView *view)
{
    QWidget *history = view ? view->HistoryDocument() : nullptr;
    if (!shown(history))
        return QStringLiteral("no history shows");
    for (auto *bubble : history->findChildren<HistoryBubble *>())
        if (shown(bubble) && bubble->Row() && bubble->Row()->Body().contains(LinkAddress))
            return QStringLiteral("the link's text stands in a text bubble of its own");
    QList<MessageListItem *> items;
    for (auto *item : history->findChildren<MessageListItem *>())
        if (shown(item) && item->DataContext() && item->DataContext()->Body().contains(LinkAddress))
            items << item;
    if (items.isEmpty())
        return QStringLiteral("the link's message does not show");
    if (items.size() > 1)
        return QStringLiteral("the link's message shows %1 times").arg(items.size());
    MessageListItem *item = items.first();
    QStringList bubbles;
    for (QWidget *w : item->findChildren<QWidget *>(QStringLiteral("Bubble")))
        if (shown(w))
            bubbles << describe(w);
    if (bubbles.size() != 1)
        return QStringLiteral("%1 bubbles: %2").arg(bubbles.size()).arg(bubbles.join(QLatin1Char(',')));
    QWidget *bubble = nullptr;
    for (QWidget *w : item->findChildren<QWidget *>(QStringLiteral("Bubble")))
        if (shown(w))
            bubble = w;
    const auto inBubble = [bubble](const QString &name) -> QWidget * {
        for (QWidget *w : bubble->findChildren<QWidget *>(name))
            if (shown(w))
                return w;
        return nullptr;
    };
    auto *body = inBubble(QStringLiteral("Body"));
    if (!body || body->property("Text").toString() != item->DataContext()->Body())
        return QStringLiteral("the bubble does not show the text");
    QStringList lines;
    for (QWidget *w : bubble->findChildren<QWidget *>(QStringLiteral("TranslationText")))
        if (shown(w))
            lines << w->property("Text").toString().trimmed();
    if (lines.size() != 1 || lines.first().isEmpty())
        return QStringLiteral("the bubble shows %1 translation lines: %2").arg(lines.size()).arg(lines.join(QLatin1Char('|')));
    QWidget *button = inBubble(QStringLiteral("BodyLinkButton"));
    QStringList shownTexts;
    for (QLabel *label : button ? button->findChildren<QLabel *>() : QList<QLabel *>())
        if (shown(label))
            shownTexts << label->text();
    if (shownTexts != QStringList{LinkAddress})
        return QStringLiteral("the link's button shows \"%1\"").arg(shownTexts.join(QLatin1Char('|')));
    // Nothing else of the message in another bubble of the history.
    int elsewhere = 0;
    for (QWidget *w : history->findChildren<QWidget *>(QStringLiteral("TranslationText")))
        if (shown(w) && !bubble->isAncestorOf(w) && w->property("Text").toString().trimmed() == lines.first())
            ++elsewhere;
    if (elsewhere > 0)
        return QStringLiteral("its translation line shows %1 more times").arg(elsewhere);
    return {};
}

} // namespace

void Driver::rovoziLinkSteps()
{
    rovoziOpenAccount(0, QStringLiteral("-to-link"));
    m_steps << Step{QStringLiteral("a-link-typed"),
                    [this] { type(shownClient(mainWindow())->ComposeTextBox(), LinkText); },
                    [this] {
                        auto *box = qobject_cast<QPlainTextEdit *>(shownClient(mainWindow())->ComposeTextBox());
                        return box && box->toPlainText() == LinkText;
                    },
                    [this] { return mainWindow(); }, 30s};
    const auto oneBubble = [this] {
        m_note = linkBubbleFault(shownClient(mainWindow()));
        return m_note.isEmpty();
    };
    m_steps << Step{QStringLiteral("a-link-sent"),
                    [this] { pressLater(shownClient(mainWindow())->ComposeTextBox(), Qt::Key_Return); },
                    [this, oneBubble] {
                        if (!oneBubble())
                            return false;
                        auto *status = shownChild<QLabel>(shownClient(mainWindow()), QStringLiteral("StatusText"));
                        m_note = QStringLiteral("status line: ") + (status ? status->text() : QStringLiteral("none"));
                        return status && status->text() == QStringLiteral("已发送，链接预览生成失败");
                    },
                    [this] { return mainWindow(); }, 90s};
    rovoziOpenAccount(1, QStringLiteral("-to-see-link"));
    rovoziOpenChat(1, QStringLiteral("b-link-shown"), oneBubble);
}

} // namespace Corvanti::Road
