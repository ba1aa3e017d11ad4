// The media, view-once and link blocks of the message item. Every open goes to the row, whose
// opener decides what may be opened and how.

#include "client/ui/rendering/history/MessageListItem.h"

#include "client/ui/rendering/history/MessageItemParts.h"
#include "client/ui/rendering/history/VoiceWaveformBar.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Quelvan::Controls::Rendering {

using ViewModels::MessageItemViewModel;
using namespace Parts;

namespace {

// Makes a button that passes its click to the row. The request is a plain function pointer, so the
// lambdas handed in may capture nothing and get the row as their argument. The row is held through
// a QPointer, which turns null when the row is destroyed, so a late click does nothing. With the
// button as context, the connection ends when the button does.
BlockButton *requestButton(const QString &background, double radius, const QPointer<MessageItemViewModel> &row,
                           void (*request)(MessageItemViewModel &), QWidget *parent)
{
    auto *button = new BlockButton(background, radius, parent);
    QObject::connect(button, &QAbstractButton::clicked, button, [row, request] {
        if (row)
            request(*row);
    });
    return button;
}

} // namespace

// The block comes back empty, with its press handler already set; its content waits for
// HasStoryReply. Neither child needs to be made transparent to the mouse: the picture takes no
// presses, and the label has no OnLeftPress, so a press on either travels on to the block. No
// background is set, so nothing is painted behind them.
QWidget *MessageListItem::BuildStoryReplyBlock()
{
    auto *block = new RoundedBlock(0, m_content);
    block->setObjectName(QStringLiteral("StoryReplyBlock"));
    // A left press outside selection mode opens the story; any other press travels on to the row.
    block->OnLeftPress = [row = m_row] {
        if (!row || row->IsSelectionMode())
            return false;
        row->RequestOpenStory();
        return true;
    };
    // The build can run long after this method has returned, so it captures the block pointer by
    // value and reaches the binder through the item.
    BuildWhenShown(m_binder, block, "HasStoryReply", [this, block] {
        block->SetBox(QMargins(0, 0, 0, 4), {});
        auto *dock = new QHBoxLayout(block);
        // A new layout takes its margins from the style; zeroing them leaves the box set above as
        // the only inset.
        dock->setContentsMargins(0, 0, 0, 0);
        dock->setSpacing(8);
        // Fill crops: a 72x36 thumbnail loses half its width here instead of being squeezed.
        auto *thumb = BoundPicture(m_binder, 36, 36, Picture::Stretch::Fill, "StoryReplyThumbnail", block);
        // A reply may have no thumbnail. The hidden picture then takes no room in the row, and the
        // label starts at the left edge.
        m_binder->Visible(thumb, "HasStoryReplyThumbnail");
        dock->addWidget(thumb, 0, Qt::AlignTop);
        auto *label = new ItemText(11, block, false, true);
        label->setObjectName(QStringLiteral("StoryReplyLabel"));
        m_binder->Text(label, "StoryReplyLabel");
        m_binder->Foreground(label, "BubbleForeground");
        dock->addWidget(label, 1);
    });
    return block;
}

QWidget *MessageListItem::BuildImagePreview()
{
    auto *button = requestButton(QStringLiteral("Transparent"), 0, m_row,
                                 [](MessageItemViewModel &r) { r.OpenAttachment(); }, m_content);
    button->setObjectName(QStringLiteral("ImagePreview"));
    BuildWhenShown(m_binder, button, "HasImagePreview", [this, button] {
        // The 6 pixels are padding, not margin, so they belong to the inside of the button.
        button->SetBox({}, QMargins(0, 0, 0, 6));
        // Fit keeps the whole image: one of 440x160 is drawn at 220x80, with the remaining 80
        // pixels of height left empty. The left alignment keeps the picture at its own width in a
        // wider column.
        button->Content()->addWidget(
            BoundPicture(m_binder, 220, 160, Picture::Stretch::Fit, "AttachmentPreviewImage", button), 0,
            Qt::AlignLeft);
    });
    return button;
}

// Shares its text, ViewOnceLabel, with the placeholder below, but shows on CanRevealViewOnce.
// Which of the two is seen depends on the row's two properties alone.
QWidget *MessageListItem::BuildViewOnceButton()
{
    auto *button = requestButton(QStringLiteral("#22000000"), 8, m_row,
                                 [](MessageItemViewModel &r) { r.RequestViewOnce(); }, m_content);
    button->setObjectName(QStringLiteral("ViewOnceButton"));
    BuildWhenShown(m_binder, button, "CanRevealViewOnce", [this, button] {
        // The 6 pixels below are margin and stay untinted; the 10 and 8 around the label are
        // padding and take the fill.
        button->SetBox(QMargins(0, 0, 0, 6), QMargins(10, 8, 10, 8));
        auto *label = new ItemText(14, button);
        // Without this the label would be the widget under the cursor, and the press would go to
        // it first instead of to the button.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_binder->Text(label, "ViewOnceLabel");
        m_binder->Foreground(label, "BubbleForeground");
        button->Content()->addWidget(label);
    });
    return button;
}

// A bare label bound at once, without BuildWhenShown: it has no content of its own whose making
// could be put off. It also has no press handler, so a press on it travels on.
QWidget *MessageListItem::BuildViewOncePlaceholder()
{
    auto *label = new ItemText(13, m_content);
    label->setObjectName(QStringLiteral("ViewOncePlaceholder"));
    label->setContentsMargins(0, 0, 0, 6);
    m_binder->Text(label, "ViewOnceLabel");
    m_binder->Foreground(label, "BubbleForeground");
    m_binder->Visible(label, "HasViewOncePlaceholder");
    return label;
}

QWidget *MessageListItem::BuildAttachmentButton()
{
    // The waveform and the label are one button: both open the attachment through the row.
    auto *button = requestButton(QStringLiteral("Transparent"), 0, m_row,
                                 [](MessageItemViewModel &r) { r.OpenAttachment(); }, m_content);
    button->setObjectName(QStringLiteral("AttachmentButton"));
    // HasAttachmentLabel governs the whole button, so the waveform can be seen only while that is
    // true as well, whatever HasVoiceWaveform says.
    BuildWhenShown(m_binder, button, "HasAttachmentLabel", [this, button] {
        button->SetBox({}, QMargins(0, 0, 0, 6));
        auto *waveform = new VoiceWaveformBar(button);
        waveform->setObjectName(QStringLiteral("VoiceWaveform"));
        waveform->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The peaks are set by property name, as the value comes from the row, without being
        // converted here. The name has to match the one the bar uses.
        m_binder->On("VoicePeaksCsv", [waveform](const QVariant &v) { waveform->setProperty("PeaksCsv", v); });
        m_binder->Foreground(waveform, "BubbleForeground");
        m_binder->Visible(waveform, "HasVoiceWaveform");
        button->Content()->addWidget(waveform);
        button->Content()->addSpacing(0);
        auto *label = new ItemText(13, button);
        label->setObjectName(QStringLiteral("AttachmentLabel"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_binder->Text(label, "AttachmentLabel");
        m_binder->Foreground(label, "BubbleForeground");
        button->Content()->addWidget(label);
    });
    return button;
}

// The address is only displayed: the click calls OpenBodyLink without passing it, so the row
// settles what is opened. The gap to the neighbouring block lies above this button, not below it
// as with the image and attachment blocks.
QWidget *MessageListItem::BuildBodyLinkButton()
{
    auto *button = requestButton(QStringLiteral("#22000000"), 8, m_row,
                                 [](MessageItemViewModel &r) { r.OpenBodyLink(); }, m_content);
    button->setObjectName(QStringLiteral("BodyLinkButton"));
    BuildWhenShown(m_binder, button, "HasBodyLink", [this, button] {
        button->SetBox(QMargins(0, 6, 0, 0), QMargins(8, 4, 8, 4));
        auto *label = new ItemText(12, button);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_binder->Text(label, "BodyLinkUrl");
        m_binder->Foreground(label, "BubbleForeground");
        button->Content()->addWidget(label);
    });
    return button;
}

// The card is a single click target. Its labels are made transparent to the mouse and the picture
// takes no presses, so a press on its content reaches the button.
QWidget *MessageListItem::BuildLinkPreviewCard()
{
    auto *card = requestButton(QStringLiteral("#22000000"), 8, m_row,
                               [](MessageItemViewModel &r) { r.OpenLinkPreview(); }, m_content);
    card->setObjectName(QStringLiteral("LinkPreviewCard"));
    BuildWhenShown(m_binder, card, "HasLinkPreview", [this, card] {
        card->SetBox(QMargins(0, 6, 0, 0), QMargins(8, 6, 8, 6));
        auto *content = card->Content();
        // Fill crops to the box: a 440x480 image is halved to 220x240, and half of that height is
        // cut away.
        auto *image = BoundPicture(m_binder, 220, 120, Picture::Stretch::Fill, "LinkPreviewImage", card);
        m_binder->Visible(image, "HasLinkPreviewImage");
        content->addWidget(image, 0, Qt::AlignLeft);
        content->addSpacing(0);
        // Adds one line of text and returns it, so that the caller can bind its visibility too.
        // The gap above is the label's own margin rather than spacing in the column, so a hidden
        // line takes its gap away with it.
        const auto text = [this, card, content](double size, const char *property, const char *name, int top) {
            auto *label = new ItemText(size, card);
            label->setObjectName(QString::fromLatin1(name));
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setContentsMargins(0, top, 0, 0);
            m_binder->Text(label, property);
            m_binder->Foreground(label, "BubbleForeground");
            content->addWidget(label);
            return label;
        };
        text(13, "LinkPreviewTitle", "LinkPreviewTitle", 6);
        // The description alone among the three texts has its own condition; title and address
        // show whenever the card does.
        m_binder->Visible(text(12, "LinkPreviewDescription", "LinkPreviewDescription", 2), "HasLinkPreviewDescription");
        text(11, "LinkPreviewUrl", "LinkPreviewUrl", 2);
    });
    return card;
}

} // namespace Quelvan::Controls::Rendering
