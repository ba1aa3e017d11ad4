/*
 * Builds the buttons, lists, row columns and text boxes that views bind to a view model by
 * property or command name. Values coming in go through BindValue or a PropertyChanged connection
 * into a setter, and user actions go back out as commands, callbacks or SetValue calls. Because
 * both directions touch the same widgets, TextListBox raises a flag while it is being filled, and
 * the multi-line text binding compares texts before it writes. The anonymous namespace holds the
 * event filters that decide when a box appearing on screen may take keyboard focus.
 */
#include "client/ui/overlays/BoundElements.h"

#include "client/ui/overlays/Layout.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include "common/viewmodel/Binding.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace Quelvan::Controls::Overlays {

using Corvanti::ObservableObject;

ContentButton *TextButton(const QString &text, const ButtonLook &look, ZoomMetrics &zoom)
{
    auto *button = new ContentButton(zoom);
    button->setText(text);
    button->SetBackground(look.Background);
    button->SetForeground(look.Foreground);
    button->SetBorderFill(look.BorderFill);
    const QColor line = ParseColour(look.BorderFill);
    // The stroke follows from the colour: "Transparent" parses to alpha 0 and gives "0", while
    // "#E0E0E0" is opaque and gives "1". A colour that does not parse also gives "0".
    button->SetBorderStroke(line.isValid() && line.alpha() > 0 ? QStringLiteral("1") : QStringLiteral("0"));
    button->SetCornerRadius(look.CornerRadius);
    button->SetFontSize(look.FontSize);
    if (look.Width > 0)
        SetWidth(button, zoom, Length::Px(look.Width));
    if (look.Height > 0)
        SetHeight(button, zoom, Length::Px(look.Height));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

std::function<void()> CommandAction(ViewModels::MainViewModel &vm, const QString &name, QVariant parameter)
{
    // The command is looked up once, here, and only watched afterwards. If it is destroyed before
    // the action runs, the action does nothing.
    QPointer<Corvanti::RelayCommand> command(vm.Command(name));
    if (!command)
        throw std::invalid_argument("no view-model command " + name.toStdString());
    return [command, parameter = std::move(parameter)] {
        if (command)
            command->Execute(parameter);
    };
}

std::function<void()> CloseOverlayAction(ViewModels::MainViewModel &vm, OverlayId id)
{
    QPointer<ViewModels::MainViewModel> model(&vm);
    return [model, id] {
        if (model)
            model->CloseOverlay(id);
    };
}

// The name is looked up again at each click, so an unknown name makes the click do nothing, where
// CommandAction would have thrown while the view was built.
void RunOnClick(QAbstractButton *button, ViewModels::MainViewModel &vm, const QString &command)
{
    QPointer<ViewModels::MainViewModel> model(&vm);
    QObject::connect(button, &QAbstractButton::clicked, button, [model, command] {
        if (!model)
            return;
        if (Corvanti::RelayCommand *c = model->Command(command))
            c->Execute(QVariant());
    });
}

void RunOnClick(QAbstractButton *button, std::function<void()> action)
{
    // The button is both sender and context, so the connection and the stored action go away with
    // it.
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
}

void BindButtonText(ContentButton *button, ObservableObject *context, const QString &property)
{
    BindValue(button, context, property, [button](const QVariant &v) {
        button->setText(v.toString());
        button->updateGeometry();
        button->update();
    });
}

void BindEnabled(QWidget *widget, ObservableObject *context, const QString &property, bool negate)
{
    // The comparison flips the value when negate is set: true with negate gives true != true, so
    // the widget is disabled.
    BindValue(widget, context, property,
              [widget, negate](const QVariant &v) { widget->setEnabled(v.toBool() != negate); });
}

TextBlock *Text(const QString &text, float fontSize, const QString &foreground, ZoomMetrics &zoom)
{
    auto *block = new TextBlock(zoom, text, fontSize);
    block->SetForeground(foreground);
    return block;
}

// ----- TextListBox

TextListBox::TextListBox(const QString &background, const QString &borderFill, QWidget *parent)
    : QListWidget(parent), m_background(background)
{
    setFont([] {
        QFont f;
        f.setFamily(Rendering::AppFonts::UiFontFamily);
        return f;
    }());
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // HexArgb writes the alpha into the style sheet, so "Transparent" arrives there as #00000000
    // and not as opaque black.
    setStyleSheet(
        QStringLiteral("QListWidget { background: %1; border: 1px solid %2; color: #1B1B1B; }")
            .arg(ParseColour(background).name(QColor::HexArgb), ParseColour(borderFill).name(QColor::HexArgb)));
    // currentRowChanged fires for changes made in code as well as by the user, hence the flag. Row
    // -1 means that no row is current and is not a pick.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_applying && row >= 0)
            emit Picked(row);
    });
}

QStringList TextListBox::Lines() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << item(i)->text();
    return out;
}

void TextListBox::SetLines(const QStringList &lines)
{
    // Equal lines leave the list untouched, so a notification without a real change costs neither
    // the selection nor the scroll position.
    if (lines == Lines())
        return;
    const int was = currentRow();
    // clear() and setCurrentRow() both move the current row. Without the flag, a refill would be
    // announced as a pick and run the pick callback.
    m_applying = true;
    clear();
    addItems(lines);
    // The selection is restored by position, not by text: row 3 survives a refill with four or
    // more lines, but with three lines nothing is selected.
    if (was >= 0 && was < count())
        setCurrentRow(was);
    m_applying = false;
}

void TextListBox::SetSelectedIndex(int index)
{
    m_applying = true;
    if (index >= 0 && index < count())
        setCurrentRow(index);
    else {
        // Qt keeps the current row and the selection apart, so both are cleared. An index past the
        // last line ends up here too.
        setCurrentRow(-1);
        clearSelection();
    }
    m_applying = false;
}

int TextListBox::SelectedIndex() const
{
    return currentRow();
}

void BindTextList(TextListBox *list, ObservableObject *context, const QStringList &linesNames,
                  std::function<QStringList()> lines, const QString &selectedName, std::function<int()> selected,
                  std::function<void(int)> pick)
{
    // Lines go in before the selection, because SetSelectedIndex checks the index against the
    // present count: index 4 set while three old lines still stood would clear the selection.
    auto refresh = [list, lines, selected] {
        list->SetLines(lines());
        if (selected)
            list->SetSelectedIndex(selected());
    };
    // Fills the list now, without waiting for the first property change.
    refresh();
    QObject::connect(context, &ObservableObject::PropertyChanged, list,
                     [list, linesNames, selectedName, refresh, selected](const QString &name) {
                         // A name found here needs no separate look at the selection, since
                         // refresh reads that again as well.
                         if (linesNames.contains(name))
                             refresh();
                         else if (selected && !selectedName.isEmpty() && name == selectedName)
                             list->SetSelectedIndex(selected());
                     });
    if (pick)
        QObject::connect(list, &TextListBox::Picked, list, [list, pick, selected](int index) {
            // The view model hears of the pick first and is then asked what is selected, so the
            // list ends up showing the view model's answer even if it differs from the row picked.
            // Without a selected callback the row goes back to -1, so picking the same row again
            // is a change and is announced.
            pick(index);
            // A list whose selection the view model does not keep is ready for the next pick.
            list->SetSelectedIndex(selected ? selected() : -1);
        });
}

// ----- BoundRows

BoundRows::BoundRows(ObservableObject *context, const QStringList &names, std::function<void(QWidget *)> fill,
                     ZoomMetrics &zoom, QWidget *parent)
    : QScrollArea(parent), m_fill(std::move(fill))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    m_rows = StackPanel(Qt::Vertical);
    SetWidth(m_rows, zoom, Length::Percent(100));
    setWidget(m_rows);
    // QScrollArea::setWidget switches the widget's background fill on, so it has to be switched
    // off after that call, not before.
    m_rows->setAutoFillBackground(false);
    if (context)
        connect(context, &ObservableObject::PropertyChanged, this, [this, names](const QString &name) {
            if (names.contains(name))
                Rebuild();
        });
    // The first fill happens here. With a null context it is the only one, unless Rebuild is
    // called from outside.
    Rebuild();
}

void BoundRows::Rebuild()
{
    // The old rows are retired before fill runs, so fill can treat the panel as empty and just add
    // its rows.
    RetireChildren(m_rows);
    if (m_fill)
        m_fill(m_rows);
}

// ----- MultiLineBox

MultiLineBox::MultiLineBox(ZoomMetrics &zoom, QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    zoom.FontPixelSize(this, 14);
    restyle();
}

void MultiLineBox::SetBackground(const QString &colour)
{
    m_background = colour;
    restyle();
}

void MultiLineBox::SetForeground(const QString &colour)
{
    m_foreground = colour;
    restyle();
}

void MultiLineBox::SetFontFamily(const QString &family)
{
    m_family = family;
    // Starts from the present font, so the size and weight set earlier are kept.
    QFont f = font();
    f.setFamily(family);
    setFont(f);
}

void MultiLineBox::SetBold(bool bold)
{
    m_bold = bold;
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

// The sheet is replaced as a whole, so both colours are written even when just one changed. Text
// that is no colour falls back to white or dark grey, whereas "Transparent" is a valid colour and
// stays see-through.
void MultiLineBox::restyle()
{
    const auto colour = [](const QString &text, const QString &otherwise) {
        const QColor c = ParseColour(text);
        return c.isValid() ? c.name(QColor::HexArgb) : otherwise;
    };
    setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid #E0E0E0; }")
            .arg(colour(m_background, QStringLiteral("#FFFFFFFF")), colour(m_foreground, QStringLiteral("#FF1B1B1B"))));
}

// ----- two-way boxes

void BindTextTwoWay(QLineEdit *box, ObservableObject *context, const QString &property)
{
    Corvanti::Binding::bind(box, "text", context, property, Corvanti::BindingMode::TwoWay);
}

void BindTextTwoWay(QPlainTextEdit *box, ObservableObject *context, const QString &property)
{
    // The box's text is set only when it differs, so typing keeps the cursor where it is.
    BindValue(box, context, property, [box](const QVariant &v) {
        const QString text = v.toString();
        if (box->toPlainText() != text)
            box->setPlainText(text);
    });
    QPointer<ObservableObject> source(context);
    // The comparison ends the round trip: typing sets the property, the property's change comes
    // back to the box, and both sides then find equal text and stop. The QPointer covers a view
    // model destroyed before the box.
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box, source, property] {
        if (source && source->GetValue(property).toString() != box->toPlainText())
            source->SetValue(property, box->toPlainText());
    });
}

namespace {

// This dynamic property is both marker and counter: having it at all makes a widget a surface, and
// its value is the number of shows so far.
const char *const SurfaceShows = "keyboardSurfaceShows";

// Counts the surface's own comings into view; a box's show that came with one of them is the
// surface's, not its panel's.
class SurfaceWatch : public QObject {
public:
    explicit SurfaceWatch(QWidget *surface) : QObject(surface)
    {
        // Set to 0 at once, so that surfaceOf recognises the surface even before its first show.
        surface->setProperty(SurfaceShows, 0);
        surface->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            watched->setProperty(SurfaceShows, watched->property(SurfaceShows).toInt() + 1);
        return false;
    }
};

// Starts at the parent and takes the nearest marked ancestor; null means the box lies on no
// surface.
QWidget *surfaceOf(QWidget *box)
{
    for (QWidget *w = box->parentWidget(); w; w = w->parentWidget())
        if (w->property(SurfaceShows).isValid())
            return w;
    return nullptr;
}

class KeyboardOnShow : public QObject {
public:
    explicit KeyboardOnShow(QWidget *box) : QObject(box), m_box(box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        // A shown widget's children hear of it first: the surface's own show, if this one came
        // with it, is counted by the time the box looks.
        QPointer<QWidget> surface(surfaceOf(m_box));
        const int shows = surface ? surface->property(SurfaceShows).toInt() : 0;
        // After what showed it has run to its end (a menu that closes hands the keyboard on as it hides).
        QTimer::singleShot(0, m_box, [box = m_box, surface, shows] {
            // If the count was 2 when the box was shown and is 3 now, the surface's own show came
            // with it and the focus stays where it is. If it is still 2, just the box or its panel
            // was opened.
            if (surface && surface->property(SurfaceShows).toInt() != shows)
                return;
            // The box may have been hidden or disabled again before the timer ran.
            if (box && box->isVisible() && box->isEnabled())
                box->setFocus(Qt::OtherFocusReason);
        });
        return false;
    }

private:
    QPointer<QWidget> m_box;
};

} // namespace

void TakesKeyboardWhenShown(QWidget *box)
{
    // The watcher is a child of the box and goes with it. The surface is looked up at each show,
    // so it does not matter whether KeyboardSurface is called before or after this.
    if (box)
        new KeyboardOnShow(box);
}

void KeyboardSurface(QWidget *surface)
{
    if (surface)
        new SurfaceWatch(surface);
}

void BindCheckedTwoWay(QCheckBox *box, ObservableObject *context, const QString &property)
{
    Corvanti::Binding::bind(box, "checked", context, property, Corvanti::BindingMode::TwoWay);
}

} // namespace Quelvan::Controls::Overlays
