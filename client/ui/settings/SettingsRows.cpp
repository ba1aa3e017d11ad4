/*
 * Turns settings into widgets that stay tied to one view model. Each factory creates its elements,
 * sizes them through the shared zoom metrics, gives them a starting colour and then hangs bindings
 * on them, so later changes of theme, text or visibility arrive without a rebuild. The larger rows
 * are put together from the smaller ones: check boxes and round choices both pass through
 * checkRow, and the value and action rows both pass through SettingsRow. The callbacks capture the
 * widget, or a guarded pointer to the view model, and not the SettingsRows object, so they do not
 * depend on its lifetime.
 */
#include "client/ui/settings/SettingsRows.h"

#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ZoomMetrics.h"

#include "common/viewmodel/Binding.h"

#include <QCheckBox>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>

#include <stdexcept>

namespace Quelvan::Controls::Settings {

using namespace Overlays;
using Corvanti::ObservableObject;
using Rendering::AppTheme;

namespace {

// The messenger's own blue of the primary buttons and the initial.
const QString RovoziBlue = QStringLiteral("#3B45FD");

// The colour is set before the binding, so the text has one even while the binding has delivered
// nothing yet.
void themed(TextBlock *text, ObservableObject *context, const QString &colour, const QString &property)
{
    text->SetForeground(colour);
    text->BindForeground(context, property);
}

void add(QWidget *panel, QWidget *child)
{
    OverlayShell::AddContent(panel, child);
}

// A hint wraps inside the width it is given: the layouts ask only for a size, so the height it
// asks for is the one its text needs at the width it was last given. The line breaker may end a
// line after any hyphen, which splits an option such as "--start-in-tray" in two: the hint shows
// its text with a word joiner after each hyphen inside a word (ShownText, what it draws), and
// keeps its text as written.
class WrappedText : public TextBlock {
    Q_OBJECT
    Q_PROPERTY(QString ShownText READ ShownText)
public:
    WrappedText(ZoomMetrics &zoom, const QString &text, float fontSize) : TextBlock(zoom, text, fontSize)
    {
        // With word wrap on, the label's height depends on its width, which is what the overrides
        // below work out.
        setWordWrap(true);
    }
    QString ShownText() const
    {
        QString shown = text();
        // Walks from the end to the start, so an insertion moves only characters already looked
        // at. It starts at the last but one character because the last has no follower; for an
        // empty text i begins at -2 and the loop does not run, which needs the signed type.
        // "--start-in-tray" has four hyphens inside the word, so its 15 characters become 19. A
        // hyphen before a space gets no joiner and may still end a line.
        for (qsizetype i = shown.size() - 2; i >= 0; --i)
            if (shown.at(i) == QLatin1Char('-') && !shown.at(i + 1).isSpace())
                shown.insert(i + 1, QChar(0x2060));
        return shown;
    }
    QSize sizeHint() const override
    {
        // Until the first resize there is no known width and the base class's hint stands. After
        // that only the height is replaced, by what the text needs at the last width.
        QSize size = TextBlock::sizeHint();
        // An empty hint keeps one line, so that rows without a description line up.
        if (m_width > 0 && !text().isEmpty())
            size.setHeight(heightForWidth(m_width));
        return size;
    }
    // A minimum width of 0 lets a layout make the hint as narrow as it likes, while the minimum
    // height keeps the wrapped lines from being squeezed.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    int heightForWidth(int width) const override
    {
        // The room for text is the width less both frame margins and twice the label's margin: 300
        // with frame margins of 10 and 4 and a margin of 2 leaves 300 - 14 - 4 = 282. The lower
        // bound of 1 keeps the rectangle valid for tiny widths, and the 100000 is only a height
        // that the text will not reach. It must measure the text that paintEvent draws, joiners
        // included, or the lines would break elsewhere than measured.
        const QMargins frame = contentsMargins();
        const QRect room(0, 0, std::max(1, width - frame.left() - frame.right() - 2 * margin()), 100000);
        const QRect used = fontMetrics().boundingRect(room, int(alignment()) | Qt::TextWordWrap, ShownText());
        return used.height() + frame.top() + frame.bottom() + 2 * margin();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TextBlock::resizeEvent(event);
        // Only a new width asks for another layout. That layout answers with a new height at the
        // same width, which stops here instead of asking again.
        if (event->size().width() != m_width) {
            m_width = event->size().width();
            updateGeometry();
        }
    }
    // Draws the text itself and does not call the base class, which would draw the text without
    // its joiners. The room and the wrap flag match those of heightForWidth, so the lines drawn
    // are the lines measured.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        style()->drawItemText(&painter, room, int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextWordWrap,
                              palette(), isEnabled(), ShownText(), foregroundRole());
    }

private:
    // The width at the last resize; 0 means none has come yet.
    int m_width = 0;
};

} // namespace

SettingsRows::SettingsRows(ObservableObject *context, ZoomMetrics &zoom) : m_context(context), m_zoom(zoom)
{
    // Checked once here, so the factories use m_context without testing it. It is kept as a plain
    // pointer: the view model has to be alive whenever a factory is called.
    if (!context)
        throw std::invalid_argument("context: the settings rows bind to a view model");
}

// The children are stacked downwards in the order of the list, and one property shows or hides the
// whole page.
QWidget *SettingsRows::SettingsSectionPage(const QString &visibleProperty,
                                           std::initializer_list<QWidget *> children) const
{
    QWidget *page = StackPanel(Qt::Vertical);
    SetWidth(page, m_zoom, Length::Percent(100));
    // The four margins run left, top, right, bottom: this one leaves 20 above the page.
    SetMargin(page, m_zoom, 0, 20, 0, 0);
    BindVisibility(page, m_context, visibleProperty);
    for (QWidget *child : children)
        add(page, child);
    return page;
}

TextBlock *SettingsRows::SettingsHeader(const QString &text, float marginTop) const
{
    auto *heading = new TextBlock(m_zoom, text, 13);
    heading->SetBold(true);
    themed(heading, m_context, AppTheme::Text(), QStringLiteral("ThemeText"));
    SetMargin(heading, m_zoom, 0, marginTop, 0, 0);
    return heading;
}

// The caller gets a WrappedText under the type TextBlock, so a long hint grows downwards. The
// right margin is fixed at 8, whatever the other two are.
TextBlock *SettingsRows::SettingsHint(const QString &text, float marginTop, float marginLeft) const
{
    auto *hint = new WrappedText(m_zoom, text, 12);
    themed(hint, m_context, AppTheme::Muted(), QStringLiteral("ThemeMuted"));
    SetMargin(hint, m_zoom, marginLeft, marginTop, 8, 0);
    return hint;
}

// The line is the background of a box 1 high; the border stroke is 0 so that no border is drawn on
// it. With its margins it takes up 18 + 1 + 18 = 37 in height.
BorderBox *SettingsRows::SettingsDivider() const
{
    auto *divider = new BorderBox(m_zoom);
    divider->SetBorderStroke(QStringLiteral("0"));
    SetSize(divider, m_zoom, Length::Percent(100), Length::Px(1));
    SetMargin(divider, m_zoom, 0, 18, 0, 18);
    divider->SetBackground(AppTheme::Border());
    BindColour(divider, m_context, QStringLiteral("ThemeBorder"),
               [divider](const QString &colour) { divider->SetBackground(colour); });
    return divider;
}

TextBlock *SettingsRows::SettingsText(const QString &textProperty, float fontSize, bool bold, bool muted,
                                      float marginTop, const QString &visibilityProperty) const
{
    auto *text = new TextBlock(m_zoom, QString(), fontSize);
    text->BindText(m_context, textProperty);
    text->SetBold(bold);
    if (muted)
        themed(text, m_context, AppTheme::Muted(), QStringLiteral("ThemeMuted"));
    else
        themed(text, m_context, AppTheme::Text(), QStringLiteral("ThemeText"));
    SetMargin(text, m_zoom, 0, marginTop, 0, 0);
    // An empty property name means no visibility binding, and the line is then not hidden from
    // here.
    if (!visibilityProperty.isEmpty())
        BindVisibility(text, m_context, visibilityProperty);
    return text;
}

QWidget *SettingsRows::SettingsCheck(const QString &label, const QString &checkedProperty,
                                     const QString &description) const
{
    return checkRow(new QCheckBox(label), checkedProperty, description);
}

// With exclusivity off, Qt lets a click uncheck the checked choice. If the view model keeps the
// value true, the toggled handler in checkRow checks it again.
QWidget *SettingsRows::SettingsChoice(const QString &label, const QString &checkedProperty) const
{
    auto *choice = new QRadioButton(label);
    // The view model, not the button group, decides which one is checked.
    choice->setAutoExclusive(false);
    return checkRow(choice, checkedProperty, {});
}

QWidget *SettingsRows::checkRow(QAbstractButton *box, const QString &checkedProperty, const QString &description) const
{
    QFont font = box->font();
    font.setFamily(Rendering::AppFonts::UiFontFamily);
    box->setFont(font);
    m_zoom.FontPixelSize(box, 13);
    SetMargin(box, m_zoom, 0, 0, 0, 0);
    // A text that does not parse as a colour is ignored and the label keeps the one it had. The
    // palette is copied and put back whole, so its other roles stay as they were.
    const auto colour = [box](const QString &text) {
        const QColor c = ParseColour(text);
        if (!c.isValid())
            return;
        QPalette p = box->palette();
        p.setColor(QPalette::WindowText, c);
        box->setPalette(p);
    };
    colour(AppTheme::Text());
    BindColour(box, m_context, QStringLiteral("ThemeText"), [colour](const QString &value) { colour(value); });
    // Bound before the handler below is connected: Qt runs slots in the order of connection, so a
    // click has reached the view model by the time the handler reads the value back.
    Corvanti::Binding::bind(box, "checked", m_context, checkedProperty, Corvanti::BindingMode::TwoWay);
    // A value the view model keeps despite the click (one choice of several that cannot be
    // unchecked) is shown again at once: the binding does not read back its own write.
    QPointer<ObservableObject> context(m_context);
    // If a click unchecks the box but the view model keeps true, stored is true and isChecked()
    // false, so the box is checked again. That emits toggled once more, this time with both equal,
    // and the exchange ends. The guarded pointer covers a view model destroyed before the box.
    QObject::connect(box, &QCheckBox::toggled, box, [box, context, checkedProperty] {
        if (!context)
            return;
        const bool stored = context->GetValue(checkedProperty).toBool();
        if (box->isChecked() != stored)
            box->setChecked(stored);
    });

    QWidget *stack = StackPanel(Qt::Vertical);
    SetWidth(stack, m_zoom, Length::Percent(100));
    SetMargin(stack, m_zoom, 0, 12, 0, 0);
    add(stack, box);
    // Without a description no hint is added, unlike in SettingsRow. The left margin of 24 sets
    // the hint in from the edge of the mark.
    if (!description.isEmpty())
        add(stack, SettingsHint(description, 2, 24));
    return stack;
}

TextBox *SettingsRows::SettingsTextBox(const QString &textProperty, float height, float marginTop, float fontSize,
                                       std::optional<float> width) const
{
    auto *box = new TextBox(m_zoom);
    // No width means the full width of the parent; a width given is taken as it is.
    SetSize(box, m_zoom, width ? Length::Px(*width) : Length::Percent(100), Length::Px(height));
    SetMargin(box, m_zoom, 0, marginTop, 0, 0);
    box->SetCornerRadius(QStringLiteral("8"));
    box->SetPadding(QStringLiteral("10,6,10,6"));
    box->SetFontSize(fontSize);
    box->SetBackground(AppTheme::Input());
    BindColour(box, m_context, QStringLiteral("ThemeInput"),
               [box](const QString &colour) { box->SetBackground(colour); });
    box->SetForeground(AppTheme::Text());
    BindColour(box, m_context, QStringLiteral("ThemeText"),
               [box](const QString &colour) { box->SetForeground(colour); });
    box->SetBorderFill(QStringLiteral("Transparent"));
    Corvanti::Binding::bind(box, "text", m_context, textProperty, Corvanti::BindingMode::TwoWay);
    return box;
}

QWidget *SettingsRows::SettingsFieldRow(const QString &glyph, const QString &label, QWidget *editor,
                                        float marginTop) const
{
    QWidget *row = DockPanel();
    SetWidth(row, m_zoom, Length::Percent(100));
    SetMargin(row, m_zoom, 0, marginTop, 0, 0);

    QWidget *iconPanel = LayerPanel();
    // The row adds up to 560 across: the icon's 18, the stack's left margin of 14 and its width of
    // 528.
    SetSize(iconPanel, m_zoom, Length::Px(18), Length::Px(18));
    SetMargin(iconPanel, m_zoom, 0, 2, 0, 0);
    SetDock(iconPanel, m_zoom, DockSide::Left);
    Place(iconPanel, m_zoom, [](Placement &p) { p.Vertical = Align::Start; });
    add(iconPanel, ViewBlocks::Icon(glyph, 18, {}, m_zoom));
    add(row, iconPanel);

    QWidget *stack = StackPanel(Qt::Vertical);
    SetWidth(stack, m_zoom, Length::Px(528));
    SetMargin(stack, m_zoom, 14, 0, 0, 0);
    auto *title = new TextBlock(m_zoom, label, 13);
    themed(title, m_context, AppTheme::Text(), QStringLiteral("ThemeText"));
    add(stack, title);
    auto *holder = new BorderBox(m_zoom);
    holder->SetBorderStroke(QStringLiteral("0"));
    SetWidth(holder, m_zoom, Length::Percent(100));
    SetMargin(holder, m_zoom, 0, 6, 0, 0);
    // The editor sits in a holder of the stack's full width, so an editor sized to 100 percent,
    // such as a SettingsTextBox without a width, comes out 528 wide.
    holder->SetChild(editor);
    add(stack, holder);
    add(row, stack);
    return row;
}

// Title and hint go on the left, the caller's control on the right. A null trailing is allowed:
// the right panel is still added, just empty.
QWidget *SettingsRows::SettingsRow(const QString &title, const QString &description, QWidget *trailing,
                                   float marginTop) const
{
    QWidget *texts = StackPanel(Qt::Vertical);
    auto *heading = new TextBlock(m_zoom, title, 13);
    themed(heading, m_context, AppTheme::Text(), QStringLiteral("ThemeText"));
    add(texts, heading);
    // The hint is there even without a description (then empty), so that rows line up.
    add(texts, SettingsHint(description, 2, 0));

    if (trailing) {
        const bool stack = IsStackPanel(trailing);
        Place(trailing, m_zoom, [stack](Placement &p) {
            // The left margin becomes 16 whatever the caller had set, so a marginLeft given to
            // SettingsPill has no effect on a pill used here. The 2 on top is for single controls
            // and is left out for a stack panel.
            p.Margin.setLeft(16);
            if (!stack)
                p.Margin.setTop(2);
        });
    }

    QWidget *row = DockPanel();
    SetWidth(row, m_zoom, Length::Percent(100));
    SetMargin(row, m_zoom, 0, marginTop, 0, 0);
    QWidget *right = LayerPanel();
    right->setObjectName(QStringLiteral("trailing"));
    SetDock(right, m_zoom, DockSide::Right);
    if (trailing)
        add(right, trailing);
    add(row, right);
    add(row, texts);
    return row;
}

// The value is passed as the trailing control, and the empty description still yields an empty
// hint, which keeps the row as high as its neighbours.
QWidget *SettingsRows::SettingsValueRow(const QString &title, const QString &valueProperty, float marginTop) const
{
    auto *value = new TextBlock(m_zoom, QString(), 13);
    value->BindText(m_context, valueProperty);
    themed(value, m_context, AppTheme::Muted(), QStringLiteral("ThemeMuted"));
    return SettingsRow(title, QString(), value, marginTop);
}

QWidget *SettingsRows::SettingsActionRow(const QString &title, const QString &description, const QString &action,
                                         Action onClick, float marginTop) const
{
    return SettingsRow(title, description, SettingsPill(action, std::move(onClick)), marginTop);
}

ContentButton *SettingsRows::SettingsPill(const QString &text, Action onClick, bool primary, float marginLeft,
                                          std::optional<float> width, const QString &visibilityProperty,
                                          const QString &contentProperty) const
{
    auto *pill = new ContentButton(m_zoom);
    SetHeight(pill, m_zoom, Length::Px(30));
    SetMargin(pill, m_zoom, marginLeft, 0, 0, 0);
    pill->SetPadding(QStringLiteral("14,0,14,0"));
    pill->SetFontSize(13);
    // Half the height of 30, which makes the ends of the pill round.
    pill->SetCornerRadius(QStringLiteral("15"));
    pill->SetBorderFill(QStringLiteral("Transparent"));
    if (primary) {
        // A primary pill has fixed colours and no colour binding, so a change of theme leaves it
        // as it is.
        pill->SetBackground(RovoziBlue);
        pill->SetForeground(QStringLiteral("#FFFFFF"));
    } else {
        // Fill and text change together: a fill left from the other theme makes the text unreadable.
        pill->SetBackground(AppTheme::RowSelected());
        pill->SetForeground(AppTheme::Text());
        BindColour(pill, m_context, QStringLiteral("ThemeText"), [pill](const QString &colour) {
            pill->SetForeground(colour);
            pill->SetBackground(AppTheme::RowSelected());
        });
    }
    // The action moves into the connection and lives as long as the pill. An empty one is allowed:
    // the click then does nothing.
    QObject::connect(pill, &QAbstractButton::clicked, pill, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    if (!text.isEmpty())
        pill->setText(text);
    // A bound content replaces the fixed text whenever a value arrives, and updateGeometry makes
    // the layout ask again for the width the new words need.
    if (!contentProperty.isEmpty())
        BindValue(pill, m_context, contentProperty, [pill](const QVariant &v) {
            pill->setText(v.toString());
            pill->updateGeometry();
        });
    if (width) {
        SetWidth(pill, m_zoom, Length::Px(*width));
        // At a fixed width the side padding of 14 is dropped, so that the text has the whole width
        // to itself.
        pill->SetPadding(QStringLiteral("0"));
    }
    if (!visibilityProperty.isEmpty())
        BindVisibility(pill, m_context, visibilityProperty);
    return pill;
}

BorderBox *SettingsRows::SettingsAvatar(float size, float fontSize, bool centered) const
{
    auto *avatar = new BorderBox(m_zoom);
    SetSize(avatar, m_zoom, Length::Px(size), Length::Px(size));
    avatar->SetBorderStroke(QStringLiteral("0"));
    avatar->SetBackground(AppTheme::AccentMuted());
    BindColour(avatar, m_context, QStringLiteral("ThemeAccentMuted"),
               [avatar](const QString &colour) { avatar->SetBackground(colour); });
    // Half the side makes the square a circle: a size of 44 gives a radius of 22. The clipping
    // below then cuts the picture to that shape.
    avatar->SetCornerRadius(QString::number(size / 2));
    avatar->SetClipToBounds(true);

    QWidget *layers = LayerPanel();
    SetSize(layers, m_zoom, Length::Px(size), Length::Px(size));

    auto *initial = new TextBlock(m_zoom, QString(), fontSize);
    initial->setObjectName(QStringLiteral("initial"));
    initial->BindText(m_context, QStringLiteral("OwnAvatarInitial"));
    themed(initial, m_context, RovoziBlue, QStringLiteral("ThemeAccent"));
    Place(initial, m_zoom, [](Placement &p) {
        p.Horizontal = Align::Center;
        p.Vertical = Align::Center;
    });
    add(layers, initial);
    // The last argument turns the property round: the initial shows while there is no avatar and
    // the image while there is one, so the two do not show together.
    BindVisibility(initial, m_context, QStringLiteral("HasOwnAvatar"), true);

    auto *image = new ImageBox;
    image->setObjectName(QStringLiteral("image"));
    SetSize(image, m_zoom, Length::Px(size), Length::Px(size));
    // A value that holds no image converts to a null QImage, which is passed on to the box.
    BindValue(image, m_context, QStringLiteral("OwnAvatarImage"),
              [image](const QVariant &v) { image->SetSource(v.value<QImage>()); });
    add(layers, image);
    BindVisibility(image, m_context, QStringLiteral("HasOwnAvatar"));

    avatar->SetChild(layers);
    if (centered)
        CentreHorizontally(avatar, m_zoom);
    return avatar;
}

} // namespace Quelvan::Controls::Settings

#include "SettingsRows.moc"
