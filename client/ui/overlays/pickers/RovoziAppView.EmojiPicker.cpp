// The emoji, sticker and GIF picker above the composer's emoji button: built once, its tab pills,
// category buttons and tab bodies restyled in place, and each grid built again from its list when
// that list changes. Its state is the view model's; the cells run the view model's commands.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/AnchoredPopup.h"
#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/pickers/PickerGrid.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/emoji/EmojiCatalog.h"
#include "client/ui/rendering/emoji/EmojiImageLoader.h"
#include "client/ui/viewmodels/composer/ComposerPickItems.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include "common/viewmodel/RelayCommand.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;
using Rendering::Emoji::EmojiCatalog;
using Rendering::Emoji::EmojiImageLoader;
using ViewModels::GifPickItem;
using ViewModels::MainViewModel;
using ViewModels::StickerPickItem;

namespace {

// These two fills mark the choice for the tab pills and the category buttons alike. The picked
// fill is light in either theme, so text on it has to stay dark.
const QString PickedFill = QStringLiteral("#E8E8E8");
const QString NoFill = QStringLiteral("Transparent");

// A click runs the view model's command with the parameter (a command it lacks: nothing).
void runOnClick(QAbstractButton *button, MainViewModel *vm, const QString &command, QVariant parameter)
{
    // The command is looked up once, when the button is connected, and held weakly: if it is
    // destroyed before the button, a click does nothing. The parameter is kept by value, so a cell
    // does not depend on the list it was built from. With the button as context, the connection
    // ends when the button does.
    QPointer<Corvanti::RelayCommand> run(vm ? vm->Command(command) : nullptr);
    QObject::connect(button, &QAbstractButton::clicked, button, [run, parameter = std::move(parameter)] {
        if (run)
            run->Execute(parameter);
    });
}

// Wraps a grid's host in a see-through scroll area that takes ownership of it. The host has to
// come without a layout, as it gets one here, and the refresh methods later find it by its object
// name to fill it.
QScrollArea *scrollViewer(O::ZoomMetrics &zoom, const char *name, QWidget *host)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QString::fromLatin1(name));
    O::SetSize(scroll, zoom, Length::Percent(100), Length::Percent(100));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The host is stretched to the viewport. This gives the wrapping panels a width to wrap at,
    // and lets an empty note fill the whole tab instead of shrinking to its text.
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The card's fill shows through (the palette's base would stand out in the dark theme).
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    scroll->setPalette(clear);
    scroll->viewport()->setPalette(clear);
    // setWidget switches the host's background filling on, so the transparent palette is what
    // keeps the host from painting over the card.
    host->setPalette(clear);
    host->setAutoFillBackground(false);
    // clearHost expects a layout here, and the refresh methods cast it to QVBoxLayout without a
    // check, so it has to stay of this type.
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll->setWidget(host);
    return scroll;
}

// Takes the host's content away (deleted) before a new one goes in.
void clearHost(QWidget *host)
{
    QLayout *layout = host->layout();
    // Taking the first item until none is left also removes the stretch at the end, which has no
    // widget. Left in place, old stretches would pile up with each refresh.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // A refresh may be started by a click on one of these very cells, so the widget must
            // outlive the current event. Hiding it keeps the old content from showing along with
            // the new until it is deleted.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// The text a grid shows without cells: its top at 40 % of the tab's height, 16 from each side.
class EmptyNote : public QWidget {
public:
    EmptyNote(O::ZoomMetrics &zoom, const QString &text) : m_zoom(zoom)
    {
        setObjectName(QStringLiteral("PickerEmptyText"));
        m_label = O::Text(text, 15, QStringLiteral("#8A8A8A"), zoom);
        m_label->setParent(this);
        m_label->setWordWrap(true);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // With the expanding policy and the stretch factor its callers give it, the note takes the
        // full height of the tab, which the 40 % below is measured from.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    O::TextBlock *Label() const { return m_label; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int side = m_zoom.Px(16);
        // In a note 300 wide and 400 high at zoom 1, the label starts at 16, 160 and is 268 wide.
        // Its height follows from that width, since the text wraps. A note narrower than its two
        // margins gets width 0, not a negative one.
        const int width = std::max(0, this->width() - 2 * side);
        m_label->setGeometry(side, int(height() * 0.4), width, m_label->heightForWidth(width));
    }

private:
    O::ZoomMetrics &m_zoom;
    O::TextBlock *m_label;
};

// A literal text colour of the light card; on the dark card the theme's text colour instead.
void bindTextColour(O::TextBlock *text, MainViewModel *vm, const QString &light)
{
    O::BindColour(text, vm, QStringLiteral("ThemeText"), [text, light](const QString &themed) {
        // The theme is asked for each time the handler runs, so the one binding serves a switch in
        // either direction. In the light theme the bound colour is ignored.
        text->SetForeground(Rendering::AppTheme::IsDark() ? themed : light);
    });
}

void restyleTabs(const QList<QWidget *> &pills, int tab, MainViewModel *vm)
{
    // The position in the list is the tab's number, so the pills must be appended in tab order. A
    // tab outside the list leaves them all without a fill.
    for (int i = 0; i < pills.size(); ++i)
        if (auto *pill = qobject_cast<O::BorderBox *>(pills[i])) {
            pill->SetBackground(i == tab ? PickedFill : NoFill);
            // A label off its pill stays readable on the dark card.
            if (auto *label = qobject_cast<O::ContentButton *>(pill->Child()))
                label->SetForeground(i != tab && Rendering::AppTheme::IsDark() ? vm->ThemeText()
                                                                               : QStringLiteral("#2B2B2B"));
        }
}

QWidget *wrapPanel()
{
    auto *panel = new QWidget;
    // The layout installs itself on the panel it is given, which is why callers can add cells
    // through panel->layout().
    new O::WrapLayout(panel);
    return panel;
}

} // namespace

// ---- building ------------------------------------------------------------------------------------

void RovoziAppView::EnsureEmojiPopup()
{
    // Can be called any number of times: the popup is built once and kept. Without a view model
    // nothing is built, and a later call can still do it.
    if (_emojiPopup || !_viewModel)
        return;
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;

    auto *popup = new O::AnchoredPopup(this);
    popup->setObjectName(QStringLiteral("EmojiPopup"));
    auto *outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    // The popup has one fixed size per zoom and everything in it is laid out within that, so
    // switching tabs or a longer grid never resizes it.
    zoom.Apply(popup, [popup](const O::ZoomMetrics &m) {
        popup->setFixedSize(m.Px(392), m.Px(440));
        popup->SetMargins({-m.Px(40), false, m.Px(8)});
    });

    auto *card = new O::BorderBox(zoom);
    card->setObjectName(QStringLiteral("EmojiPickerCard"));
    card->SetBackground(QStringLiteral("#FFFFFF"));
    O::BindColour(card, vm, QStringLiteral("ThemeSurface"), [card](const QString &c) { card->SetBackground(c); });
    card->SetBorderFill(QStringLiteral("#E5E5E5"));
    O::BindColour(card, vm, QStringLiteral("ThemeBorder"), [card](const QString &c) { card->SetBorderFill(c); });
    card->SetBorderStroke(QStringLiteral("1"));
    card->SetCornerRadius(QStringLiteral("16"));
    card->SetPadding(QStringLiteral("12,12,12,8"));
    outer->addWidget(card);

    QWidget *dock = O::DockPanel();
    O::SetSize(dock, zoom, Length::Percent(100), Length::Percent(100));

    // The tab row.
    QWidget *tabs = O::StackPanel(Qt::Horizontal);
    tabs->setObjectName(QStringLiteral("EmojiTabRow"));
    O::SetDock(tabs, zoom, O::DockSide::Top);
    O::SetSize(tabs, zoom, Length::Percent(100), Length::Px(34));
    // The list is emptied first so that its positions start at 0 again and match the tab numbers.
    _emojiTabPills.clear();
    // The order is a contract: 0 emoji, 1 stickers, 2 GIFs. The number goes to the select command,
    // comes back as EmojiPickerTab and picks the body by the same order in RefreshEmojiTabBodies.
    const QString titles[] = {QStringLiteral("表情符号"), QStringLiteral("贴纸"), QStringLiteral("GIF")};
    for (int tab = 0; tab < 3; ++tab) {
        auto *pill = new O::BorderBox(zoom);
        pill->setObjectName(QStringLiteral("EmojiTabPill%1").arg(tab));
        pill->SetBorderStroke(QStringLiteral("0"));
        O::SetHeight(pill, zoom, Length::Px(30));
        O::SetMargin(pill, zoom, 0, 0, 6, 0);
        pill->SetPadding(QStringLiteral("12,0,12,0"));
        pill->SetCornerRadius(QStringLiteral("15"));
        pill->SetBackground(tab == 0 ? PickedFill : NoFill);
        auto *button = new O::ContentButton(zoom);
        button->setText(titles[tab]);
        O::SetHeight(button, zoom, Length::Px(30));
        button->SetForeground(QStringLiteral("#2B2B2B"));
        button->SetFontSize(13);
        // A click on a tab leaves the keyboard where it is, so typing goes on in the search box.
        button->setFocusPolicy(Qt::NoFocus);
        runOnClick(button, vm, QStringLiteral("SelectEmojiPickerTabCommand"), tab);
        pill->SetChild(button);
        O::OverlayShell::AddContent(tabs, pill);
        _emojiTabPills.append(pill);
    }
    O::OverlayShell::AddContent(dock, tabs);
    // ThemeText serves as the sign that the theme has changed; its value is not used. The label
    // colours depend on both theme and tab, so the tab is read anew from the view model.
    O::BindValue(tabs, vm, QStringLiteral("ThemeText"), [this, vm](const QVariant &) {
        restyleTabs(_emojiTabPills, vm->EmojiPickerTab(), vm);
    });

    // The search box of the current tab.
    {
        auto *box = new O::BorderBox(zoom);
        box->setObjectName(QStringLiteral("EmojiSearchBorder"));
        box->SetBorderStroke(QStringLiteral("0"));
        O::SetDock(box, zoom, O::DockSide::Top);
        O::SetSize(box, zoom, Length::Percent(100), Length::Px(36));
        O::SetMargin(box, zoom, 0, 10, 0, 8);
        box->SetBackground(QStringLiteral("#F0F0F0"));
        box->SetCornerRadius(QStringLiteral("18"));
        QWidget *layer = O::LayerPanel();
        QWidget *magnifier = O::ViewBlocks::SearchFieldIcon(zoom);
        O::Place(magnifier, zoom, [](O::Placement &p) { p.Horizontal = p.Vertical = O::Align::Start; });
        O::OverlayShell::AddContent(layer, magnifier);
        auto *placeholder = O::Text(QStringLiteral("搜索表情符号"), 14, QStringLiteral("#9A9A9A"), zoom);
        placeholder->setObjectName(QStringLiteral("EmojiSearchPlaceholder"));
        placeholder->BindText(vm, QStringLiteral("EmojiSearchPlaceholder"));
        O::SetMargin(placeholder, zoom, 34, 9, 0, 0);
        // The placeholder lies on top of the search box, being added after it. Without this it
        // would catch clicks meant to place the cursor there.
        placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
        O::BindVisibility(placeholder, vm, QStringLiteral("IsEmojiSearching"), true);
        auto *search = new O::TextBox(zoom);
        search->setObjectName(QStringLiteral("EmojiSearchBox"));
        O::SetSize(search, zoom, Length::Percent(100), Length::Px(36));
        // The box lies over the magnifier, which was added before it, and over the rounded fill
        // around both. A fill of its own would cover them.
        search->SetBackground(NoFill);
        search->SetBorderFill(NoFill);
        // The left 34 keeps typed text clear of the magnifier and equals the placeholder's left
        // margin, so the first letter appears where the placeholder began.
        search->SetPadding(QStringLiteral("34,8,12,8"));
        search->SetFontSize(14);
        search->SetForeground(QStringLiteral("#1B1B1B"));
        O::BindTextTwoWay(search, vm, QStringLiteral("EmojiSearchQuery"));
        O::OverlayShell::AddContent(layer, search);
        O::OverlayShell::AddContent(layer, placeholder);
        box->SetChild(layer);
        O::OverlayShell::AddContent(dock, box);
    }

    // The body: one of the three tab bodies.
    QWidget *body = O::LayerPanel();
    // The three bodies share this one area, one on top of another, so no more than one may be
    // visible. Stickers and GIFs start hidden.
    O::SetSize(body, zoom, Length::Percent(100), Length::Percent(100));
    {
        QWidget *emojiBody = O::DockPanel();
        emojiBody->setObjectName(QStringLiteral("EmojiTabBody"));
        O::SetSize(emojiBody, zoom, Length::Percent(100), Length::Percent(100));

        auto *bar = new O::BorderBox(zoom);
        bar->setObjectName(QStringLiteral("EmojiCategoryBar"));
        // The bar is docked and added before the grid, so the grid gets the height left above it.
        O::SetDock(bar, zoom, O::DockSide::Bottom);
        O::SetSize(bar, zoom, Length::Percent(100), Length::Px(44));
        O::SetMargin(bar, zoom, 0, 6, 0, 0);
        // The line above the bar, drawn as the view's other dividers are.
        bar->SetBorderFill(QStringLiteral("#EDEDED"));
        bar->SetBorderStroke(QStringLiteral("0,1,0,0"));
        QWidget *buttons = O::StackPanel(Qt::Horizontal);
        O::SetSize(buttons, zoom, Length::Percent(100), Length::Percent(100));
        _emojiCategoryButtons.clear();
        const auto &categories = EmojiCatalog::Categories();
        // The index is both the command's parameter and the button's place in
        // _emojiCategoryButtons, where it is compared with the selected index. The buttons must
        // therefore keep the catalog's order.
        for (int i = 0; i < categories.size(); ++i) {
            auto *button = new O::ContentButton(zoom);
            button->setObjectName(QStringLiteral("EmojiCategory%1").arg(i));
            O::SetSize(button, zoom, Length::Px(40), Length::Px(36));
            O::SetMargin(button, zoom, 0, 4, 0, 0);
            button->SetCornerRadius(QStringLiteral("10"));
            button->SetFontSize(18);
            button->setFocusPolicy(Qt::NoFocus);
            button->setToolTip(categories[i].Title);
            const QImage image = EmojiImageLoader::GetImage(categories[i].Icon);
            // Without an image for the icon, the button shows the emoji as text in its own font,
            // so a category never ends up blank.
            if (!image.isNull()) {
                auto *icon = new O::ImageBox;
                icon->SetSource(image);
                O::SetSize(icon, zoom, Length::Px(22), Length::Px(22));
                O::Place(icon, zoom, [](O::Placement &p) { p.Horizontal = p.Vertical = O::Align::Center; });
                button->SetContent(icon);
            } else {
                button->setText(categories[i].Icon);
            }
            runOnClick(button, vm, QStringLiteral("SelectEmojiCategoryCommand"), i);
            O::OverlayShell::AddContent(buttons, button);
            _emojiCategoryButtons.append(button);
        }
        bar->SetChild(buttons);
        O::OverlayShell::AddContent(emojiBody, bar);

        auto *gridBorder = new O::BorderBox(zoom);
        gridBorder->SetBorderStroke(QStringLiteral("0"));
        QWidget *gridDock = O::DockPanel();
        QWidget *heading = O::LayerPanel();
        O::SetDock(heading, zoom, O::DockSide::Top);
        O::SetSize(heading, zoom, Length::Percent(100), Length::Px(28));
        // The title starts empty. RefreshEmojiGrid finds it by its object name and sets the
        // heading together with the grid.
        auto *title = O::Text(QString(), 14, QStringLiteral("#3B3B3B"), zoom);
        title->setObjectName(QStringLiteral("EmojiCategoryTitle"));
        title->SetBold(true);
        O::SetMargin(title, zoom, 0, 4, 0, 0);
        bindTextColour(title, vm, QStringLiteral("#3B3B3B"));
        O::OverlayShell::AddContent(heading, title);
        O::OverlayShell::AddContent(gridDock, heading);
        auto *host = new QWidget;
        host->setObjectName(QStringLiteral("EmojiGridHost"));
        O::OverlayShell::AddContent(gridDock, scrollViewer(zoom, "EmojiGridScroll", host));
        gridBorder->SetChild(gridDock);
        O::OverlayShell::AddContent(emojiBody, gridBorder);
        O::OverlayShell::AddContent(body, emojiBody);

        auto *stickerHost = new QWidget;
        stickerHost->setObjectName(QStringLiteral("StickerGridHost"));
        QScrollArea *stickers = scrollViewer(zoom, "StickerScroll", stickerHost);
        stickers->hide();
        O::OverlayShell::AddContent(body, stickers);
        auto *gifHost = new QWidget;
        gifHost->setObjectName(QStringLiteral("GifGridHost"));
        QScrollArea *gifs = scrollViewer(zoom, "GifScroll", gifHost);
        gifs->hide();
        O::OverlayShell::AddContent(body, gifs);
    }
    O::OverlayShell::AddContent(dock, body);
    card->SetChild(dock);

    // This has to come before the refreshes: they look for their hosts inside _emojiPopup, and the
    // grid and body ones return at once while it is null.
    _emojiPopup = popup;
    // The cells are sized when a grid is built: a zoom change builds the grids again.
    zoom.Apply(popup, [this, first = true](const O::ZoomMetrics &) mutable {
        // Apply runs the function right away too. That first run is skipped, since the emoji grid
        // is filled just below; later runs are real zoom changes.
        if (first) {
            first = false;
            return;
        }
        RefreshEmojiGrid();
        RefreshStickerGrid();
        RefreshGifGrid();
    });
    // Only the emoji grid is filled here. The sticker and GIF hosts stay empty until their own
    // refreshes run.
    RefreshEmojiGrid();
    RefreshEmojiTabs();
    RefreshEmojiCategoryButtons();
    RefreshEmojiTabBodies();
}

void RovoziAppView::SyncEmojiPopup(bool open)
{
    // The first call builds the popup, even if it asks to close. Without a view model there is
    // still no popup afterwards, and the method ends at the check below.
    EnsureEmojiPopup();
    auto *popup = qobject_cast<O::AnchoredPopup *>(_emojiPopup.data());
    if (!popup)
        return;
    // Opening needs the emoji button as its anchor; without one the call falls through to Close,
    // as if it had asked to close.
    if (open && _emojiButton) {
        _host->PreparePopup(popup);
        // The state may have changed while the popup was hidden, so it is brought up to date
        // before it shows. The sticker and GIF grids are not built again here.
        RefreshEmojiGrid();
        RefreshEmojiTabs();
        RefreshEmojiCategoryButtons();
        RefreshEmojiTabBodies();
        popup->ShowAt(_emojiButton);
        // Keys typed as soon as the picker shows are its search's.
        if (auto *search = popup->findChild<QWidget *>(QStringLiteral("EmojiSearchBox")))
            search->setFocus(Qt::PopupFocusReason);
        return;
    }
    // The hidden search passes the keyboard on along the focus chain: the composer, built right
    // after the pop-ups.
    popup->Close();
}

// ---- refreshing ----------------------------------------------------------------------------------

void RovoziAppView::RefreshEmojiGrid()
{
    if (!_emojiPopup || !_viewModel)
        return;
    auto *host = _emojiPopup->findChild<QWidget *>(QStringLiteral("EmojiGridHost"));
    auto *title = _emojiPopup->findChild<O::TextBlock *>(QStringLiteral("EmojiCategoryTitle"));
    if (!host || !title)
        return;
    MainViewModel *vm = _viewModel.data();
    title->setText(vm->EmojiCategoryTitle());

    QPointer<Corvanti::RelayCommand> insert(vm->Command(QStringLiteral("InsertEmojiCommand")));
    // The new grid is made before the old one is cleared away. Its callback gets the chosen
    // emoji's text and holds the command weakly, so a cell that outlives the view model does
    // nothing.
    QWidget *panel = O::BuildEmojiGrid(vm->VisibleEmojiItems(), _zoom, [insert](const QString &value) {
        if (insert)
            insert->Execute(value);
    });
    clearHost(host);
    host->layout()->addWidget(panel);
    // The stretch takes the spare height, so a short grid, such as a search with few hits, stays
    // at the top instead of spreading over the tab.
    static_cast<QVBoxLayout *>(host->layout())->addStretch(1);
    // The list and heading change as a search starts or ends, and so does the category highlight.
    RefreshEmojiCategoryButtons();
}

void RovoziAppView::RefreshEmojiTabs()
{
    if (!_viewModel)
        return;
    // No check for the popup is needed: before it is built the list of pills is empty and the loop
    // does nothing.
    restyleTabs(_emojiTabPills, _viewModel->EmojiPickerTab(), _viewModel.data());
}

void RovoziAppView::RefreshEmojiTabBodies()
{
    if (!_emojiPopup || !_viewModel)
        return;
    const int tab = _viewModel->EmojiPickerTab();
    // These object names stand in tab order and must match those given while building. A misspelt
    // one would not be found, and its body would keep its last visibility.
    const char *names[] = {"EmojiTabBody", "StickerScroll", "GifScroll"};
    for (int i = 0; i < 3; ++i)
        if (auto *body = _emojiPopup->findChild<QWidget *>(QString::fromLatin1(names[i])))
            body->setVisible(i == tab);
}

void RovoziAppView::RefreshEmojiCategoryButtons()
{
    if (!_viewModel)
        return;
    const int selected = _viewModel->SelectedEmojiCategoryIndex();
    const bool searching = _viewModel->IsEmojiSearching();
    for (int i = 0; i < _emojiCategoryButtons.size(); ++i)
        if (auto *button = qobject_cast<O::ContentButton *>(_emojiCategoryButtons[i]))
            button->SetBackground(i == selected && !searching ? PickedFill : NoFill);
}

// Builds one section per pack, each a header with title, author and two arrows over a wrapping
// grid of cells. The whole tab is rebuilt, so a moved pack and the state of its arrows come out
// right without tracking what changed.
void RovoziAppView::RefreshStickerGrid()
{
    if (!_emojiPopup || !_viewModel)
        return;
    auto *host = _emojiPopup->findChild<QWidget *>(QStringLiteral("StickerGridHost"));
    if (!host)
        return;
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;
    const QList<ViewModels::StickerPackSection> packs = vm->VisibleStickerPacks();
    clearHost(host);
    auto *layout = static_cast<QVBoxLayout *>(host->layout());
    if (packs.isEmpty()) {
        // The factor 1 gives the note all the height. This path returns before the closing stretch
        // is added, which would otherwise take a share of it.
        layout->addWidget(new EmptyNote(zoom, vm->StickerEmptyText()), 1);
        return;
    }
    auto *sections = new QWidget;
    sections->setObjectName(QStringLiteral("StickerSections"));
    auto *stack = new QVBoxLayout(sections);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (const auto &pack : packs) {
        auto *header = new QWidget;
        header->setObjectName(QStringLiteral("StickerPackHeader"));
        header->setProperty("packId", pack.PackId);
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(zoom.Px(8), zoom.Px(8), zoom.Px(8), zoom.Px(4));
        row->setSpacing(0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->setContentsMargins(0, zoom.Px(6), 0, 0);
        auto *title = O::Text(pack.Title, 13, QStringLiteral("#666666"), zoom);
        title->setObjectName(QStringLiteral("StickerPackTitle"));
        texts->addWidget(title);
        auto *author = O::Text(pack.Author, 11, QStringLiteral("#8E8E8E"), zoom);
        author->setObjectName(QStringLiteral("StickerPackAuthor"));
        // A hidden widget takes no room in a layout, so a pack without an author gets no blank
        // line under its title.
        author->setVisible(pack.HasAuthor());
        texts->addWidget(author);
        row->addLayout(texts, 1);
        // The captures are references to this round's pack and row, which is fine as the helper is
        // called only within the same round. The last argument is already in screen pixels:
        // callers scale it, and it is added as it is.
        const auto arrow = [&](const QString &glyph, bool enabled, const QString &command, int left) {
            auto *button = new O::ContentButton(zoom);
            button->setText(glyph);
            button->setObjectName(glyph == QStringLiteral("↑") ? QStringLiteral("StickerPackUp")
                                                               : QStringLiteral("StickerPackDown"));
            button->setFixedSize(zoom.Px(28), zoom.Px(28));
            button->SetCornerRadius(QStringLiteral("6"));
            button->SetHoverBackground(Rendering::AppTheme::RowHover());
            button->SetForeground(enabled ? QStringLiteral("#5E5E5E") : QStringLiteral("#C8C8C8"));
            button->setFocusPolicy(Qt::NoFocus);
            button->setEnabled(enabled);
            // The command gets the pack's id rather than its position, so the click still means
            // the same pack if the order has changed since the grid was built.
            runOnClick(button, vm, command, pack.PackId);
            row->addSpacing(left);
            row->addWidget(button, 0, Qt::AlignTop);
        };
        arrow(QStringLiteral("↑"), pack.CanMoveUp, QStringLiteral("MoveStickerPackUpCommand"), 0);
        arrow(QStringLiteral("↓"), pack.CanMoveDown, QStringLiteral("MoveStickerPackDownCommand"), zoom.Px(4));
        stack->addWidget(header);

        QWidget *panel = wrapPanel();
        panel->setObjectName(QStringLiteral("StickerGrid"));
        for (const StickerPickItem &sticker : pack.Stickers) {
            auto *cell = new O::PickerCell(zoom.Px(64), zoom.Px(8), panel);
            const QImage image = ViewModels::MessageItemViewModel::TryLoadImage(sticker.LocalPath);
            // A sticker whose image does not load still gets a cell that can be sent: it shows the
            // sticker's emoji or, if it has none, a general word. The image is 8 smaller than its
            // cell, 56 in 64; the GIF grid keeps the same difference with 72 in 80.
            if (!image.isNull())
                cell->SetImage(image, zoom.Px(56), O::PickerCell::Fit::Uniform);
            else
                cell->SetLabel(sticker.Emoji.isEmpty() ? QStringLiteral("贴纸") : sticker.Emoji, zoom.Px(18), QString(),
                               QString());
            // The cell carries a copy of the whole item, so it sends the sticker it shows even if
            // the view model's list has been replaced since.
            runOnClick(cell, vm, QStringLiteral("SendStickerCommand"), QVariant::fromValue(sticker));
            panel->layout()->addWidget(cell);
        }
        stack->addWidget(panel);
    }
    layout->addWidget(sections);
    layout->addStretch(1);
}

// Works like the sticker refresh but with a single grid and no headers. The same steps hold: clear
// the host, show the note if there is nothing, otherwise add the cells and a stretch.
void RovoziAppView::RefreshGifGrid()
{
    if (!_emojiPopup || !_viewModel)
        return;
    auto *host = _emojiPopup->findChild<QWidget *>(QStringLiteral("GifGridHost"));
    if (!host)
        return;
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;
    const QList<GifPickItem> &gifs = vm->GifItems();
    clearHost(host);
    auto *layout = static_cast<QVBoxLayout *>(host->layout());
    if (gifs.isEmpty()) {
        layout->addWidget(new EmptyNote(zoom, vm->GifEmptyText()), 1);
        return;
    }
    QWidget *panel = wrapPanel();
    panel->setObjectName(QStringLiteral("GifGrid"));
    for (const GifPickItem &gif : gifs) {
        auto *cell = new O::PickerCell(zoom.Px(80), zoom.Px(8), panel);
        const QImage image = ViewModels::MessageItemViewModel::TryLoadImage(gif.PreviewPath);
        if (!image.isNull())
            cell->SetImage(image, zoom.Px(72), O::PickerCell::Fit::Fill);
        else
            cell->SetLabel(gif.Title.trimmed().isEmpty() ? QStringLiteral("GIF") : gif.Title, zoom.Px(12), QString(),
                           QStringLiteral("#5E5E5E"));
        runOnClick(cell, vm, QStringLiteral("SendGifCommand"), QVariant::fromValue(gif));
        panel->layout()->addWidget(cell);
    }
    layout->addWidget(panel);
    // As in the other grids, the spare height goes below the cells, so a few GIFs stay at the top.
    layout->addStretch(1);
}

} // namespace Quelvan::Controls
