#include "shell/controls/ControlBase.h"

#include "common/Logging.h"

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QWidget>

namespace Corvanti::Controls {

namespace {

constexpr const char *DataContextKey = "DataContext";
constexpr const char *CommandContextKey = "CommandContext";

void setContext(QObject *element, const char *key, QObject *context)
{
    element->setProperty(key, QVariant::fromValue(QPointer<QObject>(context)));
}

QObject *contextOf(const QObject *element, const char *key)
{
    for (const QObject *o = element; o; o = o->parent()) {
        const QVariant v = o->property(key);
        if (v.isValid())
            return v.value<QPointer<QObject>>().data();
    }
    return nullptr;
}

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
    if (element->property(name) == value && element->dynamicPropertyNames().contains(name))
        return;
    element->setProperty(name, value);
    Repolish(element);
}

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
    if (auto *existing = element->findChild<VisibilityTarget *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new VisibilityTarget(element);
}

bool VisibilityTarget::Visible() const
{
    return !m_element->isHidden();
}

void VisibilityTarget::SetVisible(bool visible)
{
    m_element->setVisible(visible);
}

TextBlock::TextBlock(QWidget *parent) : QLabel(parent) {}

TextBlock::TextBlock(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void TextBlock::setText(const QString &text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    emit TextChanged(text);
}

void TextBlock::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
    emit MouseDown(event);
}

} // namespace Corvanti::Controls
