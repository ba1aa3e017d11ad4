#include "client/ui/install/InstallElements.h"

#include "client/ui/overlays/Layout.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "common/viewmodel/Binding.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <stdexcept>

namespace Quelvan::Controls::Install::Elements {

using namespace Overlays;

WrappedText::WrappedText(ZoomMetrics &zoom, const QString &text, float fontSize, float width)
    : TextBlock(zoom, text, fontSize)
{
    setWordWrap(true);
    SetWidth(this, zoom, Length::Px(width));
}

QSize WrappedText::sizeHint() const
{
    // The width is fixed; the height follows the lines the text takes in it.
    const int w = minimumWidth() > 0 ? minimumWidth() : TextBlock::sizeHint().width();
    return {w, heightForWidth(w)};
}

TextBlock *Text(ZoomMetrics &zoom, const QString &text, float fontSize, const QString &colour, float width,
                bool centred)
{
    TextBlock *block = width > 0 ? new WrappedText(zoom, text, fontSize, width) : new TextBlock(zoom, text, fontSize);
    block->SetFontSize(fontSize);
    block->SetForeground(colour);
    if (centred)
        block->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return block;
}

ContentButton *FlatButton(ZoomMetrics &zoom, const QString &text, float width, float height,
                          const QString &background, const QString &foreground, const QString &cornerRadius)
{
    auto *button = new ContentButton(zoom);
    button->setText(text);
    button->SetBackground(background);
    button->SetForeground(foreground);
    button->SetBorderStroke(QStringLiteral("0"));
    button->SetCornerRadius(cornerRadius);
    button->setCursor(Qt::PointingHandCursor);
    SetSize(button, zoom, Length::Px(width), Length::Px(height));
    return button;
}

void Add(QWidget *panel, QWidget *element)
{
    if (!panel->layout())
        throw std::invalid_argument("panel: a panel needs its layout");
    element->setParent(panel);
    panel->layout()->addWidget(element);
}

void PlaceAt(QWidget *element, ZoomMetrics &zoom, float left, float top, float width, float height)
{
    Place(element, zoom, [&](Placement &p) {
        p.Margin = QMarginsF(left, top, 0, 0);
        p.Horizontal = Align::Start;
        p.Vertical = Align::Start;
        if (width >= 0)
            p.Width = Length::Px(width);
        if (height >= 0)
            p.Height = Length::Px(height);
    });
}

void Runs(QAbstractButton *button, MainViewModel &vm, const QString &command)
{
    Corvanti::RelayCommand *relay = vm.Command(command);
    if (!relay)
        throw std::invalid_argument("no view-model command " + command.toStdString());
    QObject::connect(button, &QAbstractButton::clicked, relay, [relay] { relay->Execute(); });
}

void EnabledWhen(QWidget *widget, MainViewModel &vm, const QString &property, bool inverse)
{
    BindValue(widget, &vm, property, [widget, inverse](const QVariant &v) { widget->setEnabled(v.toBool() != inverse); });
}

void VisibleWhen(QWidget *widget, MainViewModel &vm, const QString &property, bool inverse)
{
    BindVisibility(widget, &vm, property, inverse);
}

void BindTyped(QWidget *box, const char *textProperty, MainViewModel &vm, const QString &property)
{
    Corvanti::Binding::bind(box, textProperty, &vm, property, Corvanti::BindingMode::TwoWay);
    // Runs after the binding has handed the text on: the view model may have changed it meanwhile,
    // a change the binding does not carry back while it is writing.
    const auto showBack = [box, textProperty, &vm, property] {
        const QVariant now = vm.GetValue(property);
        if (box->property(textProperty) != now)
            box->setProperty(textProperty, now);
    };
    if (auto *line = qobject_cast<QLineEdit *>(box))
        QObject::connect(line, &QLineEdit::textChanged, box, showBack);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        QObject::connect(plain, &QPlainTextEdit::textChanged, box, showBack);
}

} // namespace Quelvan::Controls::Install::Elements
