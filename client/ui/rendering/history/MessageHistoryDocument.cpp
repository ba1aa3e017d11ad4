#include "client/ui/rendering/history/MessageHistoryDocument.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"
#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageItemParts.h"
#include "client/ui/rendering/history/MessageListItem.h"
#include "client/ui/rendering/text/TranslationLine.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace Quelvan::Controls::Rendering {

using ViewModels::MessageItemViewModel;

namespace {

bool notBlank(const QString &text)
{
    return !text.trimmed().isEmpty();
}

// A message's block in the column: a text row's parts (bubble and toolbar in reading order, then
// the item when it needs one) or the item alone.
class HistoryRow : public QWidget {
public:
    explicit HistoryRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("HistoryRow"));
        setMouseTracking(true);
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
    }

    void AddLine(QWidget *first, QWidget *second, bool outgoing)
    {
        // A layout in the row's, not a widget of its own: one widget less to build and show a row.
        auto *layout = new QHBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (outgoing)
            layout->addStretch(1);
        layout->addWidget(first, 0, Qt::AlignTop);
        layout->addWidget(second, 0, Qt::AlignTop);
        if (!outgoing)
            layout->addStretch(1);
        m_layout->addLayout(layout);
        m_parts << first << second;
    }

    void AddItem(QWidget *item)
    {
        m_layout->addWidget(item);
        m_parts << item;
    }

    QList<QWidget *> m_parts;

private:
    QVBoxLayout *m_layout;
};

QString shapeKey(const MessageItemViewModel &row, bool plain, bool full, double bodyWidth)
{
    // The theme too: the blocks read its colours once, when they are built.
    return QStringLiteral("%1%2%3%4%5|%6|%7")
        .arg(plain ? u'p' : u'-')
        .arg(full ? u'f' : u'-')
        .arg(row.IsOutgoing() ? u'o' : u'i')
        .arg(AppTheme::IsDark() ? u'd' : u'l')
        .arg(row.UnreadDividerLabel().isEmpty() ? u'-' : u'u')
        .arg(bodyWidth, 0, 'f', 1)
        .arg(row.DayHeader());
}

QString fillKey(const MessageItemViewModel &row)
{
    return QStringList{row.Body(),
                       row.SenderLabel(),
                       row.MetaLabel(),
                       row.BubbleForeground(),
                       row.BubbleBackground(),
                       row.TextStyleSignature(),
                       row.SearchHighlightQuery(),
                       row.IsOutgoing() ? QStringLiteral("o") : QStringLiteral("i"),
                       AppTheme::MessageMeta()}
        .join(QChar(0x1F));
}

// The bubble follows its row until the next reset: the body and meta refill it, a processed line
// adds its translation, a change of styles or search refills it (a revealed spoiler shows).
void watch(HistoryTextBox *box, HistoryBubble *bubble)
{
    MessageItemViewModel *row = bubble->Row();
    if (!row)
        return;
    QPointer<HistoryTextBox> guardBox(box);
    QPointer<HistoryBubble> guardBubble(bubble);
    const auto connection = QObject::connect(
        row, &Corvanti::ObservableObject::PropertyChanged, bubble, [guardBox, guardBubble](const QString &name) {
            if (!guardBox || !guardBubble)
                return;
            if (name == u"Body" || name == u"MetaLabel" || name == u"TextStyleSignature" ||
                name == u"SearchHighlightQuery" || name == u"BubbleForeground")
                MessageHistoryDocument::FillBubble(guardBox, guardBubble);
            else if (name == u"ProcessedLine" || name == u"ProcessedDisplay")
                MessageHistoryDocument::EnsureTranslation(guardBox, guardBubble);
            else if (name == u"BubbleBackground" && guardBubble->Row())
                guardBubble->SetBackground(guardBubble->Row()->BubbleBackground());
        });
    box->AddDetach([connection] { QObject::disconnect(connection); });
}

QWidget *dayHeader(const QString &text, QWidget *parent)
{
    auto *header = new Parts::ItemText(12, parent);
    header->setObjectName(QStringLiteral("DayHeaderBlock"));
    header->setAlignment(Qt::AlignHCenter);
    header->setContentsMargins(0, 6, 0, 6);
    header->SetForeground(AppTheme::MessageMeta());
    header->setText(text);
    header->setMouseTracking(true);
    return header;
}

} // namespace

HistoryTextBox *MessageHistoryDocument::Create(QWidget *parent)
{
    auto *box = new HistoryTextBox(parent);
    box->SetBackground(AppTheme::Surface());
    return box;
}

void MessageHistoryDocument::PinToEnd(QWidget *box)
{
    if (auto *history = qobject_cast<HistoryTextBox *>(box)) {
        history->PinToEnd();
    } else if (auto *area = qobject_cast<QAbstractScrollArea *>(box)) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
}

void MessageHistoryDocument::Reset(QWidget *box)
{
    auto *history = qobject_cast<HistoryTextBox *>(box);
    if (!history)
        return;
    history->ClearDocumentBindings();
    history->ResetBlocks();
    history->m_styles.clear();
}

double MessageHistoryDocument::BodyPixelWidth(QWidget *box)
{
    double width = box ? box->width() : 0;
    if (width < 80) // not laid out yet
        width = 800;
    return std::max(120.0, (width - 32) * BodyWidthRatio);
}

bool MessageHistoryDocument::IsPlainText(const MessageItemViewModel &row)
{
    // A link's button stands in the message's bubble, under its text and translation: a text with a
    // link is one item, not a text bubble with a second bubble for the link after it.
    return row.HasVisibleBody() && !row.HasAttachment() && !row.HasQuote() && !row.HasStoryReply() &&
           !row.HasLinkPreview() && !row.HasSharedContact() && !row.HasPoll() && !row.IsViewOnce() &&
           row.BodyLinkUrl().isEmpty();
}

bool MessageHistoryDocument::NeedsFullItem(const MessageItemViewModel &row)
{
    // The unread divider of a text row is the document's own block above its bubble.
    return row.IsSelectionMode() || !row.ReactionsLabel().isEmpty() || notBlank(row.ReactionAuthorsLabel()) ||
           notBlank(row.ReactionAuthorUsernameLine()) || !row.BodyLinkUrl().isEmpty() ||
           notBlank(row.AdminDeleteUsernameLine()) || row.ShowMentionChip0() || row.ShowMentionChip1() ||
           row.ShowMentionChip2() || row.ShowMentionChip3() || row.ShowMentionChip4();
}

int MessageHistoryDocument::Style(QWidget *box, const QString &foreground, double size, const QString &background)
{
    auto *history = qobject_cast<HistoryTextBox *>(box);
    return history ? history->Style(foreground, size, background) : -1;
}

void MessageHistoryDocument::FillBubble(HistoryTextBox *box, HistoryBubble *bubble)
{
    MessageItemViewModel *row = bubble->Row();
    if (box)
        box->ForgetTranslation(bubble);
    bubble->Clear();
    if (!row)
        return;
    bubble->SetBackground(row->BubbleBackground());
    const auto style = [box, bubble](const QString &foreground, double size) {
        bubble->UsedStyles.append({size, foreground});
        if (box)
            return box->StyleFormat(box->Style(foreground, size));
        QTextCharFormat format;
        format.setForeground(Parts::ColourOf(foreground));
        format.setProperty(QTextFormat::FontPixelSize, int(size));
        return format;
    };
    QTextDocument &document = bubble->Text()->Document();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    const QTextCharFormat bodyStyle = style(row->BubbleForeground(), 13);
    if (!row->SenderLabel().isEmpty()) {
        const QTextCharFormat senderStyle =
            style(row->IsOutgoing() ? QStringLiteral("#DDE0FF") : QStringLiteral("#3B45FD"), 11);
        cursor.insertText(row->SenderLabel(), senderStyle);
        cursor.insertText(QStringLiteral("\n"), senderStyle);
    }
    EmojiTextContent body;
    body.Text = row->Body();
    body.FontSize = 13;
    body.Foreground = Parts::ColourOf(row->BubbleForeground());
    body.Styles = row->TextStyles();
    body.SearchHighlightQuery = row->SearchHighlightQuery();
    QPointer<MessageItemViewModel> guard(row);
    body.IsSpoilerRevealed = [guard](int index) { return guard && guard->IsSpoilerRevealed(index); };
    cursor.setCharFormat(bodyStyle);
    EmojiTextBlock::Render(cursor, body);
    if (!row->MetaLabel().isEmpty()) {
        // The time and ticks flow after the last line of the body, 8 from its end.
        QTextCharFormat meta;
        meta.setFontFamilies({AppFonts::UiFontFamily});
        meta.setProperty(QTextFormat::FontPixelSize, 10);
        meta.setForeground(Parts::ColourOf(row->IsOutgoing() ? QStringLiteral("#DDE0FF") : AppTheme::MessageMeta()));
        QTextCharFormat gap = meta;
        gap.setProperty(QTextFormat::FontPixelSize, 16);
        cursor.insertText(QStringLiteral("\u2002"), gap);
        // Isolated, the time keeps its own direction beside a text of the other: its digits would
        // otherwise join a right-to-left run and part it from its letters.
        cursor.insertText(QChar(0x2068) + row->MetaLabel() + QChar(0x2069), meta);
    }
    cursor.endEditBlock();
    bubble->Text()->Changed();
    bubble->FillKey = fillKey(*row);
    EnsureTranslation(box, bubble);
}

void MessageHistoryDocument::EnsureTranslation(HistoryTextBox *box, HistoryBubble *bubble)
{
    MessageItemViewModel *row = bubble->Row();
    if (!row || row->ProcessedLine().isEmpty() || !box)
        return;
    if (!box->TryMarkTranslation(bubble))
        return;
    bubble->AddTranslationSlot(TranslationLine::Create(bubble->BodyWidth(), row));
}

HistoryTextBox::Entry MessageHistoryDocument::buildEntry(HistoryTextBox *history,
                                                       const ViewModels::MainViewModel::MessageRow &shared,
                                                       const QString &key, bool plain, bool full, double bodyWidth,
                                                       QWidget *page)
{
    MessageItemViewModel &row = *shared;
    HistoryTextBox::Entry entry;
    entry.Row = shared;
    entry.Key = key;
    if (!row.DayHeader().isEmpty()) {
        entry.DayHeader = dayHeader(row.DayHeader(), page);
        entry.DayHeader->installEventFilter(history);
    }
    auto *block = new HistoryRow(page);
    block->installEventFilter(history);
    entry.RowBlock = block;
    if (plain) {
        // The divider stands above the first new message, not between its text and its time.
        if (!row.UnreadDividerLabel().isEmpty())
            block->AddItem(MessageListItem::UnreadDivider(&row, block));
        auto *bubble = new HistoryBubble(&row, bodyWidth, block);
        FillBubble(history, bubble);
        watch(history, bubble);
        auto *toolbar = new MessageHoverActions(&row, block);
        if (row.IsOutgoing())
            block->AddLine(toolbar, bubble, true);
        else
            block->AddLine(bubble, toolbar, false);
        history->TrackHover(block, toolbar);
        entry.Bubble = bubble;
        entry.Toolbar = toolbar;
    }
    if (full) {
        auto *item = new MessageListItem(block);
        item->HideBodyText = plain;
        item->HideBubble = plain;
        item->HideUnreadDivider = plain;
        item->HideDayHeader = !row.DayHeader().isEmpty();
        item->SetDataContext(&row);
        block->AddItem(item);
        entry.Item = item;
    }
    return entry;
}

bool MessageHistoryDocument::Prepend(QWidget *box, const QList<ViewModels::MainViewModel::MessageRow> &rows)
{
    auto *history = qobject_cast<HistoryTextBox *>(box);
    if (!history)
        return false;
    const QList<HistoryTextBox::Entry> &shown = history->m_entries;
    const qsizetype older = rows.size() - shown.size();
    if (shown.isEmpty() || older <= 0)
        return false;
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (rows[older + i].get() != shown[i].Row.get())
            return false;
    for (qsizetype i = 0; i < older; ++i)
        if (!rows[i])
            return false;
    // Only the first row shown can change with rows above it (its day header); the others keep
    // their blocks, which follow their rows through their own bindings.
    const double bodyWidth = BodyPixelWidth(history);
    const MessageItemViewModel &boundary = *shown.first().Row;
    const bool boundaryPlain = IsPlainText(boundary);
    if (shapeKey(boundary, boundaryPlain, !boundaryPlain || NeedsFullItem(boundary), bodyWidth) != shown.first().Key)
        return false;
    // Built in a page of their own, hidden until it is put in: the blocks shown stay where they are
    // in their pages, and only the pages move.
    QWidget *page = history->NewPage();
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    QList<HistoryTextBox::Entry> entries;
    entries.reserve(older);
    for (qsizetype i = 0; i < older; ++i) {
        const MessageItemViewModel &row = *rows[i];
        const bool plain = IsPlainText(row);
        const bool full = !plain || NeedsFullItem(row);
        HistoryTextBox::Entry entry =
            buildEntry(history, rows[i], shapeKey(row, plain, full, bodyWidth), plain, full, bodyWidth, page);
        for (QWidget *block : {entry.DayHeader.data(), entry.RowBlock.data()})
            if (block) {
                layout->addWidget(block);
                history->ShowBlock(block);
            }
        entries << std::move(entry);
    }
    history->PrependEntries(page, std::move(entries));
    history->SettleAnchor();
    return true;
}

void MessageHistoryDocument::Add(QWidget *box, const QList<ViewModels::MainViewModel::MessageRow> &rows)
{
    auto *history = qobject_cast<HistoryTextBox *>(box);
    if (!history)
        return;
    const double bodyWidth = BodyPixelWidth(history);
    history->HoldLayout(true);
    for (const auto &shared : rows) {
        if (!shared)
            continue;
        MessageItemViewModel &row = *shared;
        const bool plain = IsPlainText(row);
        const bool full = !plain || NeedsFullItem(row);
        const QString key = shapeKey(row, plain, full, bodyWidth);

        if (auto reused = history->TakeParked(&row, key)) {
            // The same message in the same shape: its blocks follow the row through their bindings;
            // the bubble is filled again only when what it shows changed.
            if (HistoryBubble *bubble = reused->Bubble) {
                if (bubble->FillKey != fillKey(row) ||
                    (bubble->TranslationLineCount() > 0 && row.ProcessedLine().isEmpty())) {
                    FillBubble(history, bubble);
                } else {
                    for (const auto &[size, foreground] : bubble->UsedStyles)
                        history->Style(foreground, size);
                    if (bubble->TranslationLineCount() > 0)
                        history->TryMarkTranslation(bubble);
                    else
                        EnsureTranslation(history, bubble);
                }
                watch(history, bubble);
                history->TrackHover(reused->RowBlock, reused->Toolbar);
            }
            history->AppendEntry(std::move(*reused));
            continue;
        }

        history->AppendEntry(buildEntry(history, shared, key, plain, full, bodyWidth, history->PageForNewBlock()));
    }
    history->HoldLayout(false);
    history->EndRebuild();
    history->SettleAnchor();
}

QList<QWidget *> MessageHistoryDocument::RowParts(const QWidget *row)
{
    if (const auto *history = dynamic_cast<const HistoryRow *>(row))
        return history->m_parts;
    return {};
}

} // namespace Quelvan::Controls::Rendering
