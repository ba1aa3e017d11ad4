#pragma once
// Elements of the account view bound to the view model by name beyond what Elements.h binds: a text
// button that runs a view-model command (no enabled state of its own), enabled states, list boxes
// that show the text form of a view-model list with a two-way selection, scrolling rows rebuilt from
// a view-model list, and two-way text boxes and check boxes.

#include "client/ui/overlays/Elements.h"
#include "client/ui/viewmodels/OverlayRegistry.h"

#include "common/viewmodel/ObservableObject.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <functional>

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Overlays {

struct ButtonLook {
    float Width = 0; // 0: as wide as its text
    float Height = 0;
    QString Background = QStringLiteral("Transparent");
    QString Foreground = QStringLiteral("#FFFFFF");
    QString BorderFill = QStringLiteral("Transparent");
    QString CornerRadius{};
    float FontSize = 13;
};

// A button with a literal text (or none, to be bound) in the given look.
ContentButton *TextButton(const QString &text, const ButtonLook &look, ZoomMetrics &zoom);
// The view model's command of that name, with its parameter, as an action; an unknown name fails
// here, while the view is built.
std::function<void()> CommandAction(ViewModels::MainViewModel &vm, const QString &name, QVariant parameter = {});
// Closes that overlay through the view model while the view model lives: an overlay's close action.
std::function<void()> CloseOverlayAction(ViewModels::MainViewModel &vm, OverlayId id);
// A click runs the view model's command (no parameter), or action.
void RunOnClick(QAbstractButton *button, ViewModels::MainViewModel &vm, const QString &command);
void RunOnClick(QAbstractButton *button, std::function<void()> action);
// The button's text follows a text property of the view model.
void BindButtonText(ContentButton *button, Corvanti::ObservableObject *context, const QString &property);
// Enabled while the boolean property is true (or, negated, while it is false).
void BindEnabled(QWidget *widget, Corvanti::ObservableObject *context, const QString &property, bool negate = false);
// A text block with a foreground colour.
TextBlock *Text(const QString &text, float fontSize, const QString &foreground, ZoomMetrics &zoom);
// Adds the element to a panel (OverlayShell::AddContent) and hands it back.
template <typename W>
W *Add(QWidget *panel, W *element);

// A list box of text lines on a fill with a border line; a line the user picks is announced
// (Picked), a line set from the view model is not.
class TextListBox : public QListWidget {
    Q_OBJECT
public:
    TextListBox(const QString &background, const QString &borderFill, QWidget *parent = nullptr);
    QStringList Lines() const;
    void SetLines(const QStringList &lines);
    // -1 clears the selection.
    void SetSelectedIndex(int index);
    int SelectedIndex() const;
    QString Background() const { return m_background; }

signals:
    void Picked(int index);

private:
    QString m_background;
    bool m_applying = false;
};

// Refreshes the lines at every change of one of the names and the selection at every change of
// selectedName; a pick of the user runs pick with the index.
void BindTextList(TextListBox *list, Corvanti::ObservableObject *context, const QStringList &linesNames,
                  std::function<QStringList()> lines, const QString &selectedName, std::function<int()> selected,
                  std::function<void(int)> pick);

// A scrolling column of rows that fill builds into Rows() once and anew at every change of one of
// the names (or at Rebuild). The old rows are hidden at once and deleted after the running event, so
// a row may cause the rebuild from its own click.
class BoundRows : public QScrollArea {
public:
    BoundRows(Corvanti::ObservableObject *context, const QStringList &names, std::function<void(QWidget *)> fill,
              ZoomMetrics &zoom, QWidget *parent = nullptr);
    QWidget *Rows() const { return m_rows; }
    void Rebuild();

private:
    std::function<void(QWidget *)> m_fill;
    QWidget *m_rows = nullptr;
};

// A text box of several lines with its fill, text colour, font family and weight.
class MultiLineBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MultiLineBox(ZoomMetrics &zoom, QWidget *parent = nullptr);
    QString Background() const { return m_background; }
    void SetBackground(const QString &colour);
    QString Foreground() const { return m_foreground; }
    void SetForeground(const QString &colour);
    QString FontFamily() const { return m_family; }
    void SetFontFamily(const QString &family);
    bool IsBold() const { return m_bold; }
    void SetBold(bool bold);

private:
    void restyle();
    QString m_background = QStringLiteral("#FFFFFF");
    QString m_foreground = QStringLiteral("#1B1B1B");
    QString m_family;
    bool m_bold = false;
};

// Two-way: the box's text and the view model's text property.
void BindTextTwoWay(QLineEdit *box, Corvanti::ObservableObject *context, const QString &property);
void BindTextTwoWay(QPlainTextEdit *box, Corvanti::ObservableObject *context, const QString &property);
void BindCheckedTwoWay(QCheckBox *box, Corvanti::ObservableObject *context, const QString &property);

// The box takes the keyboard each time it comes into view on its surface (its panel opens, a step
// of its panel shows): what shows it leads to typing there, and the keys must not go wherever a
// closing menu left them.
void TakesKeyboardWhenShown(QWidget *box);
// The surface the boxes above lie on (the client's view). When the surface itself comes into view
// (its page shown again, its window restored), the user is busy elsewhere: its open boxes leave
// the keyboard where it is.
void KeyboardSurface(QWidget *surface);

template <typename W>
W *Add(QWidget *panel, W *element)
{
    element->setParent(panel);
    panel->layout()->addWidget(element);
    return element;
}

} // namespace Quelvan::Controls::Overlays
