#include "shell/controls/popups/MessageBox.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "core/startup/App.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace Corvanti::Controls {

QWidget *OwnerWindow(QWidget *owner)
{
    if (owner)
        return owner->window();
    if (QWidget *focused = QApplication::activeWindow())
        return focused;
    if (QWidget *main = Core::App::FindMainWindow())
        return main;
    throw InvalidOperationException(QStringLiteral("需要有主窗体"));
}

void CentreOnMainWindow(QWidget *window)
{
    QWidget *main = Core::App::FindMainWindow();
    if (!window || !main || main == window || !main->isVisible())
        return;
    using namespace MessageBox;
    const QScreen *screen = main->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    window->move(MessageBoxImpl::CalculateWindowLocation(WindowStartupLocation::CenterOwner, window->pos(),
                                                         window->size(),
                                                         QRect(main->frameGeometry().topLeft(), main->size()), area));
}

QString ShownTitle(const QWidget *window)
{
    const QString title = window->windowTitle();
    const QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty() || title.endsWith(name))
        return title;
    return title.isEmpty() ? name : title + QStringLiteral(" \u2014 ") + name;
}

namespace {

// What a window frame's title bar takes besides the title: its icon, its three buttons, margins
// (openbox's own take 80 px; a desktop's larger buttons or title font have some more).
constexpr int TitleBarFrame = 120;
// The toolkit's message box row that holds the room for the title.
const char *const TitleRoomRow = "TitleRoomRow";

// The width a window's frame needs for its whole title, within its screen. The window manager's
// title font is the desktop's: the program's own font, bold, stands for it.
int titleWidth(const QWidget *window)
{
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int needed = QFontMetrics(bold).horizontalAdvance(ShownTitle(window)) + TitleBarFrame;
    const QScreen *screen = window->screen();
    return screen ? std::min(needed, screen->availableGeometry().width()) : needed;
}

bool hasTitleBar(const QWidget *window)
{
    const Qt::WindowFlags flags = window->windowFlags();
    const Qt::WindowType type = window->windowType();
    return window->isWindow() && (type == Qt::Window || type == Qt::Dialog) &&
           !(flags & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint));
}

class TitleFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Before the window's own handling of its showing: a message box sizes itself there. A
        // dialog shows the program's name without a title of its own; another window is fitted
        // for a title of its own (a page shown for a moment before it is placed is a window then,
        // without a title).
        // A window its title fits as it stands keeps its size.
        if ((event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) && watched->isWidgetType())
            if (auto *window = static_cast<QWidget *>(watched);
                hasTitleBar(window) && (qobject_cast<QDialog *>(window) || !window->windowTitle().isEmpty()) &&
                (qobject_cast<QMessageBox *>(window) || window->width() < titleWidth(window)))
                FitTitle(window);
        return false;
    }
};

} // namespace

void FitTitle(QWidget *window)
{
    if (!window || !hasTitleBar(window))
        return;
    const int needed = titleWidth(window);
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        // It sets its own fixed size from its layout when it shows: the room is a row of the layout.
        auto *grid = qobject_cast<QGridLayout *>(box->layout());
        if (!grid)
            return;
        const QVariant row = box->property(TitleRoomRow);
        QLayoutItem *room = row.isValid() ? grid->itemAtPosition(row.toInt(), 0) : nullptr;
        if (room && room->spacerItem()) {
            room->spacerItem()->changeSize(needed, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            grid->invalidate();
        } else {
            box->setProperty(TitleRoomRow, grid->rowCount());
            grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                          std::max(1, grid->columnCount()));
        }
        return;
    }
    // A minimum of its own replaces the layout's: the width the layout needs is kept in it.
    const int least = std::max({window->minimumWidth(), window->minimumSizeHint().width(), needed});
    if (window->maximumWidth() < least)
        window->setMaximumWidth(least);
    window->setMinimumWidth(least);
}

void FitTitlesWhenShown()
{
    static QPointer<TitleFitter> installed;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (installed || !app)
        return;
    installed = new TitleFitter(app);
    app->installEventFilter(installed);
}

} // namespace Corvanti::Controls

namespace Corvanti::Controls::MessageBox {

namespace {

constexpr int IconSize = 25;
constexpr int MinimumWidth = 260;
constexpr int MessageMaxWidth = 500;

// The icon element: its shape stretched over the whole element, anti-aliased.
class IconPath : public QWidget {
public:
    explicit IconPath(QWidget *parent) : QWidget(parent) {}
    QPainterPath shape;
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (shape.isEmpty() || !color.isValid())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF from = shape.boundingRect();
        QTransform stretch;
        stretch.scale(width() / from.width(), height() / from.height());
        stretch.translate(-from.left(), -from.top());
        painter.fillPath(stretch.map(shape), color);
    }
};

constexpr QChar BreakHere(0x200B); // a zero-width space: a place a line may break

// The message as the label shows it: a word wider than the room (a long login, an address) may
// break between any two of its characters, where the label would otherwise cut it off.
QString breakableText(const QString &text, const QFontMetrics &metrics, int room)
{
    QString shown;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    for (qsizetype to = breaks.toNextBoundary(); to > 0; to = breaks.toNextBoundary()) {
        const QString run = text.mid(from, to - from);
        from = to;
        if (metrics.horizontalAdvance(run) <= room) {
            shown += run;
            continue;
        }
        for (qsizetype i = 0; i < run.size(); ++i) {
            shown += run[i];
            if (i + 1 < run.size() && !run[i].isHighSurrogate() && !run[i + 1].isSpace())
                shown += BreakHere;
        }
    }
    return shown;
}

// The message label: what the user copies of it is the message, without the added break places.
class MessageText : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
            copySelection();
            event->accept();
            return;
        }
        QLabel::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (!hasSelectedText()) {
            QLabel::contextMenuEvent(event);
            return;
        }
        QMenu menu(this);
        connect(menu.addAction(QStringLiteral("复制")), &QAction::triggered, this, &MessageText::copySelection);
        menu.exec(event->globalPos());
    }

private:
    void copySelection()
    {
        QApplication::clipboard()->setText(QString(selectedText()).remove(BreakHere));
    }
};

// Shapes on a 100 by 100 square: a disc with the sign cut out of it.
QPainterPath stroked(const QPainterPath &line, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

QPainterPath disc()
{
    QPainterPath path;
    path.addEllipse(QRectF(0, 0, 100, 100));
    return path;
}

QPainterPath cross()
{
    QPainterPath line;
    line.moveTo(30, 30);
    line.lineTo(70, 70);
    line.moveTo(70, 30);
    line.lineTo(30, 70);
    return disc().subtracted(stroked(line, 11));
}

QPainterPath question()
{
    QPainterPath hook;
    hook.moveTo(35, 38);
    hook.cubicTo(35, 22, 65, 18, 66, 36);
    hook.cubicTo(67, 48, 50, 50, 50, 62);
    QPainterPath sign = stroked(hook, 10);
    sign.addEllipse(QRectF(44, 72, 12, 12));
    return disc().subtracted(sign.simplified());
}

QPainterPath exclamation()
{
    QPainterPath bar;
    bar.moveTo(50, 22);
    bar.lineTo(50, 60);
    QPainterPath sign = stroked(bar, 11);
    sign.addEllipse(QRectF(44, 70, 12, 12));
    return disc().subtracted(sign.simplified());
}

QPainterPath check()
{
    QPainterPath line;
    line.moveTo(27, 52);
    line.lineTo(44, 68);
    line.lineTo(74, 35);
    return disc().subtracted(stroked(line, 10));
}

} // namespace

MessageBoxImpl::MessageBoxImpl(const QString &message) : _messageString(message)
{
    InitializeComponent();
}

MessageBoxImpl::MessageBoxImpl(const QString &message, const QString &caption)
    : _messageString(message), _titleString(caption)
{
    InitializeComponent();
}

MessageBoxImpl::MessageBoxImpl(const QString &message, const QString &caption, MessageBoxButton button)
    : MessageBoxImpl(message, caption)
{
    DisplayButtons(button);
}

MessageBoxImpl::MessageBoxImpl(const QString &message, const QString &caption, MessageBoxImage image)
    : MessageBoxImpl(message, caption)
{
    DisplayImage(image);
}

MessageBoxImpl::MessageBoxImpl(const QString &message, const QString &caption, MessageBoxButton button,
                               MessageBoxImage image)
    : MessageBoxImpl(message, caption)
{
    DisplayImage(image);
    DisplayButtons(button);
}

void MessageBoxImpl::InitializeComponent()
{
    setWindowTitle(_titleString);
    setMinimumWidth(MinimumWidth);
    FitTitle(this);
    auto *grid = new QVBoxLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto *row1 = new QHBoxLayout;
    row1->setContentsMargins(20, 20, 20, 20);
    row1->setSpacing(0);
    auto *path = new IconPath(this);
    path->setObjectName(QStringLiteral("Path"));
    path->setFixedSize(IconSize, IconSize);
    _path = path;
    row1->addWidget(_path, 0, Qt::AlignTop);
    _message = new MessageText(this);
    _message->setObjectName(QStringLiteral("Message"));
    _message->setWordWrap(true);
    _message->setMaximumWidth(MessageMaxWidth);
    _message->setContentsMargins(10, 0, 10, 0);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _message->setTextFormat(Qt::PlainText);
    row1->addWidget(_message, 1);
    grid->addLayout(row1);

    auto *row2 = new QHBoxLayout;
    row2->setContentsMargins(140, 20, 10, 10);
    row2->setSpacing(0);
    _buttonCancel = new QPushButton(Core::Utils::T::L(QStringLiteral("MessageBoxImpl"), QStringLiteral("取消")), this);
    _buttonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    _buttonCancel->setVisible(false);
    _buttonOK = new QPushButton(Core::Utils::T::L(QStringLiteral("MessageBoxImpl"), QStringLiteral("确认")), this);
    _buttonOK->setObjectName(QStringLiteral("ButtonOK"));
    _buttonOK->setDefault(true);
    row2->addWidget(_buttonCancel);
    row2->addSpacing(10);
    row2->addWidget(_buttonOK);
    row2->addStretch();
    grid->addLayout(row2);
}

QPainterPath MessageBoxImpl::IconShape(int image)
{
    switch (image) {
    case 16:
        return cross();
    case 32:
        return question();
    case 48:
        return exclamation();
    case 64:
        return check();
    default:
        return {};
    }
}

QColor MessageBoxImpl::IconColor(int image)
{
    switch (image) {
    case 16:
        return QColor(QStringLiteral("#F88C8C"));
    case 32:
        return QColor(QStringLiteral("#409EFF"));
    case 48:
        return QColor(QStringLiteral("#E6A23C"));
    case 64:
        return QColor(QStringLiteral("#909399"));
    default:
        return {};
    }
}

void MessageBoxImpl::DisplayImage(MessageBoxImage image)
{
    _geometry = IconShape(int(image));
    _color = IconColor(int(image));
}

void MessageBoxImpl::DisplayButtons(MessageBoxButton button)
{
    m_button = button;
    _cancelVisibility = button == MessageBoxButton::OKCancel || button == MessageBoxButton::YesNo;
    _okVisibility = true;
}

void MessageBoxImpl::OnInitialized()
{
    // A word-wrapped label in a dialog is given the height of one line at its laid-out width, which
    // cuts off what wraps: it gets the width its text needs (up to the maximum) and the height of
    // all its lines at that width.
    _message->ensurePolished();
    const QMargins margins = _message->contentsMargins();
    const int room = MessageMaxWidth - margins.left() - margins.right();
    const QString shown = breakableText(_messageString, _message->fontMetrics(), room);
    _message->setText(shown);
    const QRect needed = _message->fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, shown);
    const int width = std::min(MessageMaxWidth, needed.width() + margins.left() + margins.right() + 1);
    _message->setMinimumWidth(width);
    _message->setMinimumHeight(_message->heightForWidth(width));
    auto *path = static_cast<IconPath *>(_path);
    path->shape = _geometry;
    path->color = _color;
    _buttonCancel->setVisible(_cancelVisibility);
    _buttonOK->setVisible(_okVisibility);
    // A question asked as yes or no is answered so.
    const bool yesNo = m_button == MessageBoxButton::YesNo || m_button == MessageBoxButton::YesNoCancel;
    connect(_buttonOK, &QPushButton::clicked, this,
            [this, yesNo] { finish(yesNo ? MessageBoxResult::Yes : MessageBoxResult::OK); });
    connect(_buttonCancel, &QPushButton::clicked, this,
            [this, yesNo] { finish(yesNo ? MessageBoxResult::No : MessageBoxResult::Cancel); });

    // Laid out anew first: sized from the sizes of the empty label, the box kept its narrowest
    // width and cut the message's lines at its right edge.
    layout()->activate();
    adjustSize();
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    QRect ownerRect;
    if (m_owner) {
        const QWidget *w = m_owner->window();
        ownerRect = QRect(w->frameGeometry().topLeft(), w->size());
    }
    const QScreen *screen = m_owner ? m_owner->screen() : this->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    move(CalculateWindowLocation(m_location, pos(), size(), ownerRect, area));
}

QPoint MessageBoxImpl::CalculateWindowLocation(Controls::MessageBox::WindowStartupLocation location, QPoint current,
                                               QSize box, QRect owner, QRect area, bool fixedState)
{
    const auto centred = [&](const QRect &on) {
        return QPoint(on.left() + (on.width() - box.width()) / 2, on.top() + (on.height() - box.height()) / 2);
    };
    switch (location) {
    case WindowStartupLocation::Manual:
        return current;
    case WindowStartupLocation::CenterScreen:
        return centred(area);
    case WindowStartupLocation::CenterOwner:
        break;
    }
    if (fixedState)
        return centred(area);
    if (owner.size().isEmpty() && owner.topLeft() == QPoint(0, 0))
        return current;
    QPoint at = centred(owner);
    at.setX(std::max(std::min(at.x(), area.left() + area.width() - box.width()), area.left()));
    at.setY(std::max(std::min(at.y(), area.top() + area.height() - box.height()), area.top()));
    return at;
}

void MessageBoxImpl::showEvent(QShowEvent *event)
{
    if (!m_initialized) {
        m_initialized = true;
        OnInitialized();
    }
    QDialog::showEvent(event);
}

void MessageBoxImpl::changeEvent(QEvent *event)
{
    // Whenever it loses the focus it stays above the other windows (without being rebuilt, which
    // would end the dialog).
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && windowHandle())
        windowHandle()->setFlag(Qt::WindowStaysOnTopHint, true);
    QDialog::changeEvent(event);
}

void MessageBoxImpl::finish(MessageBoxResult result)
{
    m_result = result;
    done(int(result));
}

MessageBoxResult MessageBoxImpl::GetWindow(MessageBoxImpl *msg, QWidget *owner)
{
    QWidget *window = OwnerWindow(owner);
    msg->setWindowIcon(window->windowIcon());
    // Owned by the window: it takes the window's style sheets and stays above it.
    msg->setParent(window, msg->windowFlags() | Qt::Dialog);
    msg->SetOwner(window);
    msg->SetWindowStartupLocation(WindowStartupLocation::CenterOwner);
    msg->exec();
    return msg->Result();
}

MessageBoxResult MessageBox::Show(const QString &messageBoxText, QWidget *owner)
{
    MessageBoxImpl box(messageBoxText);
    return MessageBoxImpl::GetWindow(&box, owner);
}

MessageBoxResult MessageBox::Show(const QString &messageBoxText, const QString &caption, QWidget *owner)
{
    MessageBoxImpl box(messageBoxText, caption);
    return MessageBoxImpl::GetWindow(&box, owner);
}

MessageBoxResult MessageBox::Show(const QString &messageBoxText, const QString &caption, MessageBoxButton button,
                                  QWidget *owner)
{
    MessageBoxImpl box(messageBoxText, caption, button);
    return MessageBoxImpl::GetWindow(&box, owner);
}

MessageBoxResult MessageBox::Show(const QString &messageBoxText, const QString &caption, MessageBoxImage icon,
                                  QWidget *owner)
{
    MessageBoxImpl box(messageBoxText, caption, icon);
    return MessageBoxImpl::GetWindow(&box, owner);
}

MessageBoxResult MessageBox::Show(const QString &messageBoxText, const QString &caption, MessageBoxButton button,
                                  MessageBoxImage icon, QWidget *owner)
{
    MessageBoxImpl box(messageBoxText, caption, button, icon);
    return MessageBoxImpl::GetWindow(&box, owner);
}

} // namespace Corvanti::Controls::MessageBox
