// The attach menu above the composer's "+" button: five rows built once, only shown, hidden and
// re-anchored after that. Its colours are literal (it does not follow the theme).

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/AnchoredPopup.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"

#include "common/viewmodel/RelayCommand.h"

#include <QPointer>
#include <QVBoxLayout>

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;

void RovoziAppView::EnsureAttachPopup()
{
    if (_attachPopup || !_viewModel)
        return;
    O::ZoomMetrics &zoom = _zoom;
    auto *popup = new O::AnchoredPopup(this);
    popup->setObjectName(QStringLiteral("AttachPopup"));
    auto *outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *card = new O::BorderBox(zoom);
    card->setObjectName(QStringLiteral("AttachPopupCard"));
    O::SetWidth(card, zoom, Length::Percent(100));
    card->SetBackground(QStringLiteral("#FFFFFF"));
    card->SetBorderFill(QStringLiteral("#E5E5E5"));
    card->SetBorderStroke(QStringLiteral("1"));
    card->SetCornerRadius(QStringLiteral("14"));
    card->SetPadding(QStringLiteral("6,6,6,6"));
    QWidget *rows = O::StackPanel(Qt::Vertical);
    O::SetWidth(rows, zoom, Length::Percent(100));
    struct Row {
        const char *icon;
        const char *label;
        const char *command;
    };
    for (const Row &r : {Row{"🖼", "照片和视频", "AttachPhotosCommand"}, Row{"👁", "阅后即焚", "AttachViewOnceCommand"},
                         Row{"📄", "文件", "AttachDocumentCommand"}, Row{"☰", "投票", "OpenPollComposerCommand"},
                         Row{"👤", "联系人", "OpenContactSharePickerCommand"}}) {
        QPointer<Corvanti::RelayCommand> run(_viewModel->Command(QString::fromLatin1(r.command)));
        // Not given the view model: the rows keep their literal label colour.
        O::ContentButton *row = O::ViewBlocks::ChatMenuItem(
            QString::fromUtf8(r.icon), QString::fromUtf8(r.label), false,
            [run] {
                if (run)
                    run->Execute();
            },
            nullptr, zoom);
        row->setObjectName(QString::fromLatin1(r.command).chopped(7));
        row->setFocusPolicy(Qt::NoFocus);
        O::OverlayShell::AddContent(rows, row);
    }
    card->SetChild(rows);
    outer->addWidget(card);
    zoom.Apply(popup, [popup, card](const O::ZoomMetrics &m) {
        // As tall as its rows.
        card->adjustSize();
        popup->setFixedSize(m.Px(180), card->sizeHint().height());
        popup->SetMargins({0, true, m.Px(8)});
    });
    _attachPopup = popup;
}

void RovoziAppView::SyncAttachPopup(bool open)
{
    EnsureAttachPopup();
    auto *popup = qobject_cast<O::AnchoredPopup *>(_attachPopup.data());
    if (!popup)
        return;
    if (open && _attachButton) {
        _host->PreparePopup(popup);
        popup->ShowAt(_attachButton);
        return;
    }
    popup->Close();
}

} // namespace Quelvan::Controls
