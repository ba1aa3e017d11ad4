// The poll, shared-contact and mention-chip blocks of the message item: fixed slots (10 options,
// 5 chips) that the row fills; the row decides what a vote, an end or a chip click does.

#include "client/ui/rendering/history/MessageListItem.h"

#include "client/ui/rendering/history/MessageItemParts.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace Quelvan::Controls::Rendering {

using ViewModels::MessageItemViewModel;
using namespace Parts;

// Building is put off at two levels. A message without a poll has just this empty block; when
// HasPoll is first true the texts, the option slots and the end button are made, and an option's
// label and bar wait until that option is shown.
QWidget *MessageListItem::BuildPollBlock()
{
    auto *poll = new RoundedBlock(8, m_content);
    poll->setObjectName(QStringLiteral("PollBlock"));
    poll->SetBackground(QStringLiteral("#22000000"));
    BuildWhenShown(m_binder, poll, "HasPoll", [this, poll] {
        poll->SetBox(QMargins(0, 0, 0, 6), QMargins(8, 6, 8, 6));
        auto *layout = Column(poll);
        // Names the label after the property it is bound to. The gap below is the label's own
        // margin, so it disappears together with a hidden line.
        const auto text = [this, poll, layout](double size, const char *property, int bottom) {
            auto *label = new ItemText(size, poll);
            label->setObjectName(QString::fromLatin1(property));
            label->setContentsMargins(0, 0, 0, bottom);
            m_binder->Text(label, property);
            m_binder->Foreground(label, "BubbleForeground");
            layout->addWidget(label);
            return label;
        };
        text(14, "PollQuestion", 2);
        text(11, "PollHint", 6);
        m_binder->Visible(text(11, "PollVotersLabel", 0), "HasPollVoters");

        auto *voter = new ItemText(11, poll);
        voter->setObjectName(QStringLiteral("PollVoterUsernameLine"));
        voter->setContentsMargins(0, 0, 0, 6);
        m_binder->Text(voter, "PollVoterUsernameLine");
        // The side colour, instead of the bubble's text colour, sets this line apart from the
        // plain texts: it can be pressed.
        m_binder->SideColour(voter);
        m_binder->Visible(voter, "HasPollVoterUsernameLine");
        // The copy action may be unset, so it is tested before the call. Returning false then
        // leaves the press to the containers; the poll block itself has no press handler.
        voter->OnLeftPress = [row = m_row] {
            if (!row || !row->CopyPollVoterUsername)
                return false;
            row->CopyPollVoterUsername();
            return true;
        };
        layout->addWidget(voter);

        // The three tables run in parallel: entry i of each belongs to option i. PollSlots must
        // not exceed their ten entries, or the loop below would read past the end.
        static const char *const labels[] = {"PollOption0", "PollOption1", "PollOption2", "PollOption3",
                                             "PollOption4", "PollOption5", "PollOption6", "PollOption7",
                                             "PollOption8", "PollOption9"};
        static const char *const shows[] = {"ShowPollOption0", "ShowPollOption1", "ShowPollOption2",
                                            "ShowPollOption3", "ShowPollOption4", "ShowPollOption5",
                                            "ShowPollOption6", "ShowPollOption7", "ShowPollOption8",
                                            "ShowPollOption9"};
        static const char *const bars[] = {"PollBar0", "PollBar1", "PollBar2", "PollBar3", "PollBar4",
                                           "PollBar5", "PollBar6", "PollBar7", "PollBar8", "PollBar9"};
        // The slots are made once for the largest poll, not per option in use. With three options
        // shown, the remaining slots stay hidden and have no content.
        for (int i = 0; i < MessageItemViewModel::PollSlots; ++i)
            layout->addWidget(PollOptionButton(i, labels[i], shows[i], bars[i]));

        auto *end = new QPushButton(QStringLiteral("结束投票"), poll);
        end->setObjectName(QStringLiteral("EndPollButton"));
        end->setFixedHeight(26);
        end->setFlat(true);
        QFont font = end->font();
        font.setPixelSize(12);
        end->setFont(font);
        // The colour is part of the style sheet text, so the whole sheet is set again at each
        // change. Passing the value through ColourOf and HexArgb gives one notation whatever the
        // row's text looks like: opaque white becomes #ffffffff. The background is black at 51 of
        // 255, or 20 percent.
        m_binder->On("BubbleForeground", [end](const QVariant &v) {
            end->setStyleSheet(QStringLiteral("QPushButton { background: rgba(0,0,0,51); border: none; "
                                              "border-radius: 8px; color: %1; margin-top: 0; }")
                                   .arg(ColourOf(v.toString()).name(QColor::HexArgb)));
        });
        m_binder->Visible(end, "CanEndPoll");
        // The row is tested at the click, since the button may still be there when the row is
        // gone.
        connect(end, &QPushButton::clicked, this, [row = m_row] {
            if (row)
                row->RequestPollEnd();
        });
        layout->addSpacing(6);
        layout->addWidget(end);
    });
    return poll;
}

// Makes one option slot. The index chosen here is what the vote reports, so it has to agree with
// the three property names passed along. The button starts under m_content and moves under the
// poll block when the caller adds it to that block's layout. Click and box are set at once; only
// the content waits.
QWidget *MessageListItem::PollOptionButton(int index, const char *labelProperty, const char *visibleProperty,
                                           const char *barWidthProperty)
{
    auto *option = new BlockButton(QStringLiteral("#22000000"), 8, m_content);
    option->setObjectName(QStringLiteral("PollOption%1").arg(index));
    option->SetBox(QMargins(0, 0, 0, 4), QMargins(8, 6, 8, 6));
    connect(option, &QAbstractButton::clicked, this, [row = m_row, index] {
        if (row)
            row->RequestPollVote(index);
    });
    BuildWhenShown(m_binder, option, visibleProperty, [this, option, labelProperty, barWidthProperty] {
        auto *label = new ItemText(13, option);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_binder->Text(label, labelProperty);
        m_binder->Foreground(label, "BubbleForeground");
        option->Content()->addWidget(label);
        // The bar needs no mouse attribute: it handles no presses, so Qt passes them on to its
        // parent, the option button.
        auto *bar = new PollBar(option);
        bar->setObjectName(QStringLiteral("PollBar"));
        // The value is passed on unconverted because the bar itself treats a non-number as no bar.
        // At a width of 0 the bar is hidden while the label stays.
        m_binder->On(barWidthProperty, [bar](const QVariant &v) { bar->SetBarWidth(v); });
        m_binder->On("BubbleForeground", [bar](const QVariant &v) { bar->SetBackground(v.toString()); });
        option->Content()->addSpacing(4);
        // Left alignment lets the bar keep its own width. Stretched across the column, bars of
        // different results would look equally long.
        option->Content()->addWidget(bar, 0, Qt::AlignLeft);
    });
    return option;
}

// Presses go from the inside out. The texts inside leave theirs unhandled, except for a username
// line that copies, so the card gets them. Its handler returns true even without a row, which
// stops the press here and keeps it from the containers.
QWidget *MessageListItem::BuildSharedContactBlock()
{
    auto *card = new RoundedBlock(10, m_content);
    card->setObjectName(QStringLiteral("SharedContactBlock"));
    card->SetBackground(QStringLiteral("#22000000"));
    // A press the username line did not take opens the contact, also in selection mode.
    card->OnLeftPress = [row = m_row] {
        if (row)
            row->RequestOpenSharedContact();
        return true;
    };
    BuildWhenShown(m_binder, card, "HasSharedContact", [this, card] {
        card->SetBox(QMargins(0, 0, 0, 6), QMargins(10, 8, 10, 8));
        auto *layout = Column(card);
        auto *caption = new ItemText(11, card);
        caption->setText(QStringLiteral("联系人"));
        m_binder->Foreground(caption, "BubbleForeground");
        layout->addWidget(caption);
        auto *name = new ItemText(15, card, true);
        name->setObjectName(QStringLiteral("SharedContactName"));
        name->setContentsMargins(0, 2, 0, 0);
        m_binder->Text(name, "SharedContactName");
        m_binder->Foreground(name, "BubbleForeground");
        layout->addWidget(name);
        auto *username = new ItemText(12, card);
        username->setObjectName(QStringLiteral("SharedContactUsernameLine"));
        username->setContentsMargins(0, 2, 0, 0);
        m_binder->Text(username, "SharedContactUsernameLine");
        m_binder->SideColour(username);
        m_binder->Visible(username, "HasSharedContactUsernameLine");
        // A successful copy ends the press, so the contact does not open as well. Without a copy
        // action the press falls through to the card and opens the contact.
        username->OnLeftPress = [row = m_row] {
            if (!row || !row->CopySharedContactUsername)
                return false;
            row->CopySharedContactUsername();
            return true;
        };
        layout->addWidget(username);
        auto *detail = new ItemText(12, card);
        detail->setObjectName(QStringLiteral("SharedContactDetail"));
        detail->setContentsMargins(0, 2, 0, 0);
        m_binder->Text(detail, "SharedContactDetail");
        m_binder->Foreground(detail, "BubbleForeground");
        m_binder->Visible(detail, "HasSharedContactDetail");
        layout->addWidget(detail);
    });
    return card;
}

// Builds a chip and, beside it, a username with its own press action. They are siblings in a plain
// holder, so pressing the username does not click the chip. The holder is returned at once and
// filled when its slot is first shown.
QWidget *MessageListItem::MentionChip(int index)
{
    // Keeps the table reads within the five entries: 2 stays 2, while 4, 7 and -1 give 4. The
    // object name and the calls to the row use the index as given.
    const int n = index >= 0 && index <= 3 ? index : 4;
    static const char *const shows[] = {"ShowMentionChip0", "ShowMentionChip1", "ShowMentionChip2",
                                        "ShowMentionChip3", "ShowMentionChip4"};
    static const char *const labels[] = {"MentionChip0Label", "MentionChip1Label", "MentionChip2Label",
                                         "MentionChip3Label", "MentionChip4Label"};
    static const char *const usernames[] = {"MentionChip0Username", "MentionChip1Username", "MentionChip2Username",
                                            "MentionChip3Username", "MentionChip4Username"};
    static const char *const hasUsernames[] = {"HasMentionChip0Username", "HasMentionChip1Username",
                                               "HasMentionChip2Username", "HasMentionChip3Username",
                                               "HasMentionChip4Username"};
    auto *holder = new QWidget(m_content);
    holder->setObjectName(QStringLiteral("MentionChip%1").arg(index));
    holder->setProperty("slot", n);
    // The name tables are static, so the build can read them whenever it runs; only the two
    // numbers need to be captured.
    BuildWhenShown(m_binder, holder, shows[n], [this, holder, index, n] {
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 4, 0, 0);
        line->setSpacing(0);
        auto *chip = new BlockButton(QStringLiteral("#22000000"), 8, holder);
        chip->setObjectName(QStringLiteral("MentionChipButton"));
        chip->SetBox({}, QMargins(8, 4, 8, 4));
        auto *label = new ItemText(13, chip);
        label->setObjectName(QStringLiteral("MentionChipLabel"));
        // One line, so that the chip's width follows its label instead of the text breaking inside
        // it.
        label->setWordWrap(false);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_binder->Text(label, labels[n]);
        m_binder->Foreground(label, "BubbleForeground");
        chip->Content()->addWidget(label);
        connect(chip, &QAbstractButton::clicked, this, [row = m_row, index] {
            if (row)
                row->OpenMentionChip(index);
        });
        line->addWidget(chip);
        auto *username = new ItemText(12, holder);
        username->setObjectName(QStringLiteral("MentionChipUsername"));
        username->setWordWrap(false);
        // A fixed colour, unlike the other username lines, which follow the side of the message.
        username->SetForeground(QStringLiteral("#3B45FD"));
        username->setContentsMargins(8, 0, 0, 0);
        m_binder->Text(username, usernames[n]);
        m_binder->Visible(username, hasUsernames[n]);
        // Handled whether or not the row offers the copy.
        username->OnLeftPress = [row = m_row, index] {
            if (row && row->CopyMentionChipUsername)
                row->CopyMentionChipUsername(index);
            // False only when the row is gone. Unlike the contact's username line, a press without
            // a copy action stops here.
            return bool(row);
        };
        line->addWidget(username, 0, Qt::AlignVCenter);
        // The stretch takes the spare width, so chip and username stay together at the left.
        line->addStretch(1);
    });
    return holder;
}

} // namespace Quelvan::Controls::Rendering
