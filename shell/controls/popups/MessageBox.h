#pragma once
// The shell's modal message box: an optional coloured icon, the message, "确认" and for two-button
// sets "取消", centred on its owner and kept inside the owner's screen.

#include <QColor>
#include <QDialog>
#include <QPainterPath>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

namespace Corvanti::Controls {
// The window a pop-up of the shell belongs to: the given owner, else the open window that has the
// keyboard focus, else the main window. InvalidOperationException "需要有主窗体" without one.
QWidget *OwnerWindow(QWidget *owner);
// Moves a window that is about to be shown to the middle of the main window, inside the main
// window's screen; without a shown main window it stays where it is.
void CentreOnMainWindow(QWidget *window);
// The title the window manager shows for a window: the toolkit hands it the window's title and,
// after a dash, the program's name (the name alone for a window without a title of its own).
QString ShownTitle(const QWidget *window);
// Makes a framed window at least as wide as its frame's title bar needs to show that title whole,
// beside the frame's icon and buttons, but no wider than its screen (the toolkit's own message
// box, which sizes itself to its text, keeps the room in its layout).
void FitTitle(QWidget *window);
// From now on every framed window with a title (and every dialog: the message boxes without a
// title show the program's name) is fitted so as it is shown and when its title changes (a box
// with a short text was as narrow as the text, and its frame cut the title to "科…").
// Installing it again does nothing; the shell's resources and theme install it.
void FitTitlesWhenShown();
} // namespace Corvanti::Controls

namespace Corvanti::Controls::MessageBox {

enum class MessageBoxResult { None = 0, OK = 1, Cancel = 2, Yes = 6, No = 7 };
enum class MessageBoxButton { OK = 0, OKCancel = 1, YesNoCancel = 3, YesNo = 4 };
enum class MessageBoxImage {
    None = 0,
    Hand = 16,
    Question = 32,
    Exclamation = 48,
    Asterisk = 64,
    Stop = 16,
    Error = 16,
    Warning = 48,
    Information = 64,
};
enum class WindowStartupLocation { Manual = 0, CenterScreen = 1, CenterOwner = 2 };

class MessageBoxImpl : public QDialog {
    Q_OBJECT
public:
    explicit MessageBoxImpl(const QString &message);
    MessageBoxImpl(const QString &message, const QString &caption);
    MessageBoxImpl(const QString &message, const QString &caption, MessageBoxButton button);
    MessageBoxImpl(const QString &message, const QString &caption, MessageBoxImage image);
    MessageBoxImpl(const QString &message, const QString &caption, MessageBoxButton button, MessageBoxImage image);

    // Shows the prepared box as a modal dialog of `owner` (or of the focused window, else the main
    // window) and returns the button that closed it. InvalidOperationException "需要有主窗体"
    // when there is no window to own it.
    static MessageBoxResult GetWindow(MessageBoxImpl *msg, QWidget *owner);

    MessageBoxResult Result() const { return m_result; }
    QWidget *Owner() const { return m_owner; }
    void SetOwner(QWidget *owner) { m_owner = owner; }
    Controls::MessageBox::WindowStartupLocation WindowStartupLocation() const { return m_location; }
    void SetWindowStartupLocation(Controls::MessageBox::WindowStartupLocation location) { m_location = location; }

    // The icon of an image value: its shape and colour; no shape for a value without an icon.
    static QPainterPath IconShape(int image);
    static QColor IconColor(int image);

    // Where a box of `box` size goes (device units): on its owner's rectangle, else on the working
    // area, kept inside the working area; `fixedState` is a maximised or minimised box.
    static QPoint CalculateWindowLocation(Controls::MessageBox::WindowStartupLocation location, QPoint current,
                                          QSize box, QRect owner, QRect workingArea, bool fixedState = false);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void InitializeComponent();
    void OnInitialized();
    void DisplayImage(MessageBoxImage image);
    void DisplayButtons(MessageBoxButton button);
    void finish(MessageBoxResult result);

    QString _messageString;
    QString _titleString;
    QPainterPath _geometry;
    QColor _color;
    bool _cancelVisibility = false;
    bool _okVisibility = true;
    QLabel *_message = nullptr;
    QWidget *_path = nullptr;
    QPushButton *_buttonOK = nullptr;
    QPushButton *_buttonCancel = nullptr;

    MessageBoxButton m_button = MessageBoxButton::OK;
    Controls::MessageBox::WindowStartupLocation m_location = WindowStartupLocation::Manual;
    QPointer<QWidget> m_owner;
    MessageBoxResult m_result = MessageBoxResult::None;
    bool m_initialized = false;
};

class MessageBox {
public:
    static MessageBoxResult Show(const QString &messageBoxText, QWidget *owner = nullptr);
    static MessageBoxResult Show(const QString &messageBoxText, const QString &caption, QWidget *owner = nullptr);
    static MessageBoxResult Show(const QString &messageBoxText, const QString &caption, MessageBoxButton button,
                                 QWidget *owner = nullptr);
    static MessageBoxResult Show(const QString &messageBoxText, const QString &caption, MessageBoxImage icon,
                                 QWidget *owner = nullptr);
    static MessageBoxResult Show(const QString &messageBoxText, const QString &caption, MessageBoxButton button,
                                 MessageBoxImage icon, QWidget *owner = nullptr);
};

} // namespace Corvanti::Controls::MessageBox
