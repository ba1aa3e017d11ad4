/*
 * Builds the widgets of one message a single time, when SetDataContext first receives a row, and
 * ties them to the row's properties by name through a RowBinder. InitializeComponent stacks the
 * day header, the divider and the message row; the message row builds the bubble column, and that
 * builds the toolbar and the bubble, each builder handing its widget up to its caller. The Hide
 * flags are read during this build, so they must be set before it. Clicks go back through the
 * guarded m_row pointer to the row's requests. Enter and leave events end in SyncHoverActions,
 * which switches the toolbar without changing the layout.
 */
#include "client/ui/rendering/history/MessageListItem.h"

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageItemParts.h"
#include "client/ui/rendering/text/TranslationLine.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace Quelvan::Controls::Rendering {

using ViewModels::MessageItemViewModel;
using namespace Parts;

namespace {

constexpr int ColumnMaxWidth = 400;

// The row's presses that no element took: a right press opens the menu outside selection mode; in
// selection mode any press toggles the selection and travels on.
class MessageRowArea : public QWidget {
public:
    MessageRowArea(QPointer<MessageItemViewModel> row, QWidget *parent) : QWidget(parent), m_row(std::move(row))
    {
        setObjectName(QStringLiteral("MessageRow"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // A mouse event arrives accepted, so without this line the override would swallow every
        // press. Only the right press below takes it back.
        event->ignore();
        if (!m_row)
            return;
        // Tested before the button, so a right press in selection mode toggles the message and
        // opens no menu.
        if (m_row->IsSelectionMode()) {
            m_row->RequestToggleSelection();
            return;
        }
        if (event->button() == Qt::RightButton) {
            event->accept();
            m_row->RequestContextMenu();
        }
    }

private:
    QPointer<MessageItemViewModel> m_row;
};

// The unread divider's line, 1 high, 9 from the top of its 18.
class DividerLine : public QWidget {
public:
    explicit DividerLine(QWidget *parent) : QWidget(parent) { setFixedHeight(18); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is looked up at each paint instead of being stored. Child widgets are painted
        // after their parent, which is what lets a label box cover the middle of this line.
        painter.fillRect(QRect(0, 9, width(), 1), ColourOf(AppTheme::Border()));
    }
};

// The spacer before the content takes the free room for an outgoing message, the one after it
// for an incoming one.
void SideSpacers(QBoxLayout *layout, QSpacerItem *before, QSpacerItem *after, bool outgoing)
{
    // Only a spacer has a stretch: the content keeps its own width however it grows.
    const auto room = [layout](QSpacerItem *spacer, bool takes) {
        // With outgoing true, the spacer before the content becomes Expanding with stretch 1 and
        // the one after it Fixed with stretch 0, so the content is pushed to the right; false
        // mirrors this.
        spacer->changeSize(0, 0, takes ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Minimum);
        // The stretch is set by position, so both spacers must already be in the layout when this
        // runs.
        layout->setStretch(layout->indexOf(spacer), takes ? 1 : 0);
    };
    room(before, outgoing);
    room(after, !outgoing);
    // A spacer's changeSize does not tell its layout; without this the layout could go on using
    // the sizes it has cached.
    layout->invalidate();
}

} // namespace

MessageListItem::MessageListItem(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MessageListItem"));
}

MessageListItem::~MessageListItem() = default;

void MessageListItem::SetDataContext(MessageItemViewModel *row)
{
    // m_binder doubles as the sign that the tree is built: a second call does nothing, even with
    // another row. A null row leaves the item unbuilt, so a later call can still build it.
    if (m_binder || !row)
        return;
    // Stored before the build, because the builders read m_row and copy it into their handlers.
    m_row = row;
    InitializeComponent();
    // Comes after the build, since the toolbar does not exist before it; a pointer that entered
    // earlier is taken into account here.
    SyncHoverActions();
}

double MessageListItem::HoverOpacity() const
{
    // Before the build there is no effect yet, and the toolbar counts as fully transparent.
    return m_hoverEffect ? m_hoverEffect->opacity() : 0;
}

void MessageListItem::InitializeComponent()
{
    // Created before any builder runs, because they bind their elements through it.
    m_binder = new RowBinder(m_row, this);
    auto *stack = Column(this, 16, 2, 16, 2);
    stack->addWidget(BuildDayHeader());
    // With the flag set the divider is not created at all, so nothing of it takes room in the
    // stack.
    if (!HideUnreadDivider)
        stack->addWidget(UnreadDivider(m_row, this));
    stack->addWidget(BuildMessageRow());
}

QWidget *MessageListItem::BuildDayHeader()
{
    auto *header = new ItemText(12, this);
    header->setObjectName(QStringLiteral("DayHeader"));
    header->setAlignment(Qt::AlignHCenter);
    header->SetForeground(AppTheme::MessageMeta());
    header->setContentsMargins(0, 14, 0, 10);
    m_binder->Text(header, "DayHeader");
    // When the flag is set, HasDayHeader is left unbound, so a later change of that property
    // cannot bring the header back. The parts hidden by HideBubble and HideBodyText below follow
    // the same pattern.
    if (HideDayHeader)
        header->setVisible(false);
    else
        m_binder->Visible(header, "HasDayHeader");
    return header;
}

// Static, so a divider can stand without an item around it. For that reason it makes a binder of
// its own for the given row instead of using m_binder.
QWidget *MessageListItem::UnreadDivider(MessageItemViewModel *row, QWidget *parent)
{
    auto *divider = new QWidget(parent);
    divider->setObjectName(QStringLiteral("UnreadDivider"));
    auto *binder = new RowBinder(row, divider);
    // The two pointers are captured by value, so the build does not depend on this call's locals
    // still being there.
    BuildWhenShown(binder, divider, "HasUnreadDivider", [binder, divider] {
        auto *layout = Column(divider, 0, 8, 0, 10);
        auto *overlay = new DividerLine(divider);
        auto *centre = new QHBoxLayout(overlay);
        centre->setContentsMargins(0, 0, 0, 0);
        // This stretch and the equal one after the label box share the free width, which keeps the
        // box in the middle of the line.
        centre->addStretch(1);
        // The label's box masks the line behind the label.
        auto *labelBox = new RoundedBlock(0, overlay);
        labelBox->SetBackground(AppTheme::Surface());
        labelBox->SetBox({}, QMargins(12, 0, 12, 0));
        auto *boxLayout = Column(labelBox);
        auto *label = new ItemText(12, labelBox, true);
        label->setObjectName(QStringLiteral("UnreadDividerLabel"));
        label->setWordWrap(false);
        label->SetForeground(AppTheme::Text());
        binder->Text(label, "UnreadDividerLabel");
        boxLayout->addWidget(label);
        centre->addWidget(labelBox);
        centre->addStretch(1);
        layout->addWidget(overlay);
    });
    return divider;
}

// Lays out, from left to right, the selection mark, a spacer, the bubble column and a second
// spacer. Only the column changes sides with IsOutgoing; the mark keeps its place at the start of
// the row for both directions.
QWidget *MessageListItem::BuildMessageRow()
{
    auto *row = new MessageRowArea(m_row, this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *mark = new QPushButton(QStringLiteral("☐"), row);
    mark->setObjectName(QStringLiteral("SelectionMark"));
    mark->setFixedSize(32, 32);
    mark->setFlat(true);
    // A click on the mark must not take the keyboard focus from the widget that has it.
    mark->setFocusPolicy(Qt::NoFocus);
    mark->setFont(UiFont(18));
    // The mark is text in the button's colour: the style's dark ink would not show in the dark theme.
    const auto markColour = [mark, light = mark->palette()] {
        QPalette p = light;
        if (AppTheme::IsDark())
            p.setColor(QPalette::ButtonText, ColourOf(AppTheme::Text()));
        mark->setPalette(p);
    };
    // The signal below reports changes only, so the theme in force at build time has to be applied
    // by hand.
    markColour();
    // The mark is the context object of the connection, so the connection ends with the mark and
    // the lambda cannot run on a deleted button.
    connect(&AppThemeNotice::Instance(), &AppThemeNotice::IsDarkChanged, mark, markColour);
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->setContentsMargins(0, 0, 0, 0);
    // A guarded copy: if the row is destroyed first, the pointer turns null and a click does
    // nothing.
    QPointer<MessageItemViewModel> target = m_row;
    connect(mark, &QPushButton::clicked, this, [target] {
        if (target)
            target->RequestToggleSelection();
    });
    m_binder->On("SelectionMark", [mark](const QVariant &v) { mark->setText(v.toString()); });
    // The builder is empty because the mark is already complete; only its showing depends on
    // IsSelectionMode.
    BuildWhenShown(m_binder, mark, "IsSelectionMode", [] {});

    // The column stands right or left by a spacer on its other side, not by an alignment: an
    // aligned item is measured for its height at the row's width but laid out narrower, at its
    // own, where its wrapped lines take more height than it is given.
    auto *before = new QSpacerItem(0, 0);
    auto *after = new QSpacerItem(0, 0);
    QWidget *bubbleColumn = BuildBubbleColumn();
    layout->addItem(before);
    layout->addWidget(bubbleColumn, 0, Qt::AlignTop);
    layout->addItem(after);
    // Bound after both spacers are in the layout, as SideSpacers looks them up there. The column
    // gets its 8 of margin on the side it stands at: on the right when outgoing, on the left when
    // incoming.
    m_binder->On("IsOutgoing", [layout, before, after, bubbleColumn](const QVariant &v) {
        const bool outgoing = v.toBool();
        bubbleColumn->setContentsMargins(outgoing ? 0 : 8, 0, outgoing ? 8 : 0, 0);
        SideSpacers(layout, before, after, outgoing);
    });
    return row;
}

QWidget *MessageListItem::BuildBubbleColumn()
{
    auto *bubbleColumn = new QWidget(this);
    bubbleColumn->setObjectName(QStringLiteral("BubbleColumn"));
    // The extra 8 makes up for the side margin that BuildMessageRow sets on the column: 408 less 8
    // leaves the full 400 for the bubble. Without it the widest bubble would be squeezed to 392.
    bubbleColumn->setMaximumWidth(ColumnMaxWidth + 8);
    auto *layout = Column(bubbleColumn);

    auto *line = new QWidget(bubbleColumn);
    line->setObjectName(QStringLiteral("BubbleLine"));
    auto *lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(0);
    // Must run before the line is filled, because it creates m_hover, which is added to the layout
    // below.
    BuildHoverActions();
    // Toolbar and bubble at the right of an outgoing message, at the left of an incoming one (by
    // a spacer, as the column in its row).
    auto *before = new QSpacerItem(0, 0);
    auto *after = new QSpacerItem(0, 0);
    lineLayout->addItem(before);
    lineLayout->addWidget(m_hover, 0, Qt::AlignTop);
    lineLayout->addWidget(BuildBubble());
    lineLayout->addItem(after);
    // The toolbar stays to the left of the bubble in both directions; the spacers only move the
    // pair as a whole.
    m_binder->On("IsOutgoing", [lineLayout, before, after](const QVariant &v) {
        SideSpacers(lineLayout, before, after, v.toBool());
    });
    layout->addWidget(line);

    auto *reactions = new ItemText(12, bubbleColumn);
    reactions->setObjectName(QStringLiteral("Reactions"));
    reactions->SetForeground(AppTheme::Accent());
    reactions->setContentsMargins(4, 2, 0, 0);
    m_binder->Text(reactions, "ReactionsLabel");
    m_binder->Visible(reactions, "HasReactions");
    layout->addWidget(reactions);

    auto *authors = new ItemText(11, bubbleColumn);
    authors->setObjectName(QStringLiteral("ReactionAuthors"));
    authors->SetForeground(QStringLiteral("#5E5E5E"));
    authors->setContentsMargins(4, 0, 0, 0);
    m_binder->Text(authors, "ReactionAuthorsLabel");
    m_binder->Visible(authors, "HasReactionAuthors");
    layout->addWidget(authors);

    auto *authorUsername = new ItemText(11, bubbleColumn);
    authorUsername->setObjectName(QStringLiteral("ReactionAuthorUsername"));
    authorUsername->SetForeground(AppTheme::Accent());
    authorUsername->setContentsMargins(4, 0, 0, 0);
    m_binder->Text(authorUsername, "ReactionAuthorUsernameLine");
    m_binder->Visible(authorUsername, "HasReactionAuthorUsernameLine");
    // Returns true only after the copy action has run. The action is an optional std::function,
    // and calling an empty one would throw, so it is tested first along with the row.
    authorUsername->OnLeftPress = [row = m_row] {
        if (!row || !row->CopyReactionAuthorUsername)
            return false;
        row->CopyReactionAuthorUsername();
        return true;
    };
    layout->addWidget(authorUsername);

    // Counterpart of MetaInBubble: both receive MetaLabel, but this one is bound to IsOutgoing
    // with the extra true argument, for incoming messages, and the other without it. A change to
    // one of these conditions needs the matching change in the other, or the time shows twice or
    // not at all.
    auto *metaBelow = new EmojiTextBlock(bubbleColumn);
    metaBelow->setObjectName(QStringLiteral("MetaBelow"));
    metaBelow->SetFontSize(10);
    metaBelow->SetForeground(AppTheme::MessageMeta());
    metaBelow->UseContentWidth(ColumnMaxWidth);
    metaBelow->setContentsMargins(4, 2, 0, 0);
    m_binder->On("MetaLabel", [metaBelow](const QVariant &v) { metaBelow->SetText(v.toString()); });
    // After a text bubble the time stands in that bubble already.
    if (HideBubble)
        metaBelow->setVisible(false);
    else
        m_binder->Visible(metaBelow, "IsOutgoing", true);
    layout->addWidget(metaBelow);
    return bubbleColumn;
}

QWidget *MessageListItem::BuildBubble()
{
    auto *bubble = new RoundedBlock(16, this);
    bubble->setObjectName(QStringLiteral("Bubble"));
    bubble->setMaximumWidth(ColumnMaxWidth);
    bubble->setContentsMargins(9, 5, 9, 5);
    m_binder->On("BubbleBackground", [bubble](const QVariant &v) { bubble->SetBackground(v.toString()); });
    if (HideBubble) {
        // After a text bubble the item shows only what that bubble cannot: the admin-delete line
        // and the mention chips stand in this bubble, so it stays while one of them shows, without
        // the sender and meta the text bubble already has. A text with a link is an item alone.
        static const char *const extras[] = {"HasAdminDeleteUsernameLine", "ShowMentionChip0", "ShowMentionChip1",
                                             "ShowMentionChip2", "ShowMentionChip3", "ShowMentionChip4"};
        QPointer<MessageItemViewModel> row = m_row;
        // One handler is registered for each of the names. The array is static, so the lambda can
        // use it without a capture, however late it runs.
        for (const char *property : extras)
            m_binder->On(property, [bubble, row](const QVariant &) {
                // The changed value alone does not decide, so the whole list is read again. If the
                // admin-delete line shows and ShowMentionChip0 turns false, the loop still finds
                // the first one true and the bubble stays.
                bool any = false;
                for (const char *name : extras)
                    any = any || (row && row->GetValue(QString::fromLatin1(name)).toBool());
                bubble->setVisible(any);
            });
    }
    auto *dock = new QHBoxLayout(bubble);
    dock->setContentsMargins(0, 0, 0, 0);
    dock->setSpacing(0);

    // Set before the block builders are called, because content such as the quote block takes
    // m_content as its parent.
    m_content = new QWidget(bubble);
    m_content->setObjectName(QStringLiteral("ContentColumn"));
    m_contentLayout = Column(m_content);
    // The stretch of 1 gives spare width to the content, while the meta label beside it keeps its
    // own width and sits at the bottom edge.
    dock->addWidget(m_content, 1);

    auto *metaIn = new EmojiTextBlock(bubble);
    metaIn->setObjectName(QStringLiteral("MetaInBubble"));
    metaIn->SetFontSize(10);
    metaIn->UseContentWidth(ColumnMaxWidth);
    metaIn->setContentsMargins(8, 4, 0, 0);
    m_binder->On("MetaLabel", [metaIn](const QVariant &v) { metaIn->SetText(v.toString()); });
    // The label's colour follows the side: a fixed light tint on an outgoing bubble, the theme's
    // meta colour otherwise.
    m_binder->On("IsOutgoing", [metaIn](const QVariant &v) {
        metaIn->SetForeground(v.toBool() ? QStringLiteral("#DDE0FF") : AppTheme::MessageMeta());
    });
    if (HideBubble)
        metaIn->setVisible(false);
    else
        m_binder->Visible(metaIn, "IsOutgoing");
    dock->addWidget(metaIn, 0, Qt::AlignBottom);

    auto *content = m_contentLayout;
    const auto add = [content](QWidget *w) { content->addWidget(w); };

    // 1, 2: the sender and the sender's username.
    auto *sender = new ItemText(11, m_content);
    sender->setObjectName(QStringLiteral("SenderLabel"));
    sender->setContentsMargins(0, 0, 0, 4);
    m_binder->Text(sender, "SenderLabel");
    m_binder->SideColour(sender);
    if (HideBubble)
        sender->setVisible(false);
    else
        m_binder->Visible(sender, "HasSenderLabel");
    add(sender);

    auto *senderUsername = new ItemText(11, m_content);
    senderUsername->setObjectName(QStringLiteral("SenderUsernameLine"));
    senderUsername->setContentsMargins(0, 0, 0, 4);
    senderUsername->SetForeground(AppTheme::Accent());
    m_binder->Text(senderUsername, "SenderUsernameLine");
    if (HideBubble)
        senderUsername->setVisible(false);
    else
        m_binder->Visible(senderUsername, "HasSenderUsernameLine");
    senderUsername->OnLeftPress = [row = m_row] {
        if (!row || !row->CopySenderUsername)
            return false;
        row->CopySenderUsername();
        return true;
    };
    add(senderUsername);

    // Each call appends to the column, so the order of the calls is the order on screen. The
    // numbers run on to 20, the value of ContentRows; adding or removing a block shifts those
    // after it and means changing that constant.
    add(BuildStoryReplyBlock());      // 3
    add(BuildQuoteBlock());           // 4
    add(BuildPollBlock());            // 5
    add(BuildSharedContactBlock());   // 6
    add(BuildImagePreview());         // 7
    add(BuildViewOnceButton());       // 8
    add(BuildViewOncePlaceholder());  // 9
    add(BuildAttachmentButton());     // 10

    // 11: the body.
    auto *body = new EmojiTextBlock(m_content);
    body->setObjectName(QStringLiteral("Body"));
    body->SetFontSize(13);
    body->SetDataContext(m_row);
    // 400 less the bubble's side margins of 9 and 9 gives 382 for the text. If those margins
    // change, this 18 has to change with them.
    body->UseContentWidth(ColumnMaxWidth - 18);
    m_binder->On("Body", [body](const QVariant &v) { body->SetText(v.toString()); });
    m_binder->Foreground(body, "BubbleForeground");
    m_binder->On("TextStyleSignature", [body](const QVariant &v) { body->SetTextStyleSignature(v.toString()); });
    m_binder->On("SearchHighlightQuery",
                 [body](const QVariant &v) { body->SetSearchHighlightQuery(v.toString()); });
    if (HideBodyText)
        body->setVisible(false);
    else
        m_binder->Visible(body, "HasVisibleBody");
    add(body);

    // 12: the translation holder.
    auto *holder = new QWidget(m_content);
    holder->setObjectName(QStringLiteral("TranslationHolder"));
    // After a text bubble, which carries the translation already, the line is not shown twice.
    if (HideBubble)
        holder->setVisible(false);
    else
        BuildWhenShown(m_binder, holder, "HasProcessedLine", [this, holder] {
            auto *layout = Column(holder);
            layout->addWidget(TranslationLine::Create(ColumnMaxWidth, m_row, holder), 0, Qt::AlignLeft);
        });
    add(holder);

    // 13: who deleted the message.
    auto *adminDelete = new ItemText(11, m_content);
    adminDelete->setObjectName(QStringLiteral("AdminDeleteUsernameLine"));
    adminDelete->setContentsMargins(0, 4, 0, 0);
    m_binder->Text(adminDelete, "AdminDeleteUsernameLine");
    m_binder->SideColour(adminDelete);
    m_binder->Visible(adminDelete, "HasAdminDeleteUsernameLine");
    adminDelete->OnLeftPress = [row = m_row] {
        if (!row || !row->CopyAdminDeleteUsername)
            return false;
        row->CopyAdminDeleteUsername();
        return true;
    };
    add(adminDelete);

    // Indexes 0 to 4 match the five ShowMentionChip names in extras. A further chip would need its
    // name there too, or it would not make the bubble of a HideBubble item appear.
    for (int i = 0; i < 5; ++i)       // 14 to 18
        add(MentionChip(i));
    add(BuildBodyLinkButton());       // 19
    add(BuildLinkPreviewCard());      // 20
    return bubble;
}

QWidget *MessageListItem::BuildQuoteBlock()
{
    auto *quote = new RoundedBlock(8, m_content);
    quote->setObjectName(QStringLiteral("QuoteBlock"));
    quote->SetBackground(QStringLiteral("#22000000"));
    // The jump is refused in selection mode, where a press is meant to toggle the message.
    // HasQuote is asked at the time of the press, not when the block is built.
    quote->OnLeftPress = [row = m_row] {
        if (!row || !row->HasQuote() || row->IsSelectionMode())
            return false;
        row->RequestJumpToQuote();
        return true;
    };
    BuildWhenShown(m_binder, quote, "HasQuote", [this, quote] {
        quote->SetBox(QMargins(0, 0, 0, 6), QMargins(8, 4, 8, 4));
        auto *dock = new QHBoxLayout(quote);
        dock->setContentsMargins(0, 0, 0, 0);
        dock->setSpacing(0);
        auto *thumb = BoundPicture(m_binder, 40, 40, Picture::Stretch::Fill, "QuoteThumbnail", quote);
        // The gap of 8 belongs to the picture and not to the layout's spacing. A hidden widget
        // takes no room in a layout, so without a thumbnail the gap goes too and the texts start
        // at the left edge.
        thumb->setContentsMargins(0, 0, 8, 0);
        m_binder->Visible(thumb, "HasQuoteThumbnail");
        dock->addWidget(thumb, 0, Qt::AlignTop);
        dock->addSpacing(0);
        auto *texts = new QWidget(quote);
        auto *layout = Column(texts, 0, 0, 0, 0);
        auto *author = new ItemText(11, texts, true);
        m_binder->Text(author, "QuoteAuthorLabel");
        m_binder->Foreground(author, "BubbleForeground");
        m_binder->Visible(author, "HasQuoteAuthor");
        layout->addWidget(author);
        auto *authorUsername = new ItemText(11, texts);
        authorUsername->setObjectName(QStringLiteral("QuoteAuthorUsernameLine"));
        m_binder->Text(authorUsername, "QuoteAuthorUsernameLine");
        m_binder->SideColour(authorUsername);
        m_binder->Visible(authorUsername, "HasQuoteAuthorUsernameLine");
        // This label lies inside the quote, which has a left-press handler of its own. It claims
        // the press by returning true only when there was a copy action to run.
        authorUsername->OnLeftPress = [row = m_row] {
            if (!row || !row->CopyQuoteAuthorUsername)
                return false;
            row->CopyQuoteAuthorUsername();
            return true;
        };
        layout->addWidget(authorUsername);
        auto *text = new ItemText(12, texts);
        text->setObjectName(QStringLiteral("QuoteLabel"));
        m_binder->Text(text, "QuoteLabel");
        m_binder->Foreground(text, "BubbleForeground");
        layout->addWidget(text);
        dock->addWidget(texts, 1);
    });
    return quote;
}

void MessageListItem::BuildHoverActions()
{
    // Created first, as HoverIconButton makes its buttons children of m_hover.
    m_hover = new QWidget(this);
    m_hover->setObjectName(QStringLiteral("HoverActions"));
    // 4 above and right of the three 26-high buttons: the layout's margins.
    m_hover->setFixedHeight(MessageHoverActions::Slot + 4);
    // The toolbar is switched by opacity and not by visibility, so it keeps its room in the line
    // and the bubble does not jump when the pointer comes and goes.
    m_hoverEffect = new QGraphicsOpacityEffect(m_hover);
    m_hoverEffect->setOpacity(0);
    m_hover->setGraphicsEffect(m_hoverEffect);
    // Opacity does not stop input: a fully transparent button would still take clicks. The
    // attribute covers the children as well and starts switched on, in step with the opacity of 0.
    m_hover->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(m_hover);
    layout->setContentsMargins(0, 4, 4, 0);
    layout->setSpacing(0);
    // These lambdas capture nothing, so they convert to the plain function pointer that
    // HoverIconButton takes; the row is passed in at the click.
    layout->addWidget(HoverIconButton(QStringLiteral("…"), [](MessageItemViewModel &r) { r.RequestContextMenu(); }));
    layout->addWidget(HoverIconButton(QStringLiteral("↩"), [](MessageItemViewModel &r) { r.RequestReply(); }));
    // The emoji is asked for at the click, so the reaction sent is the row's current first one,
    // whatever the heart glyph shows.
    layout->addWidget(
        HoverIconButton(QStringLiteral("♡"), [](MessageItemViewModel &r) { r.RequestReact(r.ReactEmoji1()); }));
    // Here the widget is really hidden, so it takes no room in the line.
    if (HideBubble)
        m_hover->setVisible(false);
}

QWidget *MessageListItem::HoverIconButton(const QString &glyph, void (*onClick)(MessageItemViewModel &))
{
    return new HoverGlyph(glyph, HoverGlyph::Kind::Click, 15, [row = m_row, onClick] {
        if (row)
            onClick(*row);
    }, m_hover);
}

// Works out the toolbar's state afresh from the flags and the row, keeping no state of its own, so
// repeated calls do no harm.
void MessageListItem::SyncHoverActions()
{
    // The pointer can enter before SetDataContext has built the toolbar. The event is then only
    // remembered in m_pointerOver, and the call at the end of SetDataContext applies it.
    if (!m_hover || !m_hoverEffect || !window())
        return;
    const bool shown = !HideBubble && m_pointerOver && m_row && !m_row->IsSelectionMode();
    m_hoverEffect->setOpacity(shown ? 1 : 0);
    // Changed together with the opacity: a visible toolbar must take clicks and an invisible one
    // must let them through.
    m_hover->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
}

void MessageListItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Set before the sync, which reads it; the same order holds in leaveEvent.
    m_pointerOver = true;
    SyncHoverActions();
}

void MessageListItem::leaveEvent(QEvent *event)
{
    // Qt sends no leave to a widget when the pointer moves onto one of its children, so the
    // toolbar stays up while the pointer is on its buttons.
    QWidget::leaveEvent(event);
    m_pointerOver = false;
    SyncHoverActions();
}

} // namespace Quelvan::Controls::Rendering
