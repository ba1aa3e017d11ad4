/*
 * Builds the stories tab as a column of stories, 280 wide, beside a viewer pane, and leaves nearly
 * all decisions to the main view model. Properties bound by name decide what is visible, enabled
 * and written, and clicks run commands also found by name, so the builders mostly lay out elements
 * and connect them. BuildStoriesTab makes the column and then calls BuildViewerPane, which docks
 * bars and panels around a stack of layers. The reply bar also hands the view model a watch that
 * tells it whether the user is busy with a reply. Small helper classes keep the little state
 * needed for the reply press, the hover fill and the progress width.
 */
#include "client/ui/stories/StoriesTab.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ThemedControls.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/stories/StoryListBox.h"
#include "client/ui/stories/StoryPanels.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace Quelvan::Controls::Stories {

using namespace Overlays;
using Rendering::AppTheme;
using Rendering::ZoomMetrics;
using ViewModels::MainViewModel;

namespace {

// A press on a reply box is the user starting a reply: from that press the story waits, before
// any key, and the box has the keyboard and its window the activation, whatever the press met (a
// window that was not the active one, the keyboard held elsewhere). The hold lasts while the same
// story shows and the box is on screen, until the user's own click or Tab takes the keyboard on.
class ReplyBoxPress : public QObject {
public:
    // The object is a child of the box and goes away with it. As an event filter it sees the box's
    // events before the box does.
    ReplyBoxPress(QLineEdit *box, MainViewModel &vm) : QObject(box), m_box(box), m_vm(&vm)
    {
        box->installEventFilter(this);
    }
    bool Holds() const
    {
        // The empty key is ruled out by itself, because with no story on show shownStory() is
        // empty too and would match a box that was not pressed. A press made for story A stops
        // holding as soon as story B shows.
        return m_box && m_box->isVisible() && !m_pressedFor.isEmpty() && m_pressedFor == shownStory();
    }

protected:
    // Watches without consuming: it returns false for every event, so the box still places its
    // cursor, takes focus and hides as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                // The key is noted at the press, which ties the hold to the story then on show and
                // not to one that follows.
                m_pressedFor = shownStory();
                takeKeyboard();
                // Once the press has run its course (a pop-up it closed, a hand-on it set off).
                QTimer::singleShot(0, this, [this] {
                    // Asked again because the events handled in between may have changed the
                    // story, hidden the box or let the user move on; the keyboard then stays where
                    // it is. The timer has this object as its context, so it does not fire once
                    // the object is gone.
                    if (Holds())
                        takeKeyboard();
                });
            }
            break;
        case QEvent::FocusOut:
            // The reason tells the user's own move from the rest. A click elsewhere, Tab,
            // Shift+Tab or a shortcut ends the hold, while a loss with another reason, such as the
            // window losing its activation or a pop-up opening, keeps it.
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::MouseFocusReason:
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                m_pressedFor.clear();
                break;
            default:
                break;
            }
            break;
        // A box that was hidden has to be pressed again, even if it comes back for the same story.
        case QEvent::Hide:
            m_pressedFor.clear();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Empty both when no story is selected and when the view model is gone; Holds relies on that.
    QString shownStory() const
    {
        const auto *story = m_vm ? m_vm->SelectedStory() : nullptr;
        return story ? story->Key() : QString();
    }
    void takeKeyboard()
    {
        // A hidden or disabled box cannot take the keyboard, so nothing is tried, not even the
        // activation of its window.
        if (!m_box || !m_box->isVisible() || !m_box->isEnabled())
            return;
        // Activation comes first, since a widget has the keyboard only in the active window. It is
        // a request to the window system and may take effect later.
        if (QWidget *window = m_box->window(); !window->isActiveWindow())
            window->activateWindow();
        // The two tests differ: focusWidget() is the widget its window remembers even while
        // inactive, and hasFocus() is true only when the keyboard is really there. If both already
        // name the box, focus is not set again.
        if (m_box->window()->focusWidget() != m_box || !m_box->hasFocus())
            m_box->setFocus(Qt::MouseFocusReason);
    }

    // Guarded pointers, because the view model may be destroyed before the box; the methods test
    // them before use.
    QPointer<QLineEdit> m_box;
    QPointer<MainViewModel> m_vm;
    QString m_pressedFor; // the story the box was pressed for
};

// The tab is white in either theme: the theme's colours on it are the light theme's, or a dark
// theme's light text would stand on white.
QString OnWhite(const char *name)
{
    return AppTheme::Colour(QString::fromLatin1(name), false);
}

// A panel drawn on a plain colour.
void fill(QWidget *panel, const QString &colour)
{
    // A plain child widget does not paint its palette's Window colour by itself; this flag makes
    // Qt fill the panel with it.
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, ParseColour(colour));
    panel->setPalette(p);
}

// Placed at its margins from the top left corner of its slot, at its own size.
void pinTopLeft(QWidget *widget, ZoomMetrics &zoom, float left, float top)
{
    Place(widget, zoom, [&](Placement &p) {
        p.Margin = QMarginsF(left, top, 0, 0);
        p.Horizontal = Align::Start;
        p.Vertical = Align::Start;
    });
}

// The my-story row: the hover fill (read when the row is built) while the pointer is over it.
class HoverBox : public BorderBox {
public:
    HoverBox(ZoomMetrics &zoom, QString hover) : BorderBox(zoom), m_hover(std::move(hover))
    {
        // Makes Qt repaint the box when the pointer enters or leaves.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        // The resting fill is read at each entry, not once, so a background set while the pointer
        // was away is the one that comes back. A background set during the hover is lost at the
        // leave.
        m_rest = Background();
        SetBackground(m_hover);
        BorderBox::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        SetBackground(m_rest);
        BorderBox::leaveEvent(event);
    }

private:
    QString m_hover;
    // Used if a leave arrives before any enter.
    QString m_rest = QStringLiteral("Transparent");
};

// Fields named this way must stand in the order in which ButtonLook declares them, and those left
// out take their defaults.
ButtonLook barLook(float width)
{
    return ButtonLook{.Width = width,
                      .Height = 24,
                      .Background = QStringLiteral("Transparent"),
                      .Foreground = QStringLiteral("#FFFFFF"),
                      .BorderFill = QStringLiteral("#66FFFFFF"),
                      .CornerRadius = QStringLiteral("8"),
                      .FontSize = 12};
}

ButtonLook deleteLook()
{
    return ButtonLook{.Width = 64,
                      .Height = 28,
                      .Background = QStringLiteral("#FFFFFF"),
                      .Foreground = QStringLiteral("#C62828"),
                      .BorderFill = QStringLiteral("#E0E0E0"),
                      .CornerRadius = QStringLiteral("8")};
}

// The progress track and its fill, whose width is the progress share of the track's width in
// pixels (from the number, never from its text).
class ProgressTrack : public BorderBox {
public:
    // The fill starts at width 0 and grows from the left edge. It has to exist before the progress
    // is bound, because place() works on it as soon as a value comes in.
    ProgressTrack(MainViewModel &vm, ZoomMetrics &zoom) : BorderBox(zoom), m_zoom(zoom)
    {
        SetBackground(QStringLiteral("#33FFFFFF"));
        SetCornerRadius(QStringLiteral("2"));
        m_fill = new BorderBox(zoom);
        m_fill->setObjectName(QStringLiteral("storyProgressFill"));
        m_fill->SetBackground(QStringLiteral("#FFFFFF"));
        m_fill->SetCornerRadius(QStringLiteral("2"));
        Place(m_fill, zoom, [](Placement &p) {
            p.Height = Length::Px(4);
            p.Width = Length::Px(0);
            p.Horizontal = Align::Start;
        });
        SetChild(m_fill);
        BindValue(this, &vm, QStringLiteral("StoryPlaybackProgress"), [this](const QVariant &v) {
            // Keeps the share between 0 and 1: 1.2 counts as 1, so the fill cannot run past the
            // track, and a value that is not a number converts to 0.
            m_progress = std::clamp(v.toDouble(), 0.0, 1.0);
            place();
        });
    }
    BorderBox *Fill() const { return m_fill; }

protected:
    // The fill is a share of the track, so a new track width needs a new fill width even when the
    // progress stands still.
    void resizeEvent(QResizeEvent *event) override
    {
        BorderBox::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        // width() is in real pixels while SetWidth takes a length before zoom, so the scale is
        // divided out. At a track of 300 pixels, a progress of 0.5 and a scale of 1.5, that is 150
        // / 1.5 = 100, which the zoom turns back into 150 pixels. The lower bound of 0.01 prevents
        // a division by zero.
        const float unscaled = float(width() * m_progress) / std::max(0.01f, m_zoom.Scale());
        // An unchanged width is left alone, so that resizes and repeated values do not set off
        // layout after layout.
        if (PlacementOf(m_fill).Width == Length::Px(unscaled))
            return;
        SetWidth(m_fill, m_zoom, Length::Px(unscaled));
        m_fill->setVisible(m_progress > 0);
    }

    ZoomMetrics &m_zoom;
    BorderBox *m_fill;
    double m_progress = 0;
};

QWidget *buildPlaybackBar(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *bar = DockPanel();
    bar->setObjectName(QStringLiteral("storyPlaybackBar"));
    fill(bar, StoriesTab::PlaybackBarBackground);
    SetDock(bar, zoom, DockSide::Top);
    SetSize(bar, zoom, Length::Percent(100), Length::Px(32));
    BindVisibility(bar, &vm, QStringLiteral("HasStoryPlayback"));

    // Makes one button of the bar and docks it to the right, in the order of the calls below. It
    // captures by reference, which is fine because it is called only inside this function.
    const auto barButton = [&](const QString &name, const QString &text, float width, float rightMargin) {
        auto *button = Add(bar, TextButton(text, barLook(width), zoom));
        button->setObjectName(name);
        SetDock(button, zoom, DockSide::Right);
        Place(button, zoom, [&](Placement &p) {
            // A margin of 4 above a button 24 high leaves 4 below it in the bar of 32.
            p.Margin = QMarginsF(0, 4, rightMargin, 0);
            p.Vertical = Align::Start;
        });
        return button;
    };
    // Created without text, since the label changes with the playback state and comes from the
    // binding.
    auto *pause = barButton(QStringLiteral("storyPause"), QString(), 56, 12);
    BindButtonText(pause, &vm, QStringLiteral("StoryPlaybackPauseLabel"));
    RunOnClick(pause, vm, QStringLiteral("ToggleStoryPlaybackCommand"));
    auto *hide = barButton(QStringLiteral("storyHide"), QStringLiteral("隐藏"), 56, 8);
    BindVisibility(hide, &vm, QStringLiteral("CanHideSelectedStory"));
    RunOnClick(hide, vm, QStringLiteral("HideSelectedStoryCommand"));
    auto *chat = barButton(QStringLiteral("storyOpenChat"), QStringLiteral("打开聊天"), 72, 8);
    BindVisibility(chat, &vm, QStringLiteral("CanOpenStoryChat"));
    RunOnClick(chat, vm, QStringLiteral("OpenStoryChatCommand"));
    auto *details = barButton(QStringLiteral("storyDetails"), QStringLiteral("详情"), 56, 8);
    BindVisibility(details, &vm, QStringLiteral("CanShowStoryDetails"));
    RunOnClick(details, vm, QStringLiteral("ShowStoryDetailsCommand"));

    // Goes in last and is the one child without a dock side; its width follows what the layout
    // gives it, and ProgressTrack recomputes the fill at each resize.
    auto *track = Add(bar, new ProgressTrack(vm, zoom));
    track->setObjectName(QStringLiteral("storyProgressTrack"));
    Place(track, zoom, [](Placement &p) {
        p.Width = Length::Percent(100);
        p.Height = Length::Px(4);
        p.Margin = QMarginsF(16, 12, 8, 0);
        p.Vertical = Align::Start;
    });
    return bar;
}

// What became of a reply (one left unsent when the story moved on), over the reply box.
QWidget *buildNoticeLine(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *line = new BorderBox(zoom);
    line->setObjectName(QStringLiteral("storyNoticeBar"));
    SetDock(line, zoom, DockSide::Bottom);
    // The height is left to the content, as the wrapped notice may need more than one line.
    SetSize(line, zoom, Length::Percent(100), Length::Auto());
    line->SetBackground(QStringLiteral("#FFF7E0"));
    line->SetPadding(QStringLiteral("16,6,16,6"));
    BindVisibility(line, &vm, QStringLiteral("HasStoryNotice"));
    auto *text = Text(QString(), 12, QStringLiteral("#5C4400"), zoom);
    text->setObjectName(QStringLiteral("storyNotice"));
    text->setWordWrap(true);
    // The unsent words can be taken back from it.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->BindText(&vm, QStringLiteral("StoryNotice"));
    line->SetChild(text);
    return line;
}

// The viewers panel of one's own story, and the replies panel: a header row with its delete
// button and summary over a list.
struct PanelNames {
    // Object, DeleteObject and ListObject become the names of widgets; the others name properties
    // or a command of the view model. They are matched as text at run time, so the compiler does
    // not notice a misspelt one.
    QString Object, Visible, DeleteObject, DeleteVisible, DeleteBusy, DeleteCommand, Summary, ListObject, ListVisible;
    // Both callers make Height 40 more than ListHeight, which is the space for the header row and
    // the margins.
    float Height, ListHeight;
};

// Builds the frame and leaves the list empty. The list comes back through the last parameter,
// because the caller has to bind its lines and, for the replies, its selection.
BorderBox *buildListPanel(MainViewModel &vm, ZoomMetrics &zoom, const PanelNames &names, TextListBox *&list)
{
    auto *panel = new BorderBox(zoom);
    panel->setObjectName(names.Object);
    SetDock(panel, zoom, DockSide::Bottom);
    SetSize(panel, zoom, Length::Percent(100), Length::Px(names.Height));
    panel->SetBackground(QStringLiteral("#FFFFFF"));
    BindVisibility(panel, &vm, names.Visible);
    QWidget *stack = StackPanel(Qt::Vertical);
    SetWidth(stack, zoom, Length::Percent(100));
    SetMargin(stack, zoom, 16, 8, 16, 0);
    panel->SetChild(stack);

    QWidget *header = Add(stack, DockPanel());
    SetWidth(header, zoom, Length::Percent(100));
    auto *remove = Add(header, TextButton(QStringLiteral("删除"), deleteLook(), zoom));
    remove->setObjectName(names.DeleteObject);
    SetDock(remove, zoom, DockSide::Right);
    // The last argument reverses the property: the button is enabled while no deletion is running,
    // which stops a second click from starting another.
    BindEnabled(remove, &vm, names.DeleteBusy, true);
    BindVisibility(remove, &vm, names.DeleteVisible);
    RunOnClick(remove, vm, names.DeleteCommand);
    auto *summary = Add(header, Text(QString(), 13, QStringLiteral("#1B1B1B"), zoom));
    summary->SetBold(true);
    SetMargin(summary, zoom, 0, 4, 0, 0);
    summary->BindText(&vm, names.Summary);

    list = Add(stack, new TextListBox(QStringLiteral("#F7F7F7"), QStringLiteral("#E0E0E0")));
    list->setObjectName(names.ListObject);
    SetSize(list, zoom, Length::Percent(100), Length::Px(names.ListHeight));
    SetMargin(list, zoom, 0, 6, 0, 0);
    BindVisibility(list, &vm, names.ListVisible);
    return panel;
}

// Icon and text have the same width as the block, 420, so both are centred on the same axis.
QWidget *buildPlaceholder(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *placeholder = StackPanel(Qt::Vertical);
    placeholder->setObjectName(QStringLiteral("storyViewerEmpty"));
    SetWidth(placeholder, zoom, Length::Px(420));
    Place(placeholder, zoom, [](Placement &p) {
        p.Horizontal = Align::Center;
        p.Vertical = Align::Center;
    });
    BindVisibility(placeholder, &vm, QStringLiteral("ShowStoryViewerEmpty"));
    Add(placeholder, ViewBlocks::CenteredIcon(QStringLiteral("◫"), 34, QStringLiteral("#8E8E93"), 420, zoom));
    auto *text = Add(placeholder, Text(QStringLiteral("点击查看动态"), 13, QStringLiteral("#8E8E93"), zoom));
    SetWidth(text, zoom, Length::Px(420));
    SetMargin(text, zoom, 0, 14, 0, 0);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return placeholder;
}

// Shows the story itself: a text chip and below it a link card, on the background the story asks
// for. Each part has its own visibility property, so a story may show the text, the card or both.
QWidget *buildCanvas(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *canvas = new BorderBox(zoom);
    canvas->setObjectName(QStringLiteral("storyCanvas"));
    SetSize(canvas, zoom, Length::Percent(100), Length::Percent(100));
    BindColour(canvas, &vm, QStringLiteral("StoryViewerBackground"),
               [canvas](const QString &colour) { canvas->SetBackground(colour); });
    BindVisibility(canvas, &vm, QStringLiteral("HasStoryViewerCanvas"));
    QWidget *stack = StackPanel(Qt::Vertical);
    SetWidth(stack, zoom, Length::Percent(100));
    SetMargin(stack, zoom, 0, 160, 0, 0);
    canvas->SetChild(stack);

    auto *chip = Add(stack, new BorderBox(zoom));
    chip->setObjectName(QStringLiteral("storyTextChip"));
    SetWidth(chip, zoom, Length::Px(360));
    CentreHorizontally(chip, zoom);
    chip->SetPadding(QStringLiteral("16,8,16,8"));
    chip->SetCornerRadius(QStringLiteral("10"));
    BindColour(chip, &vm, QStringLiteral("StoryViewerTextChip"),
               [chip](const QString &colour) { chip->SetBackground(colour); });
    BindVisibility(chip, &vm, QStringLiteral("HasStoryViewerText"));
    auto *text = new TextBlock(zoom, QString(), 28);
    text->setObjectName(QStringLiteral("storyText"));
    // The chip's 360 less its side padding of 16 on each side.
    SetWidth(text, zoom, Length::Px(328));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    text->BindText(&vm, QStringLiteral("StoryViewerText"));
    text->BindForeground(&vm, QStringLiteral("StoryViewerForeground"));
    // Changes only the family in a copy of the current font, so the size and weight set elsewhere
    // survive a new value.
    BindValue(text, &vm, QStringLiteral("StoryViewerFontFamily"), [text](const QVariant &v) {
        QFont f = text->font();
        f.setFamily(v.toString());
        text->setFont(f);
    });
    // Bold for true, regular for anything else.
    BindValue(text, &vm, QStringLiteral("StoryViewerIsBold"),
              [text](const QVariant &v) { text->SetBold(v.typeId() == QMetaType::Bool && v.toBool()); });
    chip->SetChild(text);

    // The card is one large button, so a click on it opens the link. Its inner width is 360 less
    // twice the padding of 12, hence the 336 given to the elements inside.
    auto *card = Add(stack, new ContentButton(zoom));
    card->setObjectName(QStringLiteral("storyPreviewCard"));
    SetWidth(card, zoom, Length::Px(360));
    CentreHorizontally(card, zoom);
    SetMargin(card, zoom, 0, 24, 0, 0);
    card->SetBackground(QStringLiteral("#FFFFFF"));
    card->SetCornerRadius(QStringLiteral("12"));
    card->SetPadding(QStringLiteral("12"));
    BindVisibility(card, &vm, QStringLiteral("HasStoryViewerPreview"));
    RunOnClick(card, vm, QStringLiteral("OpenStoryLinkPreviewCommand"));
    QWidget *content = StackPanel(Qt::Vertical);
    SetWidth(content, zoom, Length::Px(336));
    auto *image = Add(content, new ImageBox);
    image->setObjectName(QStringLiteral("storyPreviewImage"));
    SetSize(image, zoom, Length::Px(336), Length::Px(160));
    BindValue(image, &vm, QStringLiteral("StoryViewerPreviewImage"),
              [image](const QVariant &v) { image->SetSource(v.value<QImage>()); });
    // A preview can come without a picture, or without a description further down; those two have
    // visibility bindings of their own within the card.
    BindVisibility(image, &vm, QStringLiteral("HasStoryViewerPreviewImage"));
    auto *title = Add(content, Text(QString(), 16, QStringLiteral("#1B1B1B"), zoom));
    title->setObjectName(QStringLiteral("storyPreviewTitle"));
    title->SetBold(true);
    SetWidth(title, zoom, Length::Px(336));
    SetMargin(title, zoom, 0, 8, 0, 0);
    title->BindText(&vm, QStringLiteral("StoryViewerPreviewTitle"));
    auto *description = Add(content, Text(QString(), 13, QStringLiteral("#5E5E5E"), zoom));
    description->setObjectName(QStringLiteral("storyPreviewDescription"));
    SetWidth(description, zoom, Length::Px(336));
    SetMargin(description, zoom, 0, 4, 0, 0);
    description->BindText(&vm, QStringLiteral("StoryViewerPreviewDescription"));
    BindVisibility(description, &vm, QStringLiteral("HasStoryViewerPreviewDescription"));
    auto *url = Add(content, Text(QString(), 12, QStringLiteral("#3B45FD"), zoom));
    url->setObjectName(QStringLiteral("storyPreviewUrl"));
    SetWidth(url, zoom, Length::Px(336));
    SetMargin(url, zoom, 0, 8, 0, 0);
    url->BindText(&vm, QStringLiteral("StoryViewerPreviewUrl"));
    card->SetContent(content);
    return canvas;
}

// Makes an empty block, 40 below what stands above it, shown by its own property. The caller adds
// the texts.
QWidget *emptyState(const QString &name, const QString &visible, ZoomMetrics &zoom, MainViewModel &vm)
{
    QWidget *block = StackPanel(Qt::Vertical);
    block->setObjectName(name);
    SetDock(block, zoom, DockSide::Top);
    SetWidth(block, zoom, Length::Percent(100));
    Place(block, zoom, [](Placement &p) {
        p.Margin = QMarginsF(0, 40, 0, 0);
        p.Vertical = Align::Start;
    });
    BindVisibility(block, &vm, visible);
    return block;
}

// Returns the text it was given, so that the call can stand inside Add.
TextBlock *centred(TextBlock *text, ZoomMetrics &zoom, Length width, float left = 0, float top = 0)
{
    SetWidth(text, zoom, width);
    SetMargin(text, zoom, left, top, 0, 0);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    return text;
}

} // namespace

QWidget *StoriesTab::BuildStoriesHeader(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *header = new BorderBox(zoom);
    header->setObjectName(QStringLiteral("storiesHeader"));
    SetDock(header, zoom, DockSide::Top);
    SetSize(header, zoom, Length::Percent(100), Length::Px(52));
    QWidget *bar = DockPanel();
    SetSize(bar, zoom, Length::Percent(100), Length::Percent(100));
    header->SetChild(bar);
    QPointer<MainViewModel> model(&vm);
    // Turns a command name into a callback for the header's icon buttons. The callback holds its
    // own copies of the guarded pointer and the name, so it outlives this function. If the view
    // model is gone or knows no such command, the click does nothing. The command is looked up at
    // each click, not once when the button is built.
    const auto run = [model](const QString &command) {
        return [model, command] {
            if (model)
                if (Corvanti::RelayCommand *c = model->Command(command))
                    c->Execute(QVariant());
        };
    };

    // The two buttons share one panel, so a single property hides both when stories cannot be
    // used.
    QWidget *actions = Add(bar, StackPanel(Qt::Horizontal));
    actions->setObjectName(QStringLiteral("storiesActions"));
    SetDock(actions, zoom, DockSide::Right);
    Place(actions, zoom, [](Placement &p) {
        p.Margin = QMarginsF(0, 10, 8, 0);
        p.Vertical = Align::Start;
    });
    BindVisibility(actions, &vm, QStringLiteral("CanUseStories"));
    auto *compose = Add(actions, ViewBlocks::HeaderIconButton(
                                     QStringLiteral("+"), run(QStringLiteral("ShowStoryComposerCommand")), &vm, zoom));
    compose->setObjectName(QStringLiteral("storiesCompose"));
    auto *lists = Add(actions, ViewBlocks::HeaderIconButton(
                                   QStringLiteral("⋯"), run(QStringLiteral("ShowStoryListEditorCommand")), &vm, zoom));
    lists->setObjectName(QStringLiteral("storiesLists"));

    auto *rail = Add(bar, new ContentButton(zoom));
    rail->setObjectName(QStringLiteral("storiesNavRail"));
    SetDock(rail, zoom, DockSide::Left);
    SetSize(rail, zoom, Length::Px(32), Length::Px(32));
    Place(rail, zoom, [](Placement &p) {
        // The button of 32 has 10 above it and 10 below in the header of 52; its corner radius of
        // 16 makes it a circle.
        p.Margin = QMarginsF(8, 10, 0, 0);
        p.Vertical = Align::Start;
    });
    rail->SetCornerRadius(QStringLiteral("16"));
    rail->SetForeground(OnWhite("Icon"));
    rail->SetContent(ViewBlocks::Icon(QStringLiteral("☰"), 18, {}, zoom));
    RunOnClick(rail, vm, QStringLiteral("ToggleNavRailCommand"));
    // Shown only while the navigation rail is collapsed, as the way to bring it back.
    BindVisibility(rail, &vm, QStringLiteral("IsNavRailCollapsed"));

    auto *title = Add(bar, Text(QStringLiteral("动态"), 18, OnWhite("Text"), zoom));
    title->setObjectName(QStringLiteral("storiesTitle"));
    title->SetBold(true);
    SetMargin(title, zoom, 16, 14, 0, 0);
    return header;
}

QWidget *StoriesTab::BuildStoriesSearchRow(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *row = new BorderBox(zoom);
    row->setObjectName(QStringLiteral("storiesSearchRow"));
    SetDock(row, zoom, DockSide::Top);
    SetSize(row, zoom, Length::Percent(100), Length::Px(48));
    // The padding of 2 above and 12 below leaves 48 - 14 = 34, exactly the height of the pill,
    // whose radius of 17 is half of that.
    row->SetPadding(QStringLiteral("12,2,12,12"));
    auto *pill = new BorderBox(zoom);
    SetSize(pill, zoom, Length::Percent(100), Length::Px(34));
    pill->SetCornerRadius(QStringLiteral("17"));
    pill->SetBackground(OnWhite("Input"));
    row->SetChild(pill);
    QWidget *inside = DockPanel();
    SetSize(inside, zoom, Length::Percent(100), Length::Percent(100));
    pill->SetChild(inside);
    Add(inside, ViewBlocks::SearchFieldIcon(zoom));
    // The placeholder and the box share one layer panel. The box goes in second and has a
    // transparent background, so the placeholder shows through it.
    QWidget *layers = Add(inside, LayerPanel());
    SetSize(layers, zoom, Length::Percent(100), Length::Percent(100));
    auto *placeholder = Add(layers, Text(QStringLiteral("搜索"), 13, QStringLiteral("#8E8E93"), zoom));
    placeholder->setObjectName(QStringLiteral("storiesSearchPlaceholder"));
    // The same 2 and 8 as the left and top padding of the box, so that typed text starts where the
    // placeholder stood.
    pinTopLeft(placeholder, zoom, 2, 8);
    // The placeholder takes no mouse events, so it cannot keep a click from the box.
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    BindVisibility(placeholder, &vm, QStringLiteral("HasEmptyStoriesFilter"));
    auto *box = Add(layers, new TextBox(zoom));
    box->setObjectName(QStringLiteral("storiesFilter"));
    SetSize(box, zoom, Length::Percent(100), Length::Percent(100));
    box->SetBackground(QStringLiteral("Transparent"));
    box->SetFontSize(13);
    box->SetForeground(OnWhite("Text"));
    box->SetPadding(QStringLiteral("2,8,8,0"));
    // Typing changes the filter in the view model, and the placeholder follows through its own
    // property; neither element knows of the other.
    BindTextTwoWay(box, &vm, QStringLiteral("StoriesFilter"));
    return row;
}

QWidget *StoriesTab::BuildMyStoryRow(MainViewModel &vm, ZoomMetrics &zoom)
{
    // Clears the margin as well as centring, since a margin left over would push the element off
    // the middle. Returns the element so that the call can be nested.
    const auto Centered = [&zoom](QWidget *element) {
        Place(element, zoom, [](Placement &p) {
            p.Margin = {};
            p.Horizontal = Align::Center;
            p.Vertical = Align::Center;
        });
        return element;
    };
    auto *row = new HoverBox(zoom, OnWhite("RowHover"));
    row->setObjectName(QStringLiteral("myStoryRow"));
    SetDock(row, zoom, DockSide::Top);
    SetSize(row, zoom, Length::Percent(100), Length::Px(64));
    SetMargin(row, zoom, 8, 1, 8, 1);
    // The resting fill, which HoverBox saves when the pointer enters and restores when it leaves.
    row->SetBackground(QStringLiteral("Transparent"));
    row->SetCornerRadius(QStringLiteral("10"));
    BindVisibility(row, &vm, QStringLiteral("CanUseStories"));
    QPointer<MainViewModel> model(&vm);
    // The whole row acts as a button and runs the same command as the header's "+". The row may
    // outlive the view model, hence the guarded pointer.
    QObject::connect(row, &BorderBox::Pressed, row, [model] {
        if (model)
            if (Corvanti::RelayCommand *c = model->Command(QStringLiteral("ShowStoryComposerCommand")))
                c->Execute(QVariant());
    });
    QWidget *layers = LayerPanel();
    SetSize(layers, zoom, Length::Percent(100), Length::Percent(100));
    row->SetChild(layers);

    auto *avatar = Add(layers, new BorderBox(zoom));
    avatar->setObjectName(QStringLiteral("myStoryAvatar"));
    SetSize(avatar, zoom, Length::Px(44), Length::Px(44));
    // 10 + 44 + 10 fills the row's height of 64.
    pinTopLeft(avatar, zoom, 10, 10);
    avatar->SetBackground(OnWhite("AccentMuted"));
    avatar->SetCornerRadius(QStringLiteral("22"));
    avatar->SetClipToBounds(true);
    QWidget *face = LayerPanel();
    SetSize(face, zoom, Length::Px(44), Length::Px(44));
    avatar->SetChild(face);
    auto *initial = Add(face, Text(QString(), 18, QStringLiteral("#3B45FD"), zoom));
    initial->setObjectName(QStringLiteral("myStoryInitial"));
    initial->BindText(&vm, QStringLiteral("OwnAvatarInitial"));
    Centered(initial);
    // Reversed by the last argument: the initial stands in for the picture while there is no own
    // avatar.
    BindVisibility(initial, &vm, QStringLiteral("HasOwnAvatar"), true);
    auto *picture = Add(face, new ImageBox);
    picture->setObjectName(QStringLiteral("myStoryPicture"));
    SetSize(picture, zoom, Length::Px(44), Length::Px(44));
    BindValue(picture, &vm, QStringLiteral("OwnAvatarImage"),
              [picture](const QVariant &v) { picture->SetSource(v.value<QImage>()); });
    BindVisibility(picture, &vm, QStringLiteral("HasOwnAvatar"));

    auto *badge = Add(layers, new BorderBox(zoom));
    badge->setObjectName(QStringLiteral("myStoryBadge"));
    SetSize(badge, zoom, Length::Px(20), Length::Px(20));
    // The avatar reaches from 10 to 54 and the badge from 36 to 56, so the badge covers the
    // avatar's lower right corner and stands out by 2. It is added to the row's layers and not to
    // the avatar, whose clipping would cut it off.
    pinTopLeft(badge, zoom, 36, 36);
    badge->SetBackground(QStringLiteral("#3B45FD"));
    badge->SetCornerRadius(QStringLiteral("10"));
    badge->SetBorderStroke(QStringLiteral("2"));
    badge->SetBorderFill(QStringLiteral("#FFFFFF"));
    badge->SetChild(Centered(ViewBlocks::Icon(QStringLiteral("+"), 10, QStringLiteral("#FFFFFF"), zoom)));

    auto *title = Add(layers, Text(QStringLiteral("我的动态"), 14, OnWhite("Text"), zoom));
    title->SetBold(true);
    // The texts start 12 to the right of the avatar, which ends at 54.
    pinTopLeft(title, zoom, 66, 13);
    auto *subtitle = Add(layers, Text(QStringLiteral("添加动态"), 13, QStringLiteral("#3B45FD"), zoom));
    pinTopLeft(subtitle, zoom, 66, 35);
    return row;
}

// The prefix in names goes before the object names of the bar's elements, so that bars built with
// different prefixes can be told apart by name. The bar shows only while the story can be replied
// to.
QWidget *StoriesTab::BuildReplyBar(MainViewModel &vm, ZoomMetrics &zoom, const QString &names)
{
    auto *bar = new BorderBox(zoom);
    bar->setObjectName(names + QStringLiteral("ReplyBar"));
    SetDock(bar, zoom, DockSide::Bottom);
    SetSize(bar, zoom, Length::Percent(100), Length::Px(64));
    bar->SetBackground(QStringLiteral("#FFFFFF"));
    BindVisibility(bar, &vm, QStringLiteral("CanReplyToStory"));
    QWidget *row = DockPanel();
    SetSize(row, zoom, Length::Percent(100), Length::Percent(100));
    bar->SetChild(row);

    QPointer<MainViewModel> model(&vm);
    // One button is made for each property, from left to right in this order; the loop takes its
    // count from the list.
    const QStringList reactions{QStringLiteral("PreferredReaction0"), QStringLiteral("PreferredReaction1"),
                                QStringLiteral("PreferredReaction2")};
    for (int i = 0; i < reactions.size(); ++i) {
        auto *button = Add(row, TextButton(QString(),
                                           ButtonLook{.Width = 36,
                                                      .Height = 36,
                                                      .Background = QStringLiteral("#F7F7F7"),
                                                      .Foreground = QStringLiteral("#1B1B1B"),
                                                      .BorderFill = QStringLiteral("#E0E0E0"),
                                                      .CornerRadius = QStringLiteral("8"),
                                                      .FontSize = 18},
                                           zoom));
        button->setObjectName(names + QStringLiteral("Reaction%1").arg(i));
        SetDock(button, zoom, DockSide::Left);
        Place(button, zoom, [&](Placement &p) {
            // With a width of 36 the buttons lie at 12 to 48, 54 to 90 and 96 to 132. The 14 above
            // leaves 14 below in the bar of 64.
            p.Margin = QMarginsF(i == 0 ? 12 : 6, 14, 0, 0);
            p.Vertical = Align::Start;
        });
        // A copy for each turn of the loop, which the callbacks below keep after the loop has
        // ended.
        const QString property = reactions[i];
        // A new preferred emoji replaces both the text and the icon drawn in the button. The zoom
        // metrics are captured by reference and must outlive the button.
        BindValue(button, &vm, property, [button, &zoom](const QVariant &v) {
            button->setText(v.toString());
            button->SetContent(ViewBlocks::Icon(v.toString(), 18, QStringLiteral("#1B1B1B"), zoom));
        });
        // One property disables all the reaction buttons while a reaction is being sent, so a
        // second one cannot be started from here meanwhile.
        BindEnabled(button, &vm, QStringLiteral("IsReactingToStory"), true);
        // The emoji of the button's own property at the moment of the click.
        RunOnClick(button, [model, property] {
            if (!model)
                return;
            if (Corvanti::RelayCommand *react = model->Command(QStringLiteral("ReactToStoryCommand")))
                react->Execute(model->GetValue(property).toString());
        });
    }
    auto *reply = Add(row, TextButton(QStringLiteral("回复"),
                                      ButtonLook{.Width = 72,
                                                 .Height = 36,
                                                 .Background = QStringLiteral("#3B45FD"),
                                                 .CornerRadius = QStringLiteral("8")},
                                      zoom));
    reply->setObjectName(names + QStringLiteral("ReplySend"));
    SetDock(reply, zoom, DockSide::Right);
    Place(reply, zoom, [](Placement &p) {
        p.Margin = QMarginsF(0, 14, 16, 0);
        p.Vertical = Align::Start;
    });
    // The command gets no text from here: the view model already has it through the two-way
    // binding of the box.
    RunOnClick(reply, vm, QStringLiteral("ReplyToStoryCommand"));
    auto *box = Add(row, new TextBox(zoom));
    box->setObjectName(names + QStringLiteral("ReplyBox"));
    box->SetBorderFill(QStringLiteral("#E0E0E0"));
    box->SetCornerRadius(QStringLiteral("8"));
    box->SetPadding(QStringLiteral("8,0,8,0"));
    Place(box, zoom, [](Placement &p) {
        p.Width = Length::Percent(100);
        p.Height = Length::Px(36);
        p.Margin = QMarginsF(16, 14, 8, 0);
        p.Vertical = Align::Start;
    });
    BindTextTwoWay(box, &vm, QStringLiteral("StoryReplyText"));
    // Locked while the reply is on its way, so the text cannot be changed from the box during that
    // time.
    BindEnabled(box, &vm, QStringLiteral("IsReplyingToStory"), true);
    // Asked at every tick: the box as it is now (a focus event can be missed or come late), or
    // pressed for the story on show.
    auto *press = new ReplyBoxPress(box, vm);
    // The view model keeps this callback, so it holds guarded pointers and answers false once the
    // box is gone. A box that is not visible never counts. Otherwise one sign is enough: it has
    // the keyboard, its window remembers it as the focus widget although another window is active,
    // it holds text, or a press on it still holds. An empty box in a window the user has left
    // therefore still counts if it was the last one focused there.
    vm.AddStoryReplyWatch([box = QPointer<QLineEdit>(box), press = QPointer<ReplyBoxPress>(press)] {
        return box && box->isVisible() &&
               (box->hasFocus() || box->window()->focusWidget() == box.data() || !box->text().isEmpty() ||
                (press && press->Holds()));
    });
    return bar;
}

QWidget *StoriesTab::BuildViewerPane(MainViewModel &vm, ZoomMetrics &zoom)
{
    // The pane is held by a unique_ptr while it is being filled, so an exception on the way
    // deletes it together with the children already added.
    std::unique_ptr<QWidget> pane(DockPanel());
    pane->setObjectName(QStringLiteral("storyViewerPane"));
    SetSize(pane.get(), zoom, Length::Percent(100), Length::Percent(100));
    // The order matters for the parts docked to the bottom: the reply bar goes in before the
    // notice, which is how the notice comes to lie over the reply box. The viewers and replies
    // panels follow.
    Add(pane.get(), buildPlaybackBar(vm, zoom));
    Add(pane.get(), BuildReplyBar(vm, zoom));
    Add(pane.get(), buildNoticeLine(vm, zoom));

    // Set by buildListPanel, so the list can be bound only after that call.
    TextListBox *viewers = nullptr;
    Add(pane.get(), buildListPanel(vm, zoom,
                                   PanelNames{.Object = QStringLiteral("storyViewersPanel"),
                                              .Visible = QStringLiteral("HasSelectedOutgoingStory"),
                                              .DeleteObject = QStringLiteral("storyDelete"),
                                              .DeleteVisible = QStringLiteral("CanDeleteStory"),
                                              .DeleteBusy = QStringLiteral("IsDeletingStory"),
                                              .DeleteCommand = QStringLiteral("DeleteStoryCommand"),
                                              .Summary = QStringLiteral("StoryViewersSummary"),
                                              .ListObject = QStringLiteral("storyViewers"),
                                              .ListVisible = QStringLiteral("HasStoryViewers"),
                                              .Height = 148,
                                              .ListHeight = 108},
                                   viewers));
    QPointer<MainViewModel> model(&vm);
    // The lines are made afresh from the view model when the named property changes. The three
    // empty arguments stand where the replies list below passes its selection, as the viewers are
    // only for reading.
    BindTextList(viewers, &vm, {QStringLiteral("StoryViewers")},
                 [model] {
                     QStringList lines;
                     if (model)
                         for (const auto &viewer : model->StoryViewers())
                             lines << viewer.ToString();
                     return lines;
                 },
                 {}, {}, {});

    TextListBox *replies = nullptr;
    Add(pane.get(), buildListPanel(vm, zoom,
                                   PanelNames{.Object = QStringLiteral("storyRepliesPanel"),
                                              .Visible = QStringLiteral("ShowStoryRepliesPanel"),
                                              .DeleteObject = QStringLiteral("storyReplyDelete"),
                                              .DeleteVisible = QStringLiteral("CanDeleteStoryReply"),
                                              .DeleteBusy = QStringLiteral("IsDeletingStoryReply"),
                                              .DeleteCommand = QStringLiteral("DeleteStoryReplyCommand"),
                                              .Summary = QStringLiteral("StoryRepliesSummary"),
                                              .ListObject = QStringLiteral("storyReplies"),
                                              .ListVisible = QStringLiteral("HasStoryReplies"),
                                              .Height = 120,
                                              .ListHeight = 80},
                                   replies));
    BindTextList(
        replies, &vm, {QStringLiteral("StoryReplies")},
        [model] {
            QStringList lines;
            // Once the view model is gone the list is simply empty.
            if (model)
                for (const auto &reply : model->StoryReplies())
                    lines << reply.ToString();
            return lines;
        },
        QStringLiteral("SelectedStoryReply"),
        [model]() -> int {
            // From the view model to the list: the row of the selected reply, or -1 for none.
            if (!model || !model->SelectedStoryReply())
                return -1;
            const auto &all = model->StoryReplies();
            for (int i = 0; i < all.size(); ++i)
                if (all[i].Id == model->SelectedStoryReply()->Id)
                    return i;
            return -1;
        },
        [model](int index) {
            // From the list to the view model. An index of -1 or one past the end is ignored, so
            // losing the selection in the list does not clear it in the view model.
            if (model && index >= 0 && index < model->StoryReplies().size())
                model->SetSelectedStoryReply(model->StoryReplies().at(index));
        });

    // The middle of the pane. Its parts lie over one another in the order they are added, with the
    // composer and the list editor above the story, and each full-size layer takes the same space.
    QWidget *canvasStack = Add(pane.get(), LayerPanel());
    canvasStack->setObjectName(QStringLiteral("storyCanvasStack"));
    SetSize(canvasStack, zoom, Length::Percent(100), Length::Percent(100));
    Add(canvasStack, buildPlaceholder(vm, zoom));
    Add(canvasStack, buildCanvas(vm, zoom));
    Add(canvasStack, StoryPanels::BuildComposerPanel(vm, zoom));
    Add(canvasStack, StoryPanels::BuildListEditorPanel(vm, zoom));
    // Hands ownership to the caller, who has to give the pane a parent or delete it.
    return pane.release();
}

QWidget *StoriesTab::BuildStoriesTab(MainViewModel &vm, ZoomMetrics &zoom)
{
    // Guarded while being built, as in BuildViewerPane, and released only at the end.
    std::unique_ptr<QWidget> root(DockPanel());
    root->setObjectName(QStringLiteral("storiesTab"));
    fill(root.get(), QStringLiteral("#FFFFFF"));
    // White in either theme, and so are its check boxes and scroll bars.
    Rendering::ThemedControls::KeepLight(root.get());
    SetSize(root.get(), zoom, Length::Percent(100), Length::Percent(100));
    BindVisibility(root.get(), &vm, QStringLiteral("IsShowingStoriesTab"));

    auto *column = Add(root.get(), new BorderBox(zoom));
    column->setObjectName(QStringLiteral("storiesListColumn"));
    SetDock(column, zoom, DockSide::Left);
    SetSize(column, zoom, Length::Px(280), Length::Percent(100));
    column->SetBackground(QStringLiteral("#FFFFFF"));
    QWidget *list = DockPanel();
    SetSize(list, zoom, Length::Px(280), Length::Percent(100));
    column->SetChild(list);

    // The line of 1 lies inside the 280 of the column, at its right edge, and separates it from
    // the viewer pane.
    auto *divider = Add(list, new BorderBox(zoom));
    SetDock(divider, zoom, DockSide::Right);
    SetSize(divider, zoom, Length::Px(1), Length::Percent(100));
    divider->SetBackground(QStringLiteral("#E0E0E0"));
    Add(list, BuildStoriesHeader(vm, zoom));
    Add(list, BuildStoriesSearchRow(vm, zoom));
    Add(list, BuildMyStoryRow(vm, zoom));
    // The list takes the view model itself instead of a property name. It shares the column with
    // the three blocks below, and a property of its own for each of the four tells which is shown.
    auto *stories = Add(list, new StoryListBox(vm));
    stories->setObjectName(QStringLiteral("storyList"));
    SetSize(stories, zoom, Length::Percent(100), Length::Percent(100));
    BindVisibility(stories, &vm, QStringLiteral("HasFilteredStories"));

    QWidget *noMatch =
        Add(list, emptyState(QStringLiteral("storiesNoMatch"), QStringLiteral("HasNoFilteredStories"), zoom, vm));
    Add(noMatch, centred(Text(QStringLiteral("没有匹配的动态"), 13, QStringLiteral("#8E8E93"), zoom), zoom,
                         Length::Percent(100)));
    // 300 wide would run past the 280 column and cut the hint at both ends: the column's width
    // less the margin, so that the hint wraps inside it.
    QWidget *off =
        Add(list, emptyState(QStringLiteral("storiesDisabled"), QStringLiteral("ShowStoriesDisabled"), zoom, vm));
    auto *offTitle = Add(off, centred(Text(QStringLiteral("动态已关闭"), 16, QStringLiteral("#1B1B1B"), zoom), zoom,
                                      Length::Percent(100), 10));
    offTitle->SetBold(true);
    Add(off, centred(Text(QStringLiteral("设置里可重新开启。关闭期间不会看到或发布动态。"), 13,
                          QStringLiteral("#8E8E8E"), zoom),
                     zoom, Length::Percent(100), 10, 8));
    // Meant for having no stories at all, apart from the block above for a filter that matches
    // none: the two are driven by different properties.
    QWidget *none = Add(list, emptyState(QStringLiteral("storiesEmpty"), QStringLiteral("HasNoStories"), zoom, vm));
    auto *noneTitle = Add(none, centred(Text(QStringLiteral("暂无动态"), 15, QStringLiteral("#1B1B1B"), zoom), zoom,
                                        Length::Percent(100)));
    noneTitle->SetBold(true);
    Add(none, centred(Text(QStringLiteral("联系人发布的动态会显示在这里。"), 12, QStringLiteral("#8E8E93"), zoom), zoom,
                      Length::Percent(100), 0, 6));

    // Added after the column has been docked to the left, without a dock side of its own, and
    // sized to the full space it is given.
    Add(root.get(), BuildViewerPane(vm, zoom));
    return root.release();
}

} // namespace Quelvan::Controls::Stories
