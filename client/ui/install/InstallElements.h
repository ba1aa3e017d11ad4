#pragma once
// What the install screen's builders share: texts that wrap inside their width, flat buttons,
// placement at an offset, and the bindings of enabled states, clicks and typed texts.

#include "client/ui/overlays/Elements.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QString>

class QAbstractButton;

namespace Quelvan::Controls::Install::Elements {

using Overlays::ContentButton;
using Overlays::TextBlock;
using Rendering::ZoomMetrics;
using ViewModels::MainViewModel;

// A text block of a fixed width whose lines wrap, asking for the height they take.
class WrappedText : public TextBlock {
    Q_OBJECT
public:
    WrappedText(ZoomMetrics &zoom, const QString &text, float fontSize, float width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// A text block in a colour; centred texts and every text given a width wrap inside it.
TextBlock *Text(ZoomMetrics &zoom, const QString &text, float fontSize, const QString &colour, float width = 0,
                bool centred = false);

// A button with its own fill and text colour, no border line, the given corner radius.
ContentButton *FlatButton(ZoomMetrics &zoom, const QString &text, float width, float height,
                          const QString &background, const QString &foreground, const QString &cornerRadius);

// Appends the element to a panel's layout.
void Add(QWidget *panel, QWidget *element);
// Fixes the element at left, top inside its slot (its own size, or width and height when given).
void PlaceAt(QWidget *element, ZoomMetrics &zoom, float left, float top, float width = -1, float height = -1);

// A click runs the view model's command of that name with no parameter.
void Runs(QAbstractButton *button, MainViewModel &vm, const QString &command);
// Enabled while the boolean property is true (or, inverted, false).
void EnabledWhen(QWidget *widget, MainViewModel &vm, const QString &property, bool inverse = false);
// Shown while the boolean property is true (or, inverted, false).
void VisibleWhen(QWidget *widget, MainViewModel &vm, const QString &property, bool inverse = false);
// The box's text and the view model's text both ways. What the view model makes of a typed text
// (it drops what it does not take) is shown back in the box at once.
void BindTyped(QWidget *box, const char *textProperty, MainViewModel &vm, const QString &property);

} // namespace Quelvan::Controls::Install::Elements
