// The composer's input field: the hint, the text box over MainViewModel.ComposeText, and the
// styled and emoji look of its text, drawn in the text box's own document.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/emoji/EmojiImageLoader.h"
#include "client/ui/rendering/emoji/EmojiSegmenter.h"
#include "client/ui/views/composer/ComposeTextBox.h"
#include "client/ui/views/composer/ComposerBindings.h"

#include <QTextCursor>

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;

using ViewModels::MainViewModel;

namespace {

// The (start, length) of every emoji of the text that has an image.
QList<QPair<int, int>> imageableEmoji(const QString &text)
{
    QList<QPair<int, int>> ranges;
    int offset = 0;
    for (const auto &segment : Rendering::Emoji::EmojiSegmenter::Split(text)) {
        if (segment.Kind == Rendering::Emoji::EmojiSegmentKind::Emoji
            && !Rendering::Emoji::EmojiImageLoader::GetImage(segment.Value).isNull())
            ranges.append({offset, int(segment.Value.size())});
        offset += int(segment.Value.size());
    }
    return ranges;
}

} // namespace

QWidget *RovoziAppView::CreateComposeInputHost()
{
    MainViewModel *vm = _viewModel.data();
    QWidget *host = O::LayerPanel();
    host->setObjectName(QStringLiteral("ComposeInputHost"));
    O::SetSize(host, _zoom, Length::Percent(100), Length::Percent(100));

    auto *hint = new O::TextBlock(_zoom, QString(), 13);
    hint->setObjectName(QStringLiteral("ComposerHint"));
    hint->SetForeground(QStringLiteral("#9A9A9A"));
    hint->setFont([&] {
        QFont f = hint->font();
        f.setFamily(QStringLiteral("Microsoft YaHei UI"));
        return f;
    }());
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    O::SetMargin(hint, _zoom, 10, 7, 0, 0);
    Composer::Follow(hint, vm, {QStringLiteral("ComposerHint")}, [vm, hint] { hint->setText(vm->ComposerHint()); });
    Composer::ShowWhile(hint, vm, {QStringLiteral("HasComposeText"), QStringLiteral("ComposeText")},
                        [vm] { return !vm->HasComposeText(); });
    O::OverlayShell::AddContent(host, hint);
    O::OverlayShell::AddContent(host, CreateComposeTextBox());
    return host;
}

QWidget *RovoziAppView::CreateComposeTextBox()
{
    MainViewModel *vm = _viewModel.data();
    auto *box = new Composer::ComposeTextBox();
    O::SetSize(box, _zoom, Length::Percent(100), Length::Percent(100));
    box->document()->setDocumentMargin(0);
    box->SetPadding(_zoom.Px(10), _zoom.Px(6), _zoom.Px(10), _zoom.Px(6));
    QFont font = box->font();
    font.setFamily(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(qMax(1, _zoom.Px(13)));
    box->setFont(font);
    box->setPlainText(vm->ComposeText());
    // Typed text in the dark theme takes its text colour: the dark grey would not read on the dark bar.
    O::BindColour(box, vm, QStringLiteral("ThemeText"), [box](const QString &colour) {
        QPalette p = box->palette();
        p.setColor(QPalette::Text, O::ParseColour(Rendering::AppTheme::IsDark() ? colour : QStringLiteral("#1B1B1B")));
        box->setPalette(p);
    });
    _composeTextBox = box;
    _composeEmojiPreview = box->Look();
    Composer::Follow(box, vm, {QStringLiteral("HasSelectedConversation"), QStringLiteral("SelectedConversation")},
                     [vm, box] { box->setEnabled(vm->HasSelectedConversation()); });
    Composer::Follow(box, vm, {QStringLiteral("ComposeTextStyles")}, [this] { UpdateComposeEmojiOverlay(); });
    connect(box, &QPlainTextEdit::textChanged, this, [this] {
        if (_syncingComposeText)
            return;
        SyncComposeTextFromUi();
        UpdateComposeEmojiOverlay();
    });
    return box;
}

void RovoziAppView::FocusComposeBox()
{
    if (_composeTextBox && _composeTextBox->isVisible())
        _composeTextBox->setFocus(Qt::OtherFocusReason);
}

void RovoziAppView::SyncComposeTextToUi()
{
    auto *box = qobject_cast<Composer::ComposeTextBox *>(_composeTextBox.data());
    if (!box || !_viewModel)
        return;
    const QString text = _viewModel->ComposeText();
    if (box->toPlainText() != text) {
        _syncingComposeText = true;
        box->setPlainText(text);
        box->moveCursor(QTextCursor::End);
        _syncingComposeText = false;
    }
    UpdateComposeEmojiOverlay();
}

void RovoziAppView::SyncComposeTextFromUi()
{
    auto *box = qobject_cast<Composer::ComposeTextBox *>(_composeTextBox.data());
    if (!box || !_viewModel)
        return;
    const QString text = box->toPlainText();
    if (text != _viewModel->ComposeText())
        _viewModel->setComposeText(text);
}

void RovoziAppView::UpdateComposeEmojiOverlay()
{
    auto *box = qobject_cast<Composer::ComposeTextBox *>(_composeTextBox.data());
    if (!box || !_composeEmojiPreview || !_viewModel || _syncingComposeText)
        return;
    const QString text = _viewModel->ComposeText();
    const auto &styles = _viewModel->ComposeTextStyles();
    const bool needed = Rendering::Emoji::EmojiSegmenter::ContainsImageableEmoji(text) || !styles.isEmpty();
    // The look's formats change the document's layout, not its text: no text-changed handling.
    _syncingComposeText = true;
    if (needed && !text.isEmpty())
        box->Look()->Apply(styles, imageableEmoji(text));
    else
        box->Look()->Clear();
    _syncingComposeText = false;
    _composeLookApplied = box->Look()->Applied();
}

bool RovoziAppView::TryGetComposeSelection(int &start, int &length) const
{
    start = 0;
    length = 0;
    auto *box = qobject_cast<Composer::ComposeTextBox *>(_composeTextBox.data());
    if (!box)
        return false;
    const QString text = box->toPlainText();
    const QTextCursor cursor = box->textCursor();
    if (!cursor.hasSelection())
        return false;
    // The plain document's positions are UTF-16 offsets of its text; the selection's start is
    // the smaller of anchor and caret. Text that does not match there is refused, never styled
    // at another place where it happens to occur too.
    const int from = std::clamp(ComposePrefixLength(cursor.selectionStart()), 0, int(text.size()));
    const int to = std::clamp(ComposePrefixLength(cursor.selectionEnd()), from, int(text.size()));
    const QString selected = text.mid(from, to - from);
    // The selection as the plain text spells it: a line break typed with Shift+Enter and a
    // non-breaking space read differently there.
    QString marked = cursor.selectedText();
    for (QChar &c : marked) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
        else if (c == QChar::Nbsp)
            c = u' ';
    }
    if (selected.isEmpty() || selected != marked)
        return false;
    start = from;
    length = int(selected.size());
    return true;
}

int RovoziAppView::ComposePrefixLength(int position) const
{
    auto *box = qobject_cast<Composer::ComposeTextBox *>(_composeTextBox.data());
    if (!box)
        return 0;
    const QString text = box->toPlainText();
    return std::clamp(position, 0, int(text.size()));
}

} // namespace Quelvan::Controls
