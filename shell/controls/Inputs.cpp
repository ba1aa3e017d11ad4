#include "shell/controls/Inputs.h"

#include "shell/controls/Styles.h"

#include "core/i18n/T.h"
#include "core/state/Globals.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QWheelEvent>

#include <algorithm>

namespace Corvanti::Controls {

namespace {

// Template metrics.
constexpr int TextBoxMargin = 5;
constexpr QMargins TextPlaceholderMargins(10, 5, 10, 0);
constexpr int SelectPlaceholderLeft = 10;
constexpr int SelectTextRight = 15;
constexpr int SelectTextLeft = 5; // the chosen text in its field
constexpr int EditBoxMargin = 2;  // the toolkit's text box, each side of its text
constexpr int ArrowRightMargin = 5;
constexpr QSize ArrowSize(8, 4);
constexpr int DropDownMinHeight = 20;
constexpr QSize SwitchSize(50, 24);
constexpr int SwitchRadius = 12;
constexpr int KnobSize = 20;

// The drop-down or spin box a widget is, or is a part of (the edit box of either).
QWidget *valueControl(QWidget *w)
{
    for (; w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            return w;
    return nullptr;
}

class FocusedWheel : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Polish && event->type() != QEvent::Wheel)
            return false;
        // Only widgets are polished. A wheel turn also goes to the engine's own items, whose types its
        // library keeps to itself: the widget is found by address, never by a call on the object.
        QWidget *w = nullptr;
        if (event->type() == QEvent::Polish) {
            w = qobject_cast<QWidget *>(watched);
        } else {
            for (QWidget *candidate : QApplication::allWidgets())
                if (static_cast<const QObject *>(candidate) == watched)
                    w = candidate;
        }
        QWidget *control = w ? valueControl(w) : nullptr;
        if (!control)
            return false;
        if (event->type() == QEvent::Polish) {
            // A wheel turn must not hand the focus over, or it would go on to change the value.
            if (control == w && (w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
                w->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        const QWidget *focused = QApplication::focusWidget();
        if (focused && (focused == control || control->isAncestorOf(focused)))
            return false;
        // Not handled here: the application hands the turn on to the parents.
        event->ignore();
        return true;
    }
};

TextBlock *placeholderBlock(QWidget *parent)
{
    auto *block = new TextBlock(parent);
    block->setObjectName(QStringLiteral("placeholder"));
    block->setAttribute(Qt::WA_TransparentForMouseEvents); // clicks reach the box beneath
    return block;
}

// The knob of the switch: a white circle without a stroke.
class Knob : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::Current().SwitchKnob);
        p.drawEllipse(rect());
    }
};

qsizetype longestWord(const QString &text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

ElTextBox::ElTextBox(QWidget *parent) : Templated<QPlainTextEdit>(parent), m_wordWrap(wordWrapMode())
{
    Styles::EnsureResources();
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = toPlainText();
        fitWrapMode(text);
        updatePlaceholder();
        emit TextChanged(text);
    });
}

void ElTextBox::SetText(const QString &text)
{
    if (text == toPlainText())
        return;
    // Wrapping anywhere is chosen before the text is laid out, wrapping at words after (once the
    // long word is gone from the box): never is a long word laid out at its words.
    if (longestWord(text) > LongestWrappedWord)
        fitWrapMode(text);
    setPlainText(text);
}

void ElTextBox::fitWrapMode(const QString &text)
{
    const QTextOption::WrapMode wanted =
        longestWord(text) > LongestWrappedWord ? QTextOption::WrapAnywhere : m_wordWrap;
    if (wordWrapMode() != wanted)
        setWordWrapMode(wanted);
}

void ElTextBox::insertFromMimeData(const QMimeData *source)
{
    if (source && source->hasText() && longestWord(source->text()) > LongestWrappedWord)
        fitWrapMode(source->text());
    QPlainTextEdit::insertFromMimeData(source);
}

void ElTextBox::SetPlaceholder(const QString &placeholder)
{
    if (placeholder == m_placeholder)
        return;
    m_placeholder = placeholder;
    if (m_placeholderBlock)
        m_placeholderBlock->setText(placeholder);
    emit PlaceholderChanged(placeholder);
}

void ElTextBox::InitializeComponent()
{
    viewport()->setObjectName(QStringLiteral("scrollViewer"));
    document()->setDocumentMargin(TextBoxMargin);
    m_placeholderBlock = placeholderBlock(this);
    m_placeholderBlock->setText(m_placeholder);
    m_placeholderBlock->setContentsMargins(TextPlaceholderMargins);
    m_placeholderBlock->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_placeholderBlock->setGeometry(rect());
    updatePlaceholder();
}

void ElTextBox::updatePlaceholder()
{
    if (m_placeholderBlock)
        m_placeholderBlock->setVisible(toPlainText().isEmpty());
}

void ElTextBox::keyPressEvent(QKeyEvent *event)
{
    if (!m_acceptsReturn && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ElTextBox::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A box of one line never scrolls: a taller (CJK) font's line leaves it a few pixels short, and
    // a scroll bar beside the line would cover its end.
    if (height() <= OneLineHeight && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (m_placeholderBlock)
        m_placeholderBlock->setGeometry(rect());
}

void TakeWheelOnlyWhenFocused()
{
    static QPointer<FocusedWheel> installed;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (installed || !app)
        return;
    installed = new FocusedWheel(app);
    app->installEventFilter(installed);
}

namespace {

// The list's rows read their choices in the interface language.
class ShownChoices : public QStyledItemDelegate {
public:
    explicit ShownChoices(ElSelect *select) : QStyledItemDelegate(select), m_select(select) {}
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        if (value.typeId() == QMetaType::QString)
            return m_select->Shown(value.toString());
        return QStyledItemDelegate::displayText(value, locale);
    }

private:
    ElSelect *m_select;
};

} // namespace

ElSelect::ElSelect(QWidget *parent) : Templated<QComboBox>(parent)
{
    Styles::EnsureResources();
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(new ShownChoices(this));
    connect(this, &QComboBox::currentIndexChanged, this, &ElSelect::OnSelectionChanged);
    // What the choices read follows a change of the interface language, and so does the room the
    // list asks for them (the toolkit measures it once, when the list is first shown).
    connect(&Core::Utils::Globals::Instance(), &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name != QLatin1String("GlobalCultureName"))
            return;
        if (m_storedChoices)
            translateStoredChoices();
        remeasure();
    });
}

void ElSelect::remeasure()
{
    // The toolkit keeps the sizes it measured until its policy or style changes: both are renewed.
    const SizeAdjustPolicy policy = sizeAdjustPolicy();
    setSizeAdjustPolicy(policy == AdjustToContents ? AdjustToContentsOnFirstShow : AdjustToContents);
    setSizeAdjustPolicy(policy);
    QEvent restyled(QEvent::StyleChange);
    QCoreApplication::sendEvent(this, &restyled);
    updateGeometry();
    update();
}

QString ElSelect::Shown(const QString &text) const
{
    return isEditable() ? text : translated(text);
}

QString ElSelect::translated(const QString &text) const
{
    using Core::Utils::T;
    if (text.trimmed().isEmpty())
        return text;
    for (const QWidget *w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QString category = T::CategoryOf(w);
        if (!T::ContainsCategory(category))
            continue;
        const QString shown = T::L(category, text);
        if (shown != text)
            return shown;
        break;
    }
    return T::L(QStringLiteral("Globals"), text);
}

QString ElSelect::ShownChoice(int index) const
{
    return Shown(itemText(index));
}

void ElSelect::SetStoredChoices(const QStringList &stored)
{
    if (!m_storedChoices) {
        m_storedChoices = true;
        connect(this, &QComboBox::currentTextChanged, this, [this] { emit StoredTextChanged(StoredText()); });
    }
    // A list filled the first time shows its first choice, as a list given its items does.
    const bool refilled = count() > 0;
    const QString value = StoredText();
    clear();
    for (const QString &choice : stored)
        addItem(translated(choice), choice);
    if (refilled)
        SetStoredText(value);
}

void ElSelect::translateStoredChoices()
{
    const QString value = StoredText();
    {
        const QSignalBlocker block(this);
        for (int i = 0; i < count(); ++i)
            setItemText(i, translated(itemData(i).toString()));
    }
    SetStoredText(value);
}

QString ElSelect::StoredText() const
{
    const QString text = currentText();
    if (m_storedChoices)
        for (int i = 0; i < count(); ++i)
            if (itemText(i) == text && itemData(i).typeId() == QMetaType::QString)
                return itemData(i).toString();
    return text;
}

void ElSelect::SetStoredText(const QString &value)
{
    const int at = m_storedChoices ? findData(value) : findText(value);
    if (at >= 0) {
        setCurrentIndex(at);
        if (isEditable())
            setEditText(itemText(at));
    } else if (isEditable()) {
        setEditText(value);
    } else {
        setCurrentIndex(-1);
    }
}

void ElSelect::SetPlaceholder(const QString &placeholder)
{
    if (placeholder == m_placeholder)
        return;
    m_placeholder = placeholder;
    // With a placeholder, filling an empty list selects nothing (the base would select the first
    // item); the base never paints this text, the "placeholder" block does, so the base is given
    // a blank one: it would measure the list's room by a text it does not draw.
    setPlaceholderText(placeholder.isEmpty() ? QString() : QStringLiteral(" "));
    if (m_placeholderBlock)
        m_placeholderBlock->setText(placeholder);
    // The base measured the room for the placeholder it had (a longer one in another language).
    remeasure();
    emit PlaceholderChanged(placeholder);
}

void ElSelect::InitializeComponent()
{
    // The sheets leave a frame (a label is one) that stands straight in a drop-down unstyled, taking
    // it for the pop-up: the placeholder stands on a plain layer of its own.
    m_placeholderLayer = new QWidget(this);
    m_placeholderLayer->setObjectName(QStringLiteral("placeholderLayer"));
    m_placeholderLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholderLayer->setGeometry(rect());
    m_placeholderBlock = placeholderBlock(m_placeholderLayer);
    m_placeholderBlock->setText(m_placeholder);
    m_placeholderBlock->setContentsMargins(SelectPlaceholderLeft, 0, SelectTextRight, 0);
    m_placeholderBlock->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_placeholderBlock->setGeometry(rect());
    m_placeholderBlock->setVisible(isEditable() ? currentText().isEmpty() : currentIndex() < 0);
    connectEditBox();
}

void ElSelect::connectEditBox()
{
    QLineEdit *editBox = lineEdit();
    // Before the template stands there is no layer yet; the template connects the box itself.
    if (!editBox || editBox == m_connectedEditBox || !m_placeholderLayer)
        return;
    m_connectedEditBox = editBox;
    fitEditBoxMargins();
    // After the drop-down's own handling of the typed text.
    connect(editBox, &QLineEdit::textChanged, this, [this, editBox] { SetPlaceholderVisible(editBox); });
    m_placeholderLayer->raise();
}

void ElSelect::SetPlaceholderVisible(QLineEdit *editBox)
{
    if (!isEditable() || !m_placeholderBlock)
        return;
    m_placeholderBlock->setVisible(!editBox || editBox->text().isEmpty());
}

void ElSelect::OnSelectionChanged(int index)
{
    if (!isEditable() && m_placeholderBlock)
        m_placeholderBlock->setVisible(index < 0);
    connectEditBox();
    emit SelectionChanged(index);
}

void ElSelect::showPopup()
{
    QComboBox::showPopup();
    if (QWidget *popup = view() ? view()->window() : nullptr) {
        // As wide as the control, but never wider than the limit, also under a wider control.
        const int least = qMin(width(), DropDownMaxWidth);
        popup->setMinimumWidth(least);
        popup->setMaximumWidth(DropDownMaxWidth);
        popup->setMinimumHeight(DropDownMinHeight);
        popup->setMaximumHeight(DropDownMaxHeight);
        popup->resize(qBound(least, popup->width(), int(DropDownMaxWidth)), qMin(popup->height(), DropDownMaxHeight));
    }
}

void ElSelect::FitChoices(int least)
{
    const bool first = m_fitLeast < 0;
    m_fitLeast = std::max(0, least);
    if (first) {
        QAbstractItemModel *choices = model();
        for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(choices, changed, this, &ElSelect::refit);
        connect(choices, &QAbstractItemModel::dataChanged, this, &ElSelect::refit);
        connect(choices, &QAbstractItemModel::modelReset, this, &ElSelect::refit);
        connect(this, &ElSelect::PlaceholderChanged, this, &ElSelect::refit);
        // A choice that is not typed into is read in the interface language as it is drawn.
        connect(&Core::Utils::Globals::Instance(), &ObservableObject::PropertyChanged, this,
                [this](const QString &name) {
                    if (name == QLatin1String("GlobalCultureName"))
                        refit();
                });
    }
    refit();
}

int ElSelect::ChoicesWidth() const
{
    // What the box takes beside its text field (border, padding, arrow) is the same at any width.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.rect = QRect(0, 0, 1000, std::max(height(), 1));
    const int beside =
        1000 - style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(ShownChoice(i)));
    // Around the text in the field: the inset this box draws it at, or the text box's margins
    // and a pixel for its cursor; and a pixel for the smoothing of the last glyph.
    int inset = SelectTextLeft + 1;
    if (const QLineEdit *box = lineEdit()) {
        const QMargins margins = box->textMargins();
        inset = 2 * EditBoxMargin + margins.left() + margins.right() + 2;
    }
    int width = beside + inset + widest;
    // The placeholder stands over the whole box, within margins of its own.
    if (!m_placeholder.isEmpty()) {
        const QFontMetrics placeholder = m_placeholderBlock ? m_placeholderBlock->fontMetrics() : metrics;
        width = std::max(width, SelectPlaceholderLeft + placeholder.horizontalAdvance(m_placeholder) + beside + 1);
    }
    return width;
}

void ElSelect::refit()
{
    if (m_fitLeast < 0 || m_refitting)
        return;
    m_refitting = true;
    // The sheet's font and box are the ones it is drawn with.
    ensurePolished();
    setFixedWidth(std::max(m_fitLeast, ChoicesWidth()));
    m_refitting = false;
}

void ElSelect::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refit();
}

void ElSelect::paintEvent(QPaintEvent *)
{
    // The base's painting without its own placeholder text.
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText = Shown(option.currentText);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        if (isEditable()) {
            painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        } else if (!option.currentText.isEmpty()) {
            // The chosen text is drawn here, in the field the sheet's box leaves beside the arrow:
            // the style's own label starts it at an offset of the base style's, which no width
            // taken from the sheet accounts for, and cut the end of a text measured to fit.
            const QRect field =
                style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
            painter.setClipRect(field);
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
            painter.drawText(field.adjusted(SelectTextLeft, 0, 0, 0),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, option.currentText);
        }
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::Current().SelectArrow, 1));
    const QPointF origin(width() - ArrowRightMargin - ArrowSize.width(), (height() - ArrowSize.height()) / 2.0);
    p.drawPolyline(QPolygonF({origin, origin + QPointF(4, 4), origin + QPointF(8, 0)}));
}

void ElSelect::fitEditBoxMargins()
{
    QLineEdit *editBox = lineEdit();
    if (!editBox)
        return;
    // The edit box keeps its text off the arrow drawn over the box; the arrow mostly stands beside
    // it, in the sheet's drop-down part, and a right margin for all of it again cut the end of a
    // choice that fits ("Simplified Chinese" read "implified Chinese").
    const int arrowLeft = width() - ArrowRightMargin - ArrowSize.width();
    const int right = std::clamp(editBox->geometry().right() + 1 - arrowLeft + 2, 0, int(SelectTextRight));
    editBox->setTextMargins(3, 0, right, 0);
}

void ElSelect::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    fitEditBoxMargins();
    if (m_placeholderLayer) {
        m_placeholderLayer->setGeometry(rect());
        m_placeholderBlock->setGeometry(rect());
    }
}

ElSwitch::ElSwitch(QWidget *parent)
    : Templated<QAbstractButton>(parent),
      m_onFill(Theme::Current().SwitchOnFill),
      m_offFill(Theme::Current().SwitchOffFill),
      m_track(m_offFill)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        emit IsCheckedChanged(checked);
        if (checked)
            OnChecked();
        else
            OnUnchecked();
    });
}

void ElSwitch::SetOnFill(const QColor &fill)
{
    if (fill == m_onFill)
        return;
    m_onFill = fill;
    if (IsTemplateApplied() && isChecked() && !IsAnimating())
        SetTrackFill(fill);
    emit OnFillChanged(fill);
}

void ElSwitch::SetOffFill(const QColor &fill)
{
    if (fill == m_offFill)
        return;
    m_offFill = fill;
    if (!isChecked() && !IsAnimating())
        SetTrackFill(fill);
    emit OffFillChanged(fill);
}

void ElSwitch::SetTrackFill(const QColor &fill)
{
    m_track = fill;
    update();
}

double ElSwitch::KnobLeft() const
{
    if (m_knobLeft)
        return *m_knobLeft;
    return width() - KnobSize - m_knobRight.value_or(0);
}

void ElSwitch::SetKnobLeft(double left)
{
    m_knobLeft = left;
    m_knobRight.reset();
    placeKnob();
}

bool ElSwitch::IsAnimating() const
{
    return (m_knobAnimation && m_knobAnimation->state() == QAbstractAnimation::Running) ||
           (m_trackAnimation && m_trackAnimation->state() == QAbstractAnimation::Running);
}

QSize ElSwitch::sizeHint() const
{
    return SwitchSize;
}

void ElSwitch::InitializeComponent()
{
    setFixedSize(SwitchSize);
    m_track = isChecked() ? m_onFill : m_offFill;
    m_knob = new Knob(this);
    m_knob->setObjectName(QStringLiteral("switchCore"));
    m_knob->setFixedSize(KnobSize, KnobSize);
    m_knob->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Placed by the state at build time: left margin 2, or right margin 2 with the left one free.
    if (isChecked()) {
        m_knobLeft.reset();
        m_knobRight = KnobMargin;
    } else {
        m_knobLeft = KnobMargin;
        m_knobRight.reset();
    }
    m_knobAnimation = new QPropertyAnimation(this, "KnobLeft", this);
    m_trackAnimation = new QPropertyAnimation(this, "TrackFill", this);
    placeKnob();
}

void ElSwitch::OnChecked()
{
    emit Checked();
    if (!IsTemplateApplied())
        return;
    animate(m_knobAnimation, KnobLeft(), double(width() - m_knob->width() - KnobMargin));
    animate(m_trackAnimation, m_track, m_onFill);
}

void ElSwitch::OnUnchecked()
{
    emit Unchecked();
    if (!m_knob)
        return;
    if (m_knobRight) {
        m_knobLeft = double(width() - m_knob->width() - KnobMargin);
        m_knobRight.reset();
    }
    animate(m_knobAnimation, KnobLeft(), double(KnobMargin));
    animate(m_trackAnimation, m_track, m_offFill);
}

void ElSwitch::animate(QVariantAnimation *animation, const QVariant &from, const QVariant &to)
{
    animation->stop();
    animation->setDuration(TransitionMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

void ElSwitch::placeKnob()
{
    if (!m_knob)
        return;
    m_knob->move(qRound(KnobLeft()), (height() - KnobSize) / 2);
}

void ElSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_track);
    p.drawRoundedRect(QRectF(rect()), SwitchRadius, SwitchRadius);
}

void ElSwitch::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeKnob();
}

} // namespace Corvanti::Controls
