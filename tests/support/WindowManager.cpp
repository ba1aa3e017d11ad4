#include "tests/support/WindowManager.h"

#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace Corvanti::Testing {

namespace {

constexpr std::chrono::seconds FrameBound{20};

bool onX()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

// The colour most pixels of a row have: what the title stands on there (the bar is a gradient
// from top to bottom).
QRgb rowBackground(const QImage &image, int y)
{
    QHash<QRgb, int> counts;
    QRgb common = 0;
    int most = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y) & 0xffffff;
        if (const int n = ++counts[p]; n > most)
            most = n, common = p;
    }
    return common;
}

// How much lighter (above 0) or darker (below) each pixel is than what most of its row has.
QList<QList<int>> lightness(const QImage &image)
{
    QList<QList<int>> light(image.height(), QList<int>(image.width(), 0));
    for (int y = 0; y < image.height(); ++y) {
        const int b = qGray(rowBackground(image, y));
        for (int x = 0; x < image.width(); ++x)
            light[y][x] = qGray(image.pixel(x, y)) - b;
    }
    return light;
}

// The pixels of the glyphs drawn lighter (`sign` 1) or darker (-1) than their bar by at least
// `least` (the title is light on the active bar, dark on an inactive one).
QList<QList<bool>> glyphs(const QList<QList<int>> &light, int sign, int least)
{
    QList<QList<bool>> ink(light.size(), QList<bool>(light.isEmpty() ? 0 : light.first().size(), false));
    for (qsizetype y = 0; y < light.size(); ++y)
        for (qsizetype x = 0; x < light[y].size(); ++x)
            ink[y][x] = sign * light[y][x] >= least;
    return ink;
}

// Whatever stands out of the bar either way: where the title, the icon and the buttons are.
QList<QList<bool>> marks(const QList<QList<int>> &light)
{
    QList<QList<bool>> ink(light.size(), QList<bool>(light.isEmpty() ? 0 : light.first().size(), false));
    for (qsizetype y = 0; y < light.size(); ++y)
        for (qsizetype x = 0; x < light[y].size(); ++x)
            ink[y][x] = std::abs(light[y][x]) > 40;
    return ink;
}

bool columnHasInk(const QList<QList<bool>> &ink, int x)
{
    for (const QList<bool> &row : ink)
        if (row[x])
            return true;
    return false;
}

// A shown window made active, as the user's click on it makes it.
bool activate(QWidget *window)
{
    window->raise();
    window->activateWindow();
    return waitUntil([window] { return window->isActiveWindow(); }, std::chrono::seconds(5));
}

} // namespace

WindowManager::WindowManager()
{
    if (!onX()) {
        m_failure = QStringLiteral("no X display");
        return;
    }
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        m_failure = QStringLiteral("openbox is not installed (scripts/deps.sh installs it)");
        return;
    }
    // A configuration folder of its own, empty: the system's defaults (its theme, its title font,
    // its buttons) and none of the user's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A window on the screen before it starts: it frames the windows it finds as it starts, and
    // those mapped later as they come.
    QWidget probe(nullptr, Qt::Window);
    probe.setWindowTitle(QStringLiteral("window manager probe"));
    probe.resize(240, 80);
    probe.show();
    if (!QTest::qWaitForWindowExposed(&probe)) {
        m_failure = QStringLiteral("no window shows on the display");
        return;
    }
    m_process.start(openbox, {QStringLiteral("--sm-disable")});
    if (!m_process.waitForStarted()) {
        m_failure = QStringLiteral("openbox did not start: ") + m_process.errorString();
        return;
    }
    // Ready once it has taken the screen (it says so on the root window) and framed the window.
    m_running = waitUntil([&] { return (managing() && Framed(&probe)) || m_process.state() != QProcess::Running; },
                          FrameBound) &&
                m_process.state() == QProcess::Running;
    if (!m_running)
        m_failure = QStringLiteral("openbox framed no window within %1 s: %2")
                        .arg(FrameBound.count())
                        .arg(QString::fromLocal8Bit(m_process.readAll()));
}

bool WindowManager::managing() const
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data) == Success &&
                       items == 1;
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return found;
}

WindowManager::~WindowManager()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Without it the windows lose their frames: the toolkit learns so through its events.
    QApplication::processEvents();
}

QString WindowManagerTitle(const QWidget *window)
{
    if (!onX() || !window->windowHandle())
        return window->windowTitle();
    // What the toolkit wrote is on its way to the server once its queue is flushed.
    QApplication::processEvents();
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return window->windowTitle();
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    QString title = window->windowTitle();
    if (XGetWindowProperty(display, static_cast<::Window>(window->winId()), name, 0, 4096, False, utf8, &type, &format,
                           &items, &after, &data) == Success &&
        data && format == 8)
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(items));
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return title;
}

namespace {

// The window manager's frame round the window (its outermost window below the root) and the
// window itself, on the screen, as the X server has them now: the toolkit learns of a frame late.
bool frameOf(const QWidget *window, QRect *frame = nullptr, QRect *client = nullptr)
{
    if (!onX() || !window->isVisible() || !window->windowHandle())
        return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const ::Window own = static_cast<::Window>(window->winId());
    ::Window top = own;
    for (;;) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, top, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == 0 || parent == root)
            break;
        top = parent;
    }
    const auto onScreen = [display](::Window w) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, w, &attributes))
            return QRect();
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, w, attributes.root, 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    };
    const QRect outer = onScreen(top), inner = onScreen(own);
    XCloseDisplay(display);
    if (frame)
        *frame = outer;
    if (client)
        *client = inner;
    return top != own && outer.top() < inner.top();
}

// The client the window manager has made active (its _NET_ACTIVE_WINDOW), 0 without one.
WId activeWindow()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    WId id = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format, &items,
                           &after, &data) == Success &&
        data && items == 1)
        id = static_cast<WId>(*reinterpret_cast<::Window *>(data));
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return id;
}

} // namespace

bool Framed(const QWidget *window)
{
    return frameOf(window);
}

namespace {

// The window's title bar as the screen shows it now.
QImage grabBar(const QWidget *window)
{
    QRect frame, client;
    if (!frameOf(window, &frame, &client) || !window->screen())
        return {};
    const QRect bar(frame.left(), frame.top(), frame.width(), client.top() - frame.top());
    return window->screen()
        ->grabWindow(0, bar.x(), bar.y(), bar.width(), bar.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The bars of the windows once the window manager has painted them, each as two reads in a row
// show it, and all in one look (`alike`: the colour most of the middle row has is the same).
QList<QImage> settledBars(const QList<const QWidget *> &windows, bool alike)
{
    QList<QImage> last(windows.size()), now(windows.size());
    waitUntil(
        [&] {
            bool settled = true;
            for (qsizetype i = 0; i < windows.size(); ++i) {
                now[i] = grabBar(windows[i]);
                settled = settled && !now[i].isNull() && now[i].height() > 2 && now[i] == last[i];
                last[i] = now[i];
            }
            if (settled && alike)
                for (const QImage &bar : now)
                    settled = settled && rowBackground(bar, bar.height() / 2) ==
                                             rowBackground(now.first(), now.first().height() / 2);
            return settled;
        },
        std::chrono::seconds(5));
    return now;
}

} // namespace

QImage TitleBar(QWidget *window)
{
    activate(window);
    return settledBars({window}, false).value(0);
}

QStringList TitleBarFaults(QWidget *window)
{
    if (!Framed(window))
        return {};
    const QString shown = WindowManagerTitle(window);
    // The same title in a frame wide enough for it, a window of the window's own (a window a modal
    // box owns is not blocked by it), where it covers no part of the window's bar. Both bars are
    // read while a third window of its own has the focus, so that they have one look (the active
    // bar draws its title with a shadow).
    QImage real, whole;
    {
        const QRect area = window->screen() ? window->screen()->availableGeometry() : QRect(0, 0, 1600, 1000);
        QRect frame;
        frameOf(window, &frame);
        auto probe = std::make_unique<QWidget>(window, Qt::Window);
        probe->setWindowTitle(window->windowTitle());
        probe->resize(area.width() - 80, 60);
        const bool below = area.bottom() - frame.bottom() > frame.top() - area.top();
        probe->move(area.left() + 20, below ? area.bottom() - 140 : area.top() + 10);
        probe->show();
        auto holder = std::make_unique<QWidget>(window, Qt::Window);
        holder->setWindowTitle(QStringLiteral("focus"));
        holder->resize(120, 40);
        holder->move(area.left() + 20, below ? area.bottom() - 260 : area.top() + 130);
        holder->show();
        if (!waitUntil([&] { return Framed(probe.get()) && Framed(holder.get()); }, FrameBound))
            return {QStringLiteral("the window manager framed no probe for \"%1\"").arg(shown)};
        if (WindowManagerTitle(probe.get()) != shown)
            return {QStringLiteral("the probe's title \"%1\" is not the window's \"%2\"")
                        .arg(WindowManagerTitle(probe.get()), shown)};
        holder->activateWindow();
        if (!waitUntil([&] { return activeWindow() == holder->winId(); }, std::chrono::seconds(5)))
            return {QStringLiteral("the window manager gave no window of the test the focus")};
        const QList<QImage> bars = settledBars({window, probe.get()}, true);
        real = bars.value(0);
        whole = bars.value(1);
    }
    QApplication::processEvents();
    activate(window);
    if (real.isNull() || whole.isNull())
        return {QStringLiteral("no title bar read for \"%1\"").arg(shown)};
    const int height = std::min(real.height(), whole.height());
    const QList<QList<int>> wholeLight = lightness(whole.copy(0, 0, whole.width(), height));
    const QList<QList<int>> realLight = lightness(real.copy(0, 0, real.width(), height));
    const QList<QList<bool>> wholeMarks = marks(wholeLight);
    // In the wide frame the title stands alone in the middle (the theme centres it), far from the
    // icon at the left and the buttons at the right: the run of glyphs nearest the middle, its
    // words a few pixels apart.
    const int centre = whole.width() / 2;
    int middle = -1;
    for (int d = 0; d < centre && middle < 0; ++d)
        middle = columnHasInk(wholeMarks, centre - d)   ? centre - d
                 : columnHasInk(wholeMarks, centre + d) ? centre + d
                                                        : -1;
    if (middle < 0)
        return {QStringLiteral("no title drawn in a wide frame for \"%1\"").arg(shown)};
    constexpr int Apart = 24;
    int from = middle, to = middle;
    for (int x = middle, gap = 0; x >= 0 && gap < Apart; --x)
        columnHasInk(wholeMarks, x) ? (from = x, gap = 0) : ++gap;
    for (int x = middle, gap = 0; x < whole.width() && gap < Apart; ++x)
        columnHasInk(wholeMarks, x) ? (to = x, gap = 0) : ++gap;
    const int span = to - from + 1;
    // The title's own glyphs, of the way its strongest pixel stands out of the bar.
    int lighter = 0, darker = 0;
    for (const QList<int> &row : wholeLight)
        for (int x = from; x <= to; ++x)
            lighter = std::max(lighter, row[x]), darker = std::max(darker, -row[x]);
    // Halfway to the strongest: both bars have one look, so one measure serves both.
    const int sign = lighter >= darker ? 1 : -1;
    const int least = std::max(20, std::max(lighter, darker) / 2);
    const QList<QList<bool>> wholeInk = glyphs(wholeLight, sign, least);
    int inked = 0;
    for (int y = 0; y < height; ++y)
        for (int x = from; x <= to; ++x)
            inked += wholeInk[y][x];
    if (inked == 0)
        return {QStringLiteral("no title drawn in a wide frame for \"%1\"").arg(shown)};
    // Where the window's own bar shows the same glyphs best.
    const QList<QList<bool>> realInk = glyphs(realLight, sign, least);
    int best = INT_MAX;
    for (int at = 0; at + span <= real.width(); ++at) {
        int differing = 0;
        for (int y = 0; y < height && differing < best; ++y)
            for (int x = 0; x < span; ++x)
                differing += realInk[y][at + x] != wholeInk[y][from + x];
        best = std::min(best, differing);
    }
    // A pixel or two of a glyph's edge may fall either way.
    if (best > inked / 25 + 2)
        return {QStringLiteral("title cut by the window manager (\"%1\" takes %2 px; the frame is %3 wide, and the "
                               "nearest its bar shows differs in %4 of %5 pixels): %6 \"%7\"")
                    .arg(shown)
                    .arg(span)
                    .arg(real.width())
                    .arg(best == INT_MAX ? inked : best)
                    .arg(inked)
                    .arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle())};
    return {};
}

} // namespace Corvanti::Testing
