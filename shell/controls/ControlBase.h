#pragma once
// What every control of the shell shares: a template built once, data and command contexts that
// children inherit from their ancestors, commands called by name, style classes and states that
// the style sheets address.

#include "common/viewmodel/ObservableObject.h"

#include <QEvent>
#include <QLabel>
#include <QStringList>
#include <QVariant>

class QMouseEvent;

class QAbstractButton;

namespace Corvanti::Controls {

// A control whose children are built by InitializeComponent, once, when the widget is first
// polished (just before it is first shown). Values the template copies from the control are
// taken at that moment; ApplyTemplate builds it earlier when a caller needs the children.
template <class Base>
class Templated : public Base {
public:
    using Base::Base;

    bool IsTemplateApplied() const { return m_templateApplied; }
    void ApplyTemplate()
    {
        if (m_templateApplied)
            return;
        m_templateApplied = true;
        InitializeComponent();
    }

protected:
    virtual void InitializeComponent() = 0;

    // After the style has polished the control, so that the template sees its styled values.
    bool event(QEvent *e) override
    {
        const bool handled = Base::event(e);
        if (e->type() == QEvent::Polish)
            ApplyTemplate();
        return handled;
    }

private:
    bool m_templateApplied = false;
};

// The data context of an element is the view model its bindings read; the command context is the
// object whose methods its commands call by name. Both are inherited: an element without its own
// takes its nearest ancestor's.
void SetDataContext(QObject *element, ObservableObject *context);
ObservableObject *DataContextOf(const QObject *element);
void SetCommandContext(QObject *element, QObject *context);
QObject *CommandContextOf(const QObject *element);

// Calls `name(QObject *sender, QVariant eventArgs)` on the context (a Q_INVOKABLE or a slot).
// Returns false, and logs, when there is no context or it has no such method.
bool InvokeCommand(QObject *context, const char *name, QObject *sender, const QVariant &eventArgs = {});

// The first ancestor above `from`'s direct container whose class (or a base class) has the short
// name `className` (without namespace); none when there is no such ancestor.
QWidget *FindAncestor(const QWidget *from, const char *className);

// A check box, radio or push button whose whole text does not fit the width its layout gives it
// draws the text cut with "…" and has the whole text as its tooltip (its "Elided" property is then
// true); a layout may make it that narrow. The button's text and size hint stay whole.
void ElideButtonText(QAbstractButton *button);
// What such a button draws: its text, cut to its width when it does not fit.
QString ShownButtonText(const QAbstractButton *button);

// Style classes: the "class" property that the sheets match with [class~="name"].

void SetClasses(QWidget *element, const QStringList &classes);
void AddClass(QWidget *element, const QString &name);
bool HasClass(const QWidget *element, const QString &name);

// Sets a property that the sheets select on and restyles the element and its children.
void SetState(QWidget *element, const char *name, const QVariant &value);
void Repolish(QWidget *element);

// The target to bind an element's visibility to: its Visible property is the element's own choice
// (shown or hidden), which isVisible() is not while an ancestor is hidden.
class VisibilityTarget : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    static VisibilityTarget *Of(QWidget *element);
    bool Visible() const;
    void SetVisible(bool visible);

private:
    explicit VisibilityTarget(QWidget *element);
    QWidget *m_element;
};

// A text block: a label whose text is also the `Text` property (the name the icon classes set).
// MouseDown is raised on a press; the press goes on to the parent unless a handler accepts it.
class TextBlock : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText NOTIFY TextChanged)
    Q_PROPERTY(bool Elided READ IsElided)
public:
    explicit TextBlock(QWidget *parent = nullptr);
    explicit TextBlock(const QString &text, QWidget *parent = nullptr);

    void setText(const QString &text);

    // A one-line plain text wider than its room is drawn cut with "…", and the whole text is
    // its tooltip; a layout may give it less than its whole width.
    bool IsElided() const;
    QSize minimumSizeHint() const override;

signals:
    void TextChanged(const QString &text);
    void MouseDown(QMouseEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool elides() const;
    void syncToolTip();
    bool m_tipIsText = false;
};

} // namespace Corvanti::Controls
