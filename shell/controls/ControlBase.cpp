/*
 * Gives widgets inherited contexts, commands called by name, style classes and states, a bindable
 * visibility and texts cut with an ellipsis. Contexts, classes and states live in properties of
 * the elements themselves: lookups of a context walk the QObject parent chain, and changes of
 * class or state go through Repolish. Eliding comes in two forms: ButtonElider watches an existing
 * button through an event filter, while TextBlock overrides the label's own events. Both decide
 * from the current width and check again on resize and on paint.
 */
#include "shell/controls/ControlBase.h"

#include "common/Logging.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWidget>

#include <functional>

namespace Corvanti::Controls {

namespace {

constexpr const char *DataContextKey = "DataContext";
constexpr const char *CommandContextKey = "CommandContext";

// The context is held in a QPointer, so one that is destroyed later reads as null instead of
// dangling. Setting null still stores a valid property, which matters to contextOf.
void setContext(QObject *element, const char *key, QObject *context)
{
    element->setProperty(key, QVariant::fromValue(QPointer<QObject>(context)));
}

QObject *contextOf(const QObject *element, const char *key)
{
    for (const QObject *o = element; o; o = o->parent()) {
        const QVariant v = o->property(key);
        // The nearest element that has the property decides, even when its pointer is null: an
        // element given a null context hides its ancestors' one, and so does one whose context has
        // been destroyed.
        if (v.isValid())
            return v.value<QPointer<QObject>>().data();
    }
    return nullptr;
}

// Walks up the superclasses and compares each name without its namespace: in
// Corvanti::Controls::TextBlock the last separator is at 18, so the part from 20 on, TextBlock, is
// compared. className must therefore come without a namespace.
bool isClass(const QMetaObject *meta, const char *className)
{
    for (; meta; meta = meta->superClass()) {
        const QByteArray name(meta->className());
        const int sep = name.lastIndexOf("::");
        if ((sep < 0 ? name : name.mid(sep + 2)) == className)
            return true;
    }
    return false;
}

} // namespace

void SetDataContext(QObject *element, ObservableObject *context)
{
    setContext(element, DataContextKey, context);
}

ObservableObject *DataContextOf(const QObject *element)
{
    // Gives null too when the nearest context is not an ObservableObject; the search does not go
    // on past it.
    return qobject_cast<ObservableObject *>(contextOf(element, DataContextKey));
}

void SetCommandContext(QObject *element, QObject *context)
{
    setContext(element, CommandContextKey, context);
}

QObject *CommandContextOf(const QObject *element)
{
    return contextOf(element, CommandContextKey);
}

bool InvokeCommand(QObject *context, const char *name, QObject *sender, const QVariant &eventArgs)
{
    if (!context) {
        Log::warning(QStringLiteral("command %1: no command context").arg(QString::fromLatin1(name)));
        return false;
    }
    const QByteArray signature = QMetaObject::normalizedSignature(QByteArray(name) + "(QObject*,QVariant)");
    if (context->metaObject()->indexOfMethod(signature.constData()) < 0) {
        Log::warning(QStringLiteral("command %1: %2 has no such method")
                         .arg(QString::fromLatin1(name), QString::fromLatin1(context->metaObject()->className())));
        return false;
    }
    // A direct call: the command runs on the calling thread and has finished when this returns.
    // True means that it was called; a value it returns is dropped.
    return QMetaObject::invokeMethod(context, name, Qt::DirectConnection, Q_ARG(QObject *, sender),
                                     Q_ARG(QVariant, eventArgs));
}

QWidget *FindAncestor(const QWidget *from, const char *className)
{
    if (!from || !from->parentWidget())
        return nullptr;
    for (QWidget *w = from->parentWidget()->parentWidget(); w; w = w->parentWidget())
        if (isClass(w->metaObject(), className))
            return w;
    return nullptr;
}

void SetClasses(QWidget *element, const QStringList &classes)
{
    element->setProperty("class", classes);
    Repolish(element);
}

void AddClass(QWidget *element, const QString &name)
{
    QStringList classes = element->property("class").toStringList();
    if (classes.contains(name))
        return;
    classes << name;
    SetClasses(element, classes);
}

bool HasClass(const QWidget *element, const QString &name)
{
    return element->property("class").toStringList().contains(name);
}

void SetState(QWidget *element, const char *name, const QVariant &value)
{
    // Skipping an equal value saves restyling the whole subtree. Only dynamic properties can be
    // skipped: one declared with Q_PROPERTY is not among the dynamic names, so it is written and
    // restyled each time.
    if (element->property(name) == value && element->dynamicPropertyNames().contains(name))
        return;
    element->setProperty(name, value);
    Repolish(element);
}

// Qt does not match property selectors again when a property changes, so the rules are dropped and
// applied anew. Descendants at every depth are included, because a selector can reach them through
// this element's property. The cost grows with the subtree, hence the early returns in AddClass
// and SetState.
void Repolish(QWidget *element)
{
    QStyle *style = element->style();
    style->unpolish(element);
    style->polish(element);
    for (QWidget *child : element->findChildren<QWidget *>()) {
        child->style()->unpolish(child);
        child->style()->polish(child);
    }
    element->update();
}

VisibilityTarget::VisibilityTarget(QWidget *element) : QObject(element), m_element(element)
{
    setObjectName(QStringLiteral("visibilityTarget"));
}

VisibilityTarget *VisibilityTarget::Of(QWidget *element)
{
    // Direct children only, or the target of a nested widget would be taken for this element's.
    if (auto *existing = element->findChild<VisibilityTarget *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new VisibilityTarget(element);
}

// A widget nobody has hidden shows with its parent: visible, though Qt makes every new widget
// hidden until then. Read as hidden, a binding to false would skip it and the widget would show.
bool VisibilityTarget::Visible() const
{
    return !(m_element->isHidden() && m_element->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

void VisibilityTarget::SetVisible(bool visible)
{
    m_element->setVisible(visible);
}

TextBlock::TextBlock(QWidget *parent) : QLabel(parent) {}

TextBlock::TextBlock(const QString &text, QWidget *parent) : QLabel(text, parent) {}

// QLabel::setText is not virtual, so a call through a QLabel pointer misses this one and emits no
// TextChanged; the tooltip then catches up in paintEvent.
void TextBlock::setText(const QString &text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    syncToolTip();
    emit TextChanged(text);
}

void TextBlock::mousePressEvent(QMouseEvent *event)
{
    // Ignored before the signal, so that a handler's accept() is the last word; the other order
    // would undo it. The event lives only for this delivery, so a handler must not keep the
    // pointer.
    event->ignore();
    emit MouseDown(event);
}

namespace {

// The button keeps its whole text, so that its size hint asks for the whole width; only the
// drawing is cut to the width the layout really gives it. Cutting the text itself would shrink
// the hint, the layout would give less, and the text would be cut further.
class ButtonElider : public QObject {
public:
    explicit ButtonElider(QAbstractButton *button) : QObject(button), m_button(button)
    {
        button->installEventFilter(this);
        // An explicit minimum takes precedence over the button's minimum size hint, which is what
        // lets a layout make it narrower than its text.
        button->setMinimumWidth(chrome() + button->fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")));
    }

    QString shown() const
    {
        const QString full = m_button->text();
        // With a size hint of 120 and a text 90 wide, chrome() is 30; at a width of 100 the text
        // has 70 and is cut.
        const int room = m_button->width() - chrome();
        const QFontMetrics metrics = m_button->fontMetrics();
        return metrics.horizontalAdvance(full) <= room ? full : metrics.elidedText(full, Qt::ElideRight, room);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::FontChange:
            syncToolTip();
            return false;
        case QEvent::Paint:
            // A new text (a translation) comes without a resize.
            syncToolTip();
            // True stops the event here, so the button's own paint does not draw over the cut one.
            return paintCut();
        default:
            return false;
        }
    }

private:
    // What the button draws besides its text: the box or circle, paddings.
    int chrome() const
    {
        return qMax(0, m_button->sizeHint().width() - m_button->fontMetrics().horizontalAdvance(m_button->text()));
    }

    void syncToolTip()
    {
        const bool cut = shown() != m_button->text();
        if (m_button->property("Elided").toBool() != cut)
            m_button->setProperty("Elided", cut);
        // The tooltip is ours only while we put it there; one set by the view stays.
        if (cut && (m_button->toolTip().isEmpty() || m_tipIsText)) {
            if (m_button->toolTip() != m_button->text())
                m_button->setToolTip(m_button->text());
            m_tipIsText = true;
        } else if (!cut && m_tipIsText) {
            m_button->setToolTip(QString());
            m_tipIsText = false;
        }
    }

    // Draws the button as its own paint would, with the cut text; false leaves a whole text to it.
    bool paintCut()
    {
        const QString text = shown();
        if (text == m_button->text())
            return false;
        QStyleOptionButton option;
        QStyle::ControlElement element = QStyle::CE_PushButton;
        if (auto *box = qobject_cast<QCheckBox *>(m_button)) {
            // The using declaration only lifts the access: the pointer still names the member of
            // QCheckBox, so it is called on the plain check box and no OptionOf object is needed.
            std::invoke(&OptionOf<QCheckBox>::initStyleOption, box, &option);
            element = QStyle::CE_CheckBox;
        } else if (auto *radio = qobject_cast<QRadioButton *>(m_button)) {
            std::invoke(&OptionOf<QRadioButton>::initStyleOption, radio, &option);
            element = QStyle::CE_RadioButton;
        } else if (auto *push = qobject_cast<QPushButton *>(m_button)) {
            std::invoke(&OptionOf<QPushButton>::initStyleOption, push, &option);
        } else {
            // Other button classes, a tool button for instance, are left to their own paint with
            // the whole text.
            return false;
        }
        option.text = text;
        QStylePainter painter(m_button);
        painter.drawControl(element, option);
        return true;
    }

    // Reaches a button's protected style option, as its own paint fills it.
    template <class Button>
    struct OptionOf : Button {
        using Button::initStyleOption;
    };

    QAbstractButton *m_button;
    bool m_tipIsText = false;
};

} // namespace

void ElideButtonText(QAbstractButton *button)
{
    static constexpr const char *Key = "_corvanti_elided";
    // The marker keeps a second call from adding another filter. The elider is a child of the
    // button and goes with it.
    if (button && !button->property(Key).toBool()) {
        button->setProperty(Key, true);
        new ButtonElider(button);
    }
}

QString ShownButtonText(const QAbstractButton *button)
{
    if (!button)
        return {};
    // ButtonElider has no Q_OBJECT, so qobject_cast cannot pick it out; dynamic_cast can.
    for (QObject *child : button->children())
        if (auto *elider = dynamic_cast<ButtonElider *>(child))
            return elider->shown();
    return button->text();
}

// Only a single line of plain text can be cut: wrapped, multi-line and rich text and pixmaps stay
// with QLabel's own painting.
bool TextBlock::elides() const
{
    const QString shown = text();
    return !wordWrap() && pixmap().isNull() && !shown.isEmpty() && !shown.contains(QLatin1Char('\n')) &&
           (textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(shown)));
}

bool TextBlock::IsElided() const
{
    // A positive indent takes from the room: a text 95 wide in contents of 100 with an indent of 8
    // has 92 left, so it is cut.
    return elides() && fontMetrics().horizontalAdvance(text()) > contentsRect().width() - indent();
}

QSize TextBlock::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    // Lowers the minimum to about one letter and the ellipsis, so a layout may squeeze the label;
    // sizeHint() still asks for the whole text.
    if (elides())
        hint.setWidth(qMin(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")) +
                                             contentsMargins().left() + contentsMargins().right()));
    return hint;
}

void TextBlock::syncToolTip()
{
    const bool cut = IsElided();
    // The tooltip is ours only while we put it there; one set by the view stays.
    if (cut && (toolTip().isEmpty() || m_tipIsText)) {
        setToolTip(text());
        m_tipIsText = true;
    } else if (!cut && m_tipIsText) {
        setToolTip(QString());
        m_tipIsText = false;
    }
}

void TextBlock::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    syncToolTip();
}

void TextBlock::paintEvent(QPaintEvent *event)
{
    // Covers changes that come without a resize, such as another font.
    syncToolTip();
    if (!IsElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(indent() > 0 ? indent() : 0, 0, 0, 0);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

} // namespace Corvanti::Controls
