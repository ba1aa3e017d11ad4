// The Rovozi player road (CORVANTI_ROAD=rovoziplayer): two Rovozi accounts registered, A's chat with
// B open, then what the in-app player and the call card draw, judged from the screen's pixels (the
// native video window is drawn by the X server, which a widget's own grab does not show):
// - A sends a tall video (CORVANTI_ROAD_VIDEO, 1080 x 1920) and a tall GIF (CORVANTI_ROAD_GIF) through
//   the file dialog, and opens each in the player, clicked as a user clicks, at two window sizes and
//   two zooms (Ctrl+= pressed through the X server). Each time the picture lies inside the client's
//   view, below the player's header (its "关闭" is drawn) and never over the workstation's bars
//   around the view; it keeps its proportions, whole (its top and bottom bands both show), fitted
//   into the video's rectangle and centred there (letterboxed). A video left open follows a window
//   that shrinks.
// - In a 1280 x 800 window A calls B by video: A's ringing card and B's connected card are drawn
//   whole inside the client, "挂断" inside the card with the card's padding below it and the card's
//   lower edge drawn above the room's. The ringing card already tells that this machine has no
//   camera. B hangs up: A's card stays on a moment to say so, not as a failure, until it is closed.
#include "tests/standin/road/RoadDriver.h"
#include "tests/standin/road/RoadKeys.h"
#include "tests/standin/road/RovoziRoadSupport.h"

#include "client/ui/desktop/MfPlayHost.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "common/Logging.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QMutex>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>

namespace Corvanti::Road {

namespace {

namespace MfPlayHost = Quelvan::Controls::Desktop::MfPlayHost;

// The media's three bands, top to bottom (tests/client/ui/desktop/data): magenta, yellow and cyan.
// The colours a player draws them in vary with its colour conversion (and a GIF's with its
// dithering): a band is told by its hue.
enum class Band { None = -1, Top, Middle, Bottom };

// A strong colour, as every pixel of the picture is and nothing the dark player shows around it.
bool vivid(const QColor &c)
{
    return c.hsvSaturation() >= 120 && c.value() >= 100 && c.hsvHue() >= 0;
}

bool hueNear(const QColor &c, int hue, int within)
{
    if (!vivid(c))
        return false;
    const int away = std::abs(c.hsvHue() - hue) % 360;
    return std::min(away, 360 - away) <= within;
}

Band bandOf(const QColor &c)
{
    if (hueNear(c, 300, 35))
        return Band::Top;
    if (hueNear(c, 60, 25))
        return Band::Middle;
    if (hueNear(c, 185, 30))
        return Band::Bottom;
    return Band::None;
}

// From the middle of the video window up and down its middle column: the yellow, then the magenta
// above it and the cyan below; why not, when it is not so.
QString bandsFault(const QImage &screen, const QRect &host)
{
    const QPoint centre = host.center();
    if (!screen.rect().contains(centre))
        return QStringLiteral("the video window is off the screen");
    if (bandOf(screen.pixelColor(centre)) != Band::Middle)
        return QStringLiteral("its middle shows %1, not the yellow band").arg(screen.pixelColor(centre).name());
    for (const int way : {-1, 1}) {
        int y = centre.y();
        while (screen.rect().contains(centre.x(), y) && bandOf(screen.pixelColor(centre.x(), y)) == Band::Middle)
            y += way;
        // A few pixels into what follows, past the blend of the two.
        const int into = y + 4 * way;
        const QColor beyond = screen.rect().contains(centre.x(), into) ? screen.pixelColor(centre.x(), into) : QColor();
        const bool up = way < 0;
        if (bandOf(beyond) != (up ? Band::Top : Band::Bottom))
            return QStringLiteral("%1 the yellow band lies %2, not the %3 band: the picture is cut")
                .arg(up ? QStringLiteral("above") : QStringLiteral("below"), beyond.name(),
                     up ? QStringLiteral("magenta") : QStringLiteral("cyan"));
    }
    return {};
}

// The whole screen as the X server shows it.
QImage screenNow()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

QRect onScreen(const QWidget *w)
{
    return w ? QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) : QRect();
}

// Where the picture is drawn inside `within`: the strong colours that join the middle of the video
// window (what else of strong colours the window shows apart from it is no part of it).
struct Drawn {
    QRect box;
    int top = 0, bottom = 0; // pixels of the top and bottom bands
};

Drawn drawnPicture(const QImage &screen, const QRect &within, const QPoint &from)
{
    Drawn d;
    const QRect area = within.intersected(screen.rect());
    if (!area.contains(from))
        return d;
    QList<bool> seen(qsizetype(area.width()) * area.height(), false);
    const auto index = [&](const QPoint &p) { return qsizetype(p.y() - area.top()) * area.width() + (p.x() - area.left()); };
    QList<QPoint> next{from};
    seen[index(from)] = true;
    int left = from.x(), right = from.x(), top = from.y(), bottom = from.y();
    while (!next.isEmpty()) {
        const QPoint p = next.takeLast();
        const QColor c = screen.pixelColor(p);
        if (!vivid(c))
            continue;
        const Band band = bandOf(c);
        d.top += band == Band::Top;
        d.bottom += band == Band::Bottom;
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint q = p + step;
            if (area.contains(q) && !seen[index(q)]) {
                seen[index(q)] = true;
                next << q;
            }
        }
    }
    d.box = QRect(QPoint(left, top), QPoint(right, bottom));
    return d;
}

QString rect(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString playerFaultIn(const QImage &screen, RovoziAppView *view, QWidget *main, QWidget *header, QWidget *close,
                      QWidget *video);

// What the program and its media backend said of the player: why a video left it shows there.
// Lines may come from the backend's threads.
QStringList playerLines()
{
    static QMutex guard;
    static QStringList lines;
    static const int sink = Corvanti::Log::addSink(std::make_shared<Corvanti::Log::FunctionSink>(
        [](Corvanti::Log::Level, const QString &line) {
            static const QRegularExpression about(QStringLiteral("player|medi|ffmpeg|video|audio"),
                                                  QRegularExpression::CaseInsensitiveOption);
            if (!about.match(line).hasMatch())
                return;
            const QMutexLocker locked(&guard);
            lines << line.left(300);
            if (lines.size() > 12)
                lines.removeFirst();
        }));
    Q_UNUSED(sink);
    const QMutexLocker locked(&guard);
    return lines;
}

// The screen as it was judged, kept beside the step's own shot (which shows no native window) each
// time the judgement changes.
void keepScreen(const QImage &screen, const QString &step, const QString &fault)
{
    static QHash<QString, QString> last;
    const QString shots = env("CORVANTI_ROAD_SHOTS");
    if (shots.isEmpty() || (last.contains(step) && last.value(step) == fault))
        return;
    last.insert(step, fault);
    screen.save(QStringLiteral("%1/screen-%2%3.png").arg(shots, step, fault.isEmpty() ? QString() : QStringLiteral("-not-yet")));
}

// Why what the player shows is not the whole tall picture inside the player's area below its header,
// fitted and centred in the video's rectangle; empty when it is.
QString playerFault(RovoziAppView *view, QWidget *main, const QString &step)
{
    QWidget *header = shownChild(view, QStringLiteral("mediaPlayerHeader"));
    QWidget *close = shownChild(view, QStringLiteral("mediaPlayerClose"));
    QWidget *video = MfPlayHost::VideoWidget();
    if (!main || !header || !close || !video || !video->isVisible())
        return QStringLiteral("the player shows no video (header %1, close %2, video widget %3, host player %4; said: %5)")
            .arg(header ? 1 : 0)
            .arg(close ? 1 : 0)
            .arg(video ? (video->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")) : QStringLiteral("none"))
            .arg(MfPlayHost::Player() ? 1 : 0)
            .arg(playerLines().join(QStringLiteral(" | ")));
    const QImage screen = screenNow();
    QString fault = playerFaultIn(screen, view, main, header, close, video);
    keepScreen(screen, step, fault);
    if (!fault.isEmpty())
        if (QMediaPlayer *player = MfPlayHost::Player())
            fault += QStringLiteral(" (the player: status %1, state %2, at %3 ms, error \"%4\")")
                         .arg(int(player->mediaStatus()))
                         .arg(int(player->playbackState()))
                         .arg(player->position())
                         .arg(player->errorString());
    return fault;
}

QString playerFaultIn(const QImage &screen, RovoziAppView *view, QWidget *main, QWidget *header, QWidget *close,
                      QWidget *video)
{
    const QRect window = onScreen(main);
    const QRect client = onScreen(view);
    const QRect below(QPoint(client.left(), onScreen(header).bottom() + 1), client.bottomRight());
    const QRect host = onScreen(video);
    if (const QString why = bandsFault(screen, host); !why.isEmpty())
        return QStringLiteral("the video window at %1 does not show the picture's bands: ").arg(rect(host)) + why;
    const Drawn d = drawnPicture(screen, window, host.center());
    const QString seen = QStringLiteral("picture %1 (top band %2 px, bottom %3 px), video window %4, client %5, "
                                        "below the header %6")
                             .arg(rect(d.box))
                             .arg(d.top)
                             .arg(d.bottom)
                             .arg(rect(host), rect(client), rect(below));
    if (d.box.isEmpty())
        return QStringLiteral("no picture is drawn: ") + seen;
    if (!below.contains(d.box))
        return QStringLiteral("the picture leaves the player's area below its header: ") + seen;
    // The header's close button is drawn as itself, not under the picture.
    const QColor closeFill = screen.pixelColor(onScreen(close).center());
    if (std::abs(closeFill.red() - 0x3A) > 40 || std::abs(closeFill.green() - 0x76) > 40 ||
        std::abs(closeFill.blue() - 0xF0) > 40)
        return QStringLiteral("the header's close button is not drawn (%1): ").arg(closeFill.name()) + seen;
    // Whole: both end bands show, the proportions of 1080 x 1920.
    if (d.top < 20 || d.bottom < 20)
        return QStringLiteral("the picture is cut (a band is missing): ") + seen;
    const double ratio = double(d.box.width()) / d.box.height();
    if (std::abs(ratio - 1080.0 / 1920.0) > 0.03)
        return QStringLiteral("the picture is %1:1 wide, not 0.5625:1: ").arg(ratio, 0, 'f', 3) + seen;
    // Fitted into the video's rectangle and centred in it: the tall picture fills its height.
    if (std::abs(d.box.height() - host.height()) > 4 || std::abs(d.box.center().x() - host.center().x()) > 4 ||
        !host.adjusted(-2, -2, 2, 2).contains(d.box))
        return QStringLiteral("the picture is not fitted and centred in the video window: ") + seen;
    return {};
}

// Why the call card is not drawn whole: "挂断" inside it with room below, its lower edge drawn inside
// the client; empty when it is. From the window's pixels down "挂断", left of its text.
QString cardFault(RovoziAppView *view, QWidget *main)
{
    QWidget *card = shownChild(view, QStringLiteral("callOverlay"));
    auto *hangup = card ? shownChild<QAbstractButton>(card, QStringLiteral("hangup")) : nullptr;
    QWidget *body = card ? shownChild(card, QStringLiteral("callBody")) : nullptr;
    if (!hangup || !body)
        return QStringLiteral("no call card with \"挂断\"");
    const QImage shot = main->grab().toImage().convertToFormat(QImage::Format_RGB32).scaled(main->size());
    const QRect client(view->mapTo(main, QPoint(0, 0)), view->size());
    const QRect button(hangup->mapTo(main, QPoint(0, 0)), hangup->size());
    // Left of the button's text, inside its rounded corners.
    const int x = button.left() + 10;
    const auto red = [](QColor c) { return c.red() > 180 && c.green() < 110 && c.blue() < 110; };
    // Down from the middle of the button: the button's red, then the card's fill, then its edge and
    // the dim backdrop (much darker than the card).
    int y = button.center().y();
    if (!red(shot.pixelColor(x, y)))
        return QStringLiteral("\"挂断\" is not drawn at %1,%2 (%3)").arg(x).arg(y).arg(shot.pixelColor(x, y).name());
    while (y < shot.height() && red(shot.pixelColor(x, y)))
        ++y;
    const int buttonEnd = y;
    const QColor fill = shot.pixelColor(x, std::min(y + 2, shot.height() - 1));
    while (y < shot.height() && std::abs(shot.pixelColor(x, y).lightness() - fill.lightness()) < 24)
        ++y;
    const int cardEnd = y;
    const int padding = cardEnd - buttonEnd;
    const QString seen = QStringLiteral("\"挂断\" ends at %1, the card's fill (%2) down to %3, the client ends at %4")
                             .arg(buttonEnd)
                             .arg(fill.name())
                             .arg(cardEnd)
                             .arg(client.bottom());
    const int wanted = view->Zoom().Px(20) - 2;
    if (padding < wanted)
        return QStringLiteral("\"挂断\" has %1 px of the card below it, not %2: ").arg(padding).arg(wanted) + seen;
    if (cardEnd >= client.bottom())
        return QStringLiteral("the card's lower edge is not drawn inside the client: ") + seen;
    // Below the edge, the dim backdrop.
    if (shot.pixelColor(x, std::min(cardEnd + 3, shot.height() - 1)).lightness() > fill.lightness() - 40)
        return QStringLiteral("no backdrop below the card's edge: ") + seen;
    return {};
}

struct PlayerRoadState {
    QString ids[2]; // the outgoing rows of the video and the GIF in A's history
};

} // namespace

void Driver::rovoziPlayerSteps()
{
    playerLines(); // listens from the start

    signInSteps();
    rovoziTwoAccountsAndAChat();
    auto state = std::make_shared<PlayerRoadState>();
    const auto A = [this] { return rovoziView(0); };
    const auto B = [this] { return rovoziView(1); };
    const QString files[2] = {env("CORVANTI_ROAD_VIDEO"), env("CORVANTI_ROAD_GIF")};
    const QString names[2] = {QStringLiteral("video"), QStringLiteral("gif")};

    // ---- A sends the tall video and the tall GIF through the file dialog of "照片和视频" ----
    for (int m = 0; m < 2; ++m) {
        const QString name = names[m];
        m_steps << Step{QStringLiteral("a-attach-menu-") + name,
                        [this, A] { clickLater(shownChild(A(), QStringLiteral("AttachButton"))); },
                        [A] { return shownChild(A(), QStringLiteral("AttachPhotos")) != nullptr; },
                        [this] { return mainWindow(); }, 30s};
        m_steps << Step{QStringLiteral("a-file-dialog-") + name,
                        [this, A] { clickLater(shownChild(A(), QStringLiteral("AttachPhotos"))); },
                        [] { return fileDialogShowsItsFolder(qobject_cast<QFileDialog *>(QApplication::activeModalWidget())); },
                        [] { return QApplication::activeModalWidget(); }, 30s};
        m_steps << Step{QStringLiteral("a-sent-") + name,
                        [this, files, m] { pickInFileDialog(files[m]); },
                        [this, A, state, m] {
                            for (const ShownMessage &s : shownMessages(A()))
                                if (s.row->IsOutgoing() && (m == 0 ? s.row->IsVideo() : s.row->IsGif()) &&
                                    s.row->LocalPath() && shownChild(s.element, QStringLiteral("ImagePreview"))) {
                                    state->ids[m] = s.row->Id();
                                    return !QApplication::activeModalWidget();
                                }
                            auto *status = shownChild<QLabel>(A(), QStringLiteral("StatusText"));
                            m_note = status ? status->text() : QString();
                            return false;
                        },
                        [this] { return mainWindow(); }, 90s};
    }

    // ---- each opened in the player at two window sizes and two zooms ----
    const QSize small(1280, 800);
    auto large = std::make_shared<QSize>();
    m_steps << Step{QStringLiteral("a-window-as-it-opened"), [this, large] { *large = mainWindow()->size(); },
                    [this, large, small] {
                        m_note = QStringLiteral("window %1x%2").arg(large->width()).arg(large->height());
                        return large->width() > small.width() && large->height() > small.height();
                    },
                    [this] { return mainWindow(); }, 10s};
    struct Look {
        bool smallWindow;
        int zoom;
    };
    const Look looks[] = {{false, 100}, {false, 150}, {true, 150}, {true, 100}};
    const auto preview = [A, state](int m) -> QWidget * {
        for (const ShownMessage &s : shownMessages(A()))
            if (s.row->Id() == state->ids[m])
                return shownChild(s.element, QStringLiteral("ImagePreview"));
        return nullptr;
    };
    for (const Look &look : looks) {
        const QString at = QStringLiteral("%1-%2").arg(look.smallWindow ? QStringLiteral("1280x800") : QStringLiteral("large")).arg(look.zoom);
        m_steps << Step{QStringLiteral("a-window-") + at,
                        [this, look, large, small] {
                            const QSize size = look.smallWindow ? small : *large;
                            if (mainWindow()->size() != size)
                                mainWindow()->resize(size);
                        },
                        [this, look, large, small] {
                            const QSize size = look.smallWindow ? small : *large;
                            return mainWindow()->size() == size;
                        },
                        [this] { return mainWindow(); }, 30s};
        m_steps << Step{QStringLiteral("a-zoom-") + at,
                        [this, A, look] {
                            // The composer holds the keyboard; Ctrl+0, then Ctrl+= a step of 10 each.
                            clickNow(A()->ComposeTextBox());
                            QString keys = QStringLiteral("0") + QString((look.zoom - 100) / 10, QLatin1Char('='));
                            if (!realControlKeys(keys))
                                m_note = QStringLiteral("the X server took no keys");
                        },
                        [A, look] { return A()->ViewModel()->ZoomPercent() == look.zoom; },
                        [this] { return mainWindow(); }, 30s};
        for (int m = 0; m < 2; ++m) {
            const QString name = names[m] + QLatin1Char('-') + at;
            m_steps << Step{QStringLiteral("a-opened-") + name,
                            [this, preview, m] {
                                QWidget *p = wheeledIntoView(preview(m));
                                if (!p) {
                                    m_note = QStringLiteral("the message does not show");
                                    return;
                                }
                                clickLater(p);
                            },
                            [this, A, m, name] {
                                if (!A()->ViewModel()->IsMediaPlayerOpen())
                                    return false;
                                m_note = playerFault(A(), mainWindow(), QStringLiteral("a-opened-") + name);
                                return m_note.isEmpty() && A()->ViewModel()->MediaPlayerLoopVideo() == (m == 1);
                            },
                            [this] { return mainWindow(); }, 60s};
            if (m == 0 && !look.smallWindow && look.zoom == 100) {
                // Left open while the window shrinks: it follows.
                m_steps << Step{QStringLiteral("a-open-video-follows-the-window"),
                                [this, small] { mainWindow()->resize(small); },
                                [this, A, small] {
                                    m_note = playerFault(A(), mainWindow(), QStringLiteral("a-open-video-follows-the-window"));
                                    return mainWindow()->size() == small && m_note.isEmpty();
                                },
                                [this] { return mainWindow(); }, 60s};
                m_steps << Step{QStringLiteral("a-open-video-follows-the-window-back"),
                                [this, large] { mainWindow()->resize(*large); },
                                [this, A, large] {
                                    m_note = playerFault(A(), mainWindow(), QStringLiteral("a-open-video-follows-the-window-back"));
                                    return mainWindow()->size() == *large && m_note.isEmpty();
                                },
                                [this] { return mainWindow(); }, 60s};
            }
            m_steps << Step{QStringLiteral("a-closed-") + name,
                            [this, A] { clickLater(shownChild(A(), QStringLiteral("mediaPlayerClose"))); },
                            [A] { return !A()->ViewModel()->IsMediaPlayerOpen() && !MfPlayHost::VideoWidget(); },
                            [this] { return mainWindow(); }, 30s};
        }
    }

    // ---- a video call in a 1280 x 800 window ----
    m_steps << Step{QStringLiteral("a-zoom-back"),
                    [this, A] {
                        clickNow(A()->ComposeTextBox());
                        if (!realControlKeys(QStringLiteral("0")))
                            m_note = QStringLiteral("the X server took no keys");
                    },
                    [this, A, small] { return A()->ViewModel()->ZoomPercent() == 100 && mainWindow()->size() == small; },
                    [this] { return mainWindow(); }, 30s};
    const QString noCamera = QStringLiteral("没有可用的摄像头：对方看不到你");
    m_steps << Step{QStringLiteral("a-video-call-rings"),
                    [this, A] {
                        // The header's first call button is the video call.
                        QWidget *actions = shownChild(A(), QStringLiteral("ChatHeaderActions"));
                        const auto buttons = actions ? actions->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)
                                                     : QList<QAbstractButton *>();
                        clickLater(buttons.value(0));
                    },
                    [this, A, noCamera] {
                        QWidget *card = shownChild(A(), QStringLiteral("callOverlay"));
                        const QString subtitle = A()->ViewModel()->CallOverlaySubtitle();
                        const QString fault = cardFault(A(), mainWindow());
                        m_note = QStringLiteral("subtitle \"%1\"; %2").arg(subtitle, fault);
                        return card && A()->ViewModel()->IsOutgoingCall() && subtitle.contains(noCamera) &&
                               fault.isEmpty();
                    },
                    [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(1, QStringLiteral("-rung"));
    m_steps << Step{QStringLiteral("b-ringing"), {},
                    [B] { return shownChild(shownChild(B(), QStringLiteral("callOverlay")), QStringLiteral("accept")) != nullptr; },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-in-the-video-call"),
                    [this, B] { clickLater(shownChild(shownChild(B(), QStringLiteral("callOverlay")), QStringLiteral("accept"))); },
                    [this, B] {
                        const QString fault = cardFault(B(), mainWindow());
                        m_note = QStringLiteral("subtitle \"%1\"; %2").arg(B()->ViewModel()->CallOverlaySubtitle(), fault);
                        return B()->ViewModel()->IsCallConnected() && fault.isEmpty();
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("b-hung-up"),
                    [this, B] { clickLater(shownChild(shownChild(B(), QStringLiteral("callOverlay")), QStringLiteral("hangup"))); },
                    [B] { return !B()->ViewModel()->IsCallOverlayOpen(); }, [this] { return mainWindow(); }, 60s};
    rovoziOpenAccount(0, QStringLiteral("-after-the-call"));
    m_steps << Step{QStringLiteral("a-told-the-peer-hung-up"), {},
                    [this, A] {
                        QWidget *card = shownChild(A(), QStringLiteral("callOverlay"));
                        const QStringList texts = shownTexts(card);
                        auto *bar = shownChild(A(), QStringLiteral("ChatStatusBar"));
                        m_note = QStringLiteral("the card shows: %1; the status bar %2")
                                     .arg(texts.join(QLatin1Char('|')),
                                          bar ? QStringLiteral("shows: ") + shownTexts(bar).join(QLatin1Char('|'))
                                              : QStringLiteral("is hidden"));
                        // The card stays on a moment to say it, with its close button; nothing as a failure.
                        return !A()->ViewModel()->IsCallConnected() && texts.contains(QStringLiteral("对方已挂断")) &&
                               shownChild(card, QStringLiteral("closeNotice")) && !bar;
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("a-notice-closed"),
                    [this, A] { clickLater(shownChild(shownChild(A(), QStringLiteral("callOverlay")), QStringLiteral("closeNotice"))); },
                    [A] { return !A()->ViewModel()->IsCallOverlayOpen(); }, [this] { return mainWindow(); }, 30s};
}

} // namespace Corvanti::Road
