#pragma once
// Small element helpers the phone layout's builders share: adding to a panel, filling the parent,
// text blocks in the interface font, flat buttons and a click action.

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <functional>

namespace Quelvan::Controls::Phone {

namespace O = Overlays;
using O::Length;

inline void Add(QWidget *panel, QWidget *child)
{
    child->setParent(panel);
    panel->layout()->addWidget(child);
}

inline void Fill(QWidget *widget, O::ZoomMetrics &zoom)
{
    O::SetSize(widget, zoom, Length::Percent(100), Length::Percent(100));
}

inline O::TextBlock *Text(O::ZoomMetrics &zoom, const QString &content, float size, const QString &foreground,
                          bool bold = false)
{
    auto *block = new O::TextBlock(zoom, content, size);
    block->SetForeground(foreground);
    block->SetBold(bold);
    return block;
}

inline void OnClick(QAbstractButton *button, std::function<void()> action)
{
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
}

// A button with a text in the given colours, no border line.
inline O::ContentButton *FlatButton(O::ZoomMetrics &zoom, const QString &text, float fontSize,
                                    const QString &background, const QString &foreground,
                                    const QString &cornerRadius = QString())
{
    auto *button = new O::ContentButton(zoom);
    button->setText(text);
    button->SetFontSize(fontSize);
    button->SetBackground(background);
    button->SetForeground(foreground);
    button->SetBorderFill(QStringLiteral("Transparent"));
    button->SetBorderStroke(QStringLiteral("0"));
    if (!cornerRadius.isEmpty())
        button->SetCornerRadius(cornerRadius);
    return button;
}

// Awaited, resumes the coroutine on a later turn of the UI loop, after the work queued before it.
// Nothing the coroutine owns is touched while it resumes, so its frame may end at once.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace Quelvan::Controls::Phone
