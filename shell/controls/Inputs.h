#pragma once
// The shell's form inputs: a text box with a placeholder, a drop-down with a placeholder, and an
// on/off switch with a sliding knob and an animated track.

#include "shell/controls/ControlBase.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextOption>

#include <optional>

class QLineEdit;
class QVariantAnimation;

namespace Corvanti::Controls {

// Drop-downs and spin boxes take the wheel only while they have the keyboard focus; without it
// the wheel goes on to what holds them, so a panel scrolls under the pointer instead of changing
// the value it passes over. One filter on the application; the shell's controls and theme install
// it (installing again does nothing).
void TakeWheelOnlyWhenFocused();

class ElTextBox : public Templated<QPlainTextEdit> {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY TextChanged)
    Q_PROPERTY(QString Placeholder READ Placeholder WRITE SetPlaceholder NOTIFY PlaceholderChanged)
    Q_PROPERTY(bool AcceptsReturn READ AcceptsReturn WRITE SetAcceptsReturn)
    Q_PROPERTY(
        Qt::ScrollBarPolicy HScrollBarVisibility READ horizontalScrollBarPolicy WRITE setHorizontalScrollBarPolicy)
    Q_PROPERTY(Qt::ScrollBarPolicy VScrollBarVisibility READ verticalScrollBarPolicy WRITE setVerticalScrollBarPolicy)
public:
    explicit ElTextBox(QWidget *parent = nullptr);

    QString Text() const { return toPlainText(); }
    void SetText(const QString &text);
    QString Placeholder() const { return m_placeholder; }
    void SetPlaceholder(const QString &placeholder);
    // Without it, Return does not start a new line.
    bool AcceptsReturn() const { return m_acceptsReturn; }
    void SetAcceptsReturn(bool accepts) { m_acceptsReturn = accepts; }

    // A word longer than this is wrapped anywhere: breaking lines at word boundaries costs time
    // that grows with the square of a word's length, which froze the window on a long text.
    static constexpr qsizetype LongestWrappedWord = 256;
    // The tallest a box of one line is.
    static constexpr int OneLineHeight = 34;

signals:
    void TextChanged(const QString &text);
    void PlaceholderChanged(const QString &placeholder);

protected:
    void InitializeComponent() override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void updatePlaceholder();
    // Word wrap for the text unless it holds a word too long for it (chosen before it is laid out).
    void fitWrapMode(const QString &text);

    QString m_placeholder;
    bool m_acceptsReturn = false;
    TextBlock *m_placeholderBlock = nullptr;
    QTextOption::WrapMode m_wordWrap;
};

class ElSelect : public Templated<QComboBox> {
    Q_OBJECT
    Q_PROPERTY(QString Placeholder READ Placeholder WRITE SetPlaceholder NOTIFY PlaceholderChanged)
    Q_PROPERTY(bool IsEditable READ isEditable WRITE setEditable)
    Q_PROPERTY(QVariant SelectedValue READ currentData NOTIFY SelectionChanged)
    Q_PROPERTY(QString StoredText READ StoredText WRITE SetStoredText NOTIFY StoredTextChanged)
public:
    static constexpr int DropDownMaxHeight = 300;
    static constexpr int DropDownMaxWidth = 500;

    explicit ElSelect(QWidget *parent = nullptr);

    QString Placeholder() const { return m_placeholder; }
    void SetPlaceholder(const QString &placeholder);

    // For an editable list: the placeholder shows while the edit box is empty.
    void SetPlaceholderVisible(QLineEdit *editBox);
    void showPopup() override;

    // What a choice reads: its text in the interface language, from the table of the view the list
    // sits in, else the shell's common one. The choice's own text stays the value that is stored
    // and sent (a language's name, a tone); a list the user types into shows its texts as they are.
    Q_INVOKABLE QString ShownChoice(int index) const;
    QString Shown(const QString &text) const;

    // The choices of a list the user may also type into, the program's own values (a language, a
    // tone): each shows in the interface language, and follows a change of it, while its own text
    // stays the value stored and sent. StoredText is that value (or what the user typed).
    void SetStoredChoices(const QStringList &stored);
    QString StoredText() const;
    void SetStoredText(const QString &value);

    // Keeps the box at least `least` wide and wide enough for each of its choices and its
    // placeholder as it shows them, in the interface language of the moment: the size its style
    // gives that text, beside the arrow and within the border and padding of its sheet (the style
    // draws the text inside those, so a width summed from the text falls short). It follows new
    // choices, a change of language and a change of font or sheet.
    void FitChoices(int least);
    // The width the widest of them needs.
    int ChoicesWidth() const;

signals:
    void PlaceholderChanged(const QString &placeholder);
    void SelectionChanged(int index);
    void StoredTextChanged(const QString &value);

protected:
    void InitializeComponent() override;
    // For a list that is not editable: the placeholder shows while nothing is selected.
    virtual void OnSelectionChanged(int index);
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void connectEditBox();
    void fitEditBoxMargins();
    void refit();
    QString translated(const QString &text) const;
    void translateStoredChoices();
    // Asks the layout for the room what the list reads now takes.
    void remeasure();

    bool m_storedChoices = false;
    QString m_placeholder;
    QWidget *m_placeholderLayer = nullptr;
    TextBlock *m_placeholderBlock = nullptr;
    QLineEdit *m_connectedEditBox = nullptr;
    int m_fitLeast = -1; // below 0: the width is the caller's
    bool m_refitting = false;
};

class ElSwitch : public Templated<QAbstractButton> {
    Q_OBJECT
    Q_PROPERTY(bool IsChecked READ isChecked WRITE setChecked NOTIFY IsCheckedChanged)
    Q_PROPERTY(QColor OnFill READ OnFill WRITE SetOnFill NOTIFY OnFillChanged)
    Q_PROPERTY(QColor OffFill READ OffFill WRITE SetOffFill NOTIFY OffFillChanged)
    Q_PROPERTY(QColor TrackFill READ TrackFill WRITE SetTrackFill)
    Q_PROPERTY(double KnobLeft READ KnobLeft WRITE SetKnobLeft)
public:
    static constexpr int TransitionMs = 200;
    static constexpr int KnobMargin = 2;

    explicit ElSwitch(QWidget *parent = nullptr);

    QColor OnFill() const { return m_onFill; }
    void SetOnFill(const QColor &fill);
    QColor OffFill() const { return m_offFill; }
    void SetOffFill(const QColor &fill);

    // What the track paints now (animated between the two fills).
    QColor TrackFill() const { return m_track; }
    void SetTrackFill(const QColor &fill);
    // The knob's left margin; the knob placed at the right by the template has none but a right margin.
    double KnobLeft() const;
    void SetKnobLeft(double left);
    std::optional<double> KnobRightMargin() const { return m_knobRight; }
    bool IsAnimating() const;
    QSize sizeHint() const override;

signals:
    void IsCheckedChanged(bool checked);
    void Checked();
    void Unchecked();
    void OnFillChanged(const QColor &fill);
    void OffFillChanged(const QColor &fill);

protected:
    void InitializeComponent() override;
    virtual void OnChecked();
    virtual void OnUnchecked();
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeKnob();
    void animate(QVariantAnimation *animation, const QVariant &from, const QVariant &to);

    QColor m_onFill;
    QColor m_offFill;
    QColor m_track;
    std::optional<double> m_knobLeft;
    std::optional<double> m_knobRight;
    QWidget *m_knob = nullptr;
    QVariantAnimation *m_knobAnimation = nullptr;
    QVariantAnimation *m_trackAnimation = nullptr;
};

} // namespace Corvanti::Controls
