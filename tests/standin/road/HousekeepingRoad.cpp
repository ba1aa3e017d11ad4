// The housekeeping road (CORVANTI_ROAD=housekeeping): the sign-in window's agreement links say
// that no address is configured, Enter in the password field signs in, a WhatsApp account's page is
// opened, and with its page open the cache figure counts what it says (the cache folders of the
// profiles), "立即清理" removes of them what the browser does not hold and says what stayed, the
// page's service workers, at the size the figure then shows, while the page keeps working with its
// cookie; "创建桌面快捷方式" says there is no desktop folder and, once the user has one, writes a
// launcher there that holds no key (they go into a file of the data root that only the user may
// read); the boxes carry the product's name in their titles; after the sign-out the sign-in window
// is back in the middle of the screen with its own look, and signed in again, with the page not
// opened, "立即清理" removes the service workers the browser has let go of. The launcher road
// (CORVANTI_ROAD=launcher) is the program that launcher starts: it signs in and registers a Rovozi
// account, with the keys and the Rovozi settings it has only from that file.
#include "tests/standin/road/RoadDriver.h"

#include "core/startup/AppBuilder.h"
#include "platform/HeldFiles.h"
#include "shell/settings/SystemSettingCenterVM.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QSettings>

#include <memory>

namespace Corvanti::Road {

namespace {

QWidget *settingsCentre(QWidget *main)
{
    for (QWidget *w : main ? main->findChildren<QWidget *>(QStringLiteral("SystemSettingCenter")) : QList<QWidget *>())
        if (shown(w))
            return w;
    return nullptr;
}

// Where a scroll area hides the control, the user turns the wheel over the area until it shows.
QWidget *scrolledTo(QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
            QWidget *port = scroll->viewport();
            for (int turn = 0; turn < 30; ++turn) {
                const QRect at(w->mapTo(port, QPoint()), w->size());
                if (port->rect().contains(at))
                    break;
                const QPointF centre = port->rect().center();
                QWheelEvent wheel(centre, port->mapToGlobal(centre), {}, QPoint(0, -120), Qt::NoButton, {},
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(port, &wheel);
            }
            break;
        }
    return w;
}

// The folders of a profile that the cache figure counts and a cleaning removes, the road's own list.
const QStringList CacheFolders = {
    QStringLiteral("AutofillStrikeDatabase"), QStringLiteral("blob_storage"), QStringLiteral("BudgetDatabase"),
    QStringLiteral("chrome_cart_db"), QStringLiteral("Download Service"), QStringLiteral("Extension Rules"),
    QStringLiteral("Extension Scripts"), QStringLiteral("Extension State"), QStringLiteral("Feature Engagement Tracker"),
    QStringLiteral("GCM Store"), QStringLiteral("JumpListIconsMostVisited"), QStringLiteral("JumpListIconsRecentClosed"),
    QStringLiteral("Local Extension Settings"), QStringLiteral("Network"), QStringLiteral("parcel_tracking_db"),
    QStringLiteral("PersistentOriginTrials"), QStringLiteral("Safe Browsing Network"),
    QStringLiteral("Segmentation Platform"), QStringLiteral("Service Worker"), QStringLiteral("Shared Dictionary"),
    QStringLiteral("shared_proto_db"), QStringLiteral("VideoDecodeStats"),
};

QString profilesRoot()
{
    return QDir(Core::AppBuilder::Root()).filePath(QStringLiteral("LocalStorage"));
}

// The bytes of the files below the cache folders of the profile, or of every profile.
qint64 cacheBytesOf(const QString &profile)
{
    qint64 total = 0;
    for (const QString &name : CacheFolders) {
        QDirIterator it(QDir(profile).filePath(name), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
    }
    return total;
}

qint64 cacheBytes()
{
    qint64 total = 0;
    for (const QString &id : QDir(profilesRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        total += cacheBytesOf(QDir(profilesRoot()).filePath(id));
    return total;
}

// The cache folders of the profile that are there.
QStringList cacheFoldersIn(const QString &profile)
{
    QStringList there;
    for (const QString &name : CacheFolders)
        if (QFileInfo(QDir(profile).filePath(name)).isDir())
            there << name;
    return there;
}

// The browser has written the caches of the profile's service workers as far as it writes them
// while the page stays open: each cache (a folder with an "index-dir") has its index written after
// its last entry. The browser writes an index some seconds after the entries it counts (or when it
// lets go of the profile), so until then the folder still grows under a cleaning that keeps it.
bool workerCachesIndexed(const QString &workers, QString *note)
{
    QStringList caches;
    QDirIterator it(workers, {QStringLiteral("index-dir")}, QDir::Dirs | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QDir cache(QFileInfo(it.next()).absolutePath());
        const QFileInfo index(cache.filePath(QStringLiteral("index-dir/the-real-index")));
        QDateTime newest;
        for (const QFileInfo &entry : cache.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            if (entry.fileName() != QLatin1String("index") && (!newest.isValid() || entry.lastModified() > newest))
                newest = entry.lastModified();
        if (!index.exists() || !newest.isValid() || index.lastModified() <= newest)
            caches << QDir(workers).relativeFilePath(cache.path());
    }
    // And the list of an origin's caches ("index.txt"), which holds their sizes, after them.
    QDirIterator lists(workers, {QStringLiteral("index.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (lists.hasNext()) {
        const QFileInfo list(lists.next());
        QDirIterator entries(list.absolutePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QFileInfo entry(entries.next());
            if (entry.filePath() != list.filePath() && entry.lastModified() >= list.lastModified() &&
                entry.fileName() != QLatin1String("the-real-index")) {
                caches << QDir(workers).relativeFilePath(list.filePath());
                break;
            }
        }
    }
    *note = caches.isEmpty() ? QString() : QStringLiteral("not yet indexed: ") + caches.join(QLatin1Char(','));
    return caches.isEmpty() && QFileInfo(QDir(workers).filePath(QStringLiteral("ScriptCache/index-dir"))).isDir();
}

// The title the X server holds for the window, the one a window manager draws in its title bar.
QString systemTitle(QWidget *w)
{
    if (!w || QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("(no X server)");
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(w->winId()), QStringLiteral("-notype"),
                 QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(5000))
        return QStringLiteral("(xprop did not answer)");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype first = out.indexOf(QLatin1Char('"'));
    const qsizetype last = out.lastIndexOf(QLatin1Char('"'));
    return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : out;
}

// What is wrong with the launcher file for a desktop: its group, its keys, its command.
QString launcherFaults(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no launcher at ") + path;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.value(0) != QLatin1String("[Desktop Entry]"))
        return QStringLiteral("the first line is not the group [Desktop Entry]");
    QMap<QString, QString> keys;
    for (const QString &line : lines.mid(1)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('[')) || eq <= 0)
            return QStringLiteral("not a key line: ") + line;
        keys.insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application") || keys.value(QStringLiteral("Name")).isEmpty())
        return QStringLiteral("no application with a name");
    // Quoted words, unescaped as the desktop-entry rules say: the program's path, after "env" and
    // the settings the program runs with where it carries them.
    const QString exec = keys.value(QStringLiteral("Exec"));
    QStringList words;
    for (const QString &quoted : exec.split(QStringLiteral("\" \""))) {
        QString word;
        const QString inner = QString(quoted).remove(QLatin1Char('"')).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size())
                ++i;
            else if (inner[i] == QLatin1Char('%') && i + 1 < inner.size() && inner[i + 1] == QLatin1Char('%'))
                ++i;
            word += inner[i];
        }
        words << word;
    }
    if (!exec.startsWith(QLatin1Char('"')) || !exec.endsWith(QLatin1Char('"')))
        return QStringLiteral("Exec is not quoted words: ") + exec;
    for (const QString &setting : words.mid(1, words.size() - 2))
        if (words.first() != QLatin1String("env") || !setting.contains(QLatin1Char('=')))
            return QStringLiteral("Exec is not the program with its settings: ") + exec;
    const QString program = words.last();
    // A command that starts the bare program cannot sign in: it carries the backend this run signs
    // in on, or it is the script that started the run.
    const QString backend = qEnvironmentVariable("CORVANTI_BACKEND_URL");
    if (!backend.isEmpty() && !words.contains(QStringLiteral("CORVANTI_BACKEND_URL=") + backend) &&
        !words.contains(QStringLiteral("CORVANTI_NO_BUILD=1")))
        return QStringLiteral("Exec does not reach this run's backend: ") + exec;
    const QFileInfo target(program);
    if (!target.isFile() || !target.isExecutable())
        return QStringLiteral("Exec names no program: ") + program;
    if (!(QFileInfo(path).permissions() & QFileDevice::ExeOwner))
        return QStringLiteral("the launcher is not executable");
    // No key is written on the desktop: this run's keys and Rovozi settings are in the settings
    // file the launcher names, which only the user may read.
    const QString text = lines.join(QLatin1Char('\n'));
    QStringList kept;
    for (const QString &entry : QProcessEnvironment::systemEnvironment().toStringList()) {
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        const QString value = entry.section(QLatin1Char('='), 1);
        const bool secret = (name.startsWith(QLatin1String("CORVANTI_")) && name.endsWith(QLatin1String("_KEY"))) ||
                            (name.startsWith(QLatin1String("ROVOZI_")) && name != QLatin1String("ROVOZI_DATA_DIR"));
        if (!secret || value.isEmpty())
            continue;
        if (text.contains(value) || text.contains(name))
            return QStringLiteral("the launcher holds %1").arg(name);
        kept << entry;
    }
    const QString settings = QDir::homePath() + QStringLiteral("/.local/share/Brevanto/desktop-launcher.env");
    if (!words.contains(QStringLiteral("CORVANTI_SETTINGS_FILE=") + settings))
        return QStringLiteral("Exec does not name the settings file: ") + exec;
    QFile settingsFile(settings);
    if (!settingsFile.open(QIODevice::ReadOnly))
        return QStringLiteral("no settings file at ") + settings;
    if ((settingsFile.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser)) != (QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return QStringLiteral("the settings file is not the user's alone");
    const QStringList held = QString::fromUtf8(settingsFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &entry : kept)
        if (!held.contains(entry))
            return QStringLiteral("the settings file lacks ") + entry.section(QLatin1Char('='), 0, 0);
    return {};
}

} // namespace

void Driver::housekeepingSteps()
{
    const QString noAddress = QStringLiteral("未配置协议页面的网址，无法打开");
    const QString product = QStringLiteral("科文迪翻译");
    // The title of the box now up, read while it is up; the box's text is what tells them apart.
    const auto boxTitle = [](const QString &text) -> QString {
        QWidget *box = QApplication::activeModalWidget();
        auto *message = qobject_cast<QMessageBox *>(box);
        auto *label = box ? child<QLabel>(box, QStringLiteral("Message")) : nullptr;
        const QString said = message ? message->text() : label ? label->text() : QString();
        return shown(box) && said.contains(text) ? systemTitle(box) : QString();
    };
    auto titles = std::make_shared<QMap<QString, QString>>();
    const auto promptWithTitle = [this, boxTitle, titles](const QString &text, const QString &title) {
        if (const QString now = boxTitle(text); !now.isEmpty())
            (*titles)[text] = now;
        m_note = QStringLiteral("title \"%1\"").arg(titles->value(text));
        return prompted(text, m_promptsBefore) && titles->value(text) == title;
    };

    // The sign-in window of a fresh start: in the middle of the screen, its button in its colour.
    const auto centredAndStyled = [this] {
        QWidget *w = login();
        QWidget *button = child(w, QStringLiteral("signInButton"));
        if (mainWindow() || !shown(button))
            return false;
        const QRect area = w->screen()->availableGeometry();
        const QPoint offset = w->frameGeometry().center() - area.center();
        const QImage drawn = button->grab().toImage();
        const QColor fill = drawn.pixelColor(4, drawn.height() / 2);
        m_note = QStringLiteral("window at %1,%2 on %3x%4, button fill %5, class %6, sheet holds the buttons: %7")
                     .arg(w->x())
                     .arg(w->y())
                     .arg(area.width())
                     .arg(area.height())
                     .arg(fill.name(), button->property("class").toStringList().join(QLatin1Char(',')))
                     .arg(w->styleSheet().contains(QStringLiteral("ElButton[class~=\"primary\"]")));
        // The button's colour, or its hover colour where the pointer happens to rest.
        return offset.manhattanLength() <= 2 &&
               (fill == QColor(QStringLiteral("#11998E")) || fill == QColor(QStringLiteral("#0e7f76")));
    };
    m_steps << Step{QStringLiteral("sign-in-window"), {}, centredAndStyled, [this] { return login(); }, 30s};
    for (const char *link : {"userAgreementLink", "privacyLink"})
        m_steps << Step{QStringLiteral("legal-link-") + QString::fromLatin1(link),
                        [this, link] {
                            m_promptsBefore = m_prompts.size();
                            clickLater(child(login(), QString::fromLatin1(link)));
                        },
                        [promptWithTitle, noAddress, product] { return promptWithTitle(noAddress, product); },
                        [this] { return login(); }, 30s};
    m_steps << Step{QStringLiteral("sign-in-details"),
                    [this] {
                        QWidget *w = login();
                        type(fieldBox(w, QStringLiteral("userNameField")), m_email);
                        type(fieldBox(w, QStringLiteral("passwordField")), m_password);
                        auto *agree = child<QRadioButton>(w, QStringLiteral("agreeRadio"));
                        if (agree && !agree->isChecked())
                            clickNow(agree, QPoint(6, agree->height() / 2));
                    },
                    [this] {
                        QWidget *w = login();
                        auto *password = fieldBox(w, QStringLiteral("passwordField"));
                        auto *agree = child<QRadioButton>(w, QStringLiteral("agreeRadio"));
                        return password && agree && password->text() == m_password && agree->isChecked();
                    },
                    [this] { return login(); }, 30s};
    // Enter where the password was typed, no click on the button.
    m_steps << Step{QStringLiteral("signed-in-by-enter"),
                    [this] { pressLater(fieldBox(login(), QStringLiteral("passwordField")), Qt::Key_Return); },
                    [this] { return shown(mainWindow()); }, [this] { return mainWindow(); }, 180s};
    whatsAppEntryStep();
    addAccountSteps();
    openAccountSteps();

    // The page's own cookie, read in its own world: the sign-in a web client keeps.
    auto cookie = std::make_shared<QString>();
    const auto readCookie = [this, cookie] {
        if (QWebEngineView *page = chatPage())
            page->page()->runJavaScript(QStringLiteral("document.cookie"),
                                        [cookie](const QVariant &v) { *cookie = v.toString(); });
    };
    m_steps << Step{QStringLiteral("page-cookie"), readCookie,
                    [cookie] { return cookie->contains(QStringLiteral("chat-session=")); },
                    [this] { return mainWindow(); }, 30s, true};

    const auto sizeText = [this]() -> QString {
        auto *size = child<QLabel>(settingsCentre(mainWindow()), QStringLiteral("cacheSize"));
        return shown(size) ? size->text() : QString();
    };
    // The one account's profile, where its page keeps its storage.
    auto profile = std::make_shared<QString>();
    // The state of the page's service worker, read in the page's own world.
    auto worker = std::make_shared<QString>();
    const auto readWorker = [this, worker] {
        if (QWebEngineView *page = chatPage())
            page->page()->runJavaScript(
                QStringLiteral("navigator.serviceWorker.getRegistration('/_chat/').then(function (r) {"
                               " window.roadWorkerState = r && r.active ? r.active.state : 'not active'; });"
                               "window.roadWorkerState || 'not read yet'"),
                [worker](const QVariant &v) { *worker = v.toString(); });
    };
    // The page's service worker is installed and active, the browser holds its database and has
    // written what it keeps of it: the cleaning then finds the folder as the figure after does.
    m_steps << Step{QStringLiteral("page-service-worker"), readWorker,
                    [this, profile, worker] {
                        const QStringList ids = QDir(profilesRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
                        *profile = ids.size() == 1 ? QDir(profilesRoot()).filePath(ids.first()) : QString();
                        const QString workers = QDir(*profile).filePath(QStringLiteral("Service Worker"));
                        QString indexed;
                        const bool written = !profile->isEmpty() && workerCachesIndexed(workers, &indexed);
                        m_note = QStringLiteral("profiles %1; cache folders there: %2; worker %3; %4")
                                     .arg(ids.join(QLatin1Char(',')), cacheFoldersIn(*profile).join(QLatin1Char(',')),
                                          *worker, indexed);
                        return *worker == QLatin1String("activated") && written &&
                               Platform::HeldFiles::AnyBelow(Platform::HeldFiles::Now(), workers);
                    },
                    [this] { return mainWindow(); }, 90s, true};
    // The figure shown counts the cache folders of the profiles.
    const auto figureCounts = [this, sizeText](const char *when) {
        const qint64 counted = cacheBytes();
        m_note = QStringLiteral("%1: figure \"%2\", the cache folders hold %3 bytes")
                     .arg(QLatin1String(when), sizeText())
                     .arg(counted);
        return sizeText() == Settings::SystemSettingCenterVM::FormatSize(counted);
    };
    m_steps << Step{QStringLiteral("settings-centre"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("tool_系统设置"))); },
                    [figureCounts] { return cacheBytes() > 0 && figureCounts("before"); },
                    [this] { return mainWindow(); }, 60s};
    // The folders the browser holds of the open page stay (its service workers); the rest of the
    // cache folders go; what stayed is said with the figure's own size, which counts as before.
    m_steps << Step{QStringLiteral("cache-cleaned"),
                    [this] {
                        m_promptsBefore = m_prompts.size();
                        clickLater(scrolledTo(child(settingsCentre(mainWindow()), QStringLiteral("cleanCache"))));
                    },
                    [this, sizeText, figureCounts, promptWithTitle, product, profile] {
                        const QString stayed = QStringLiteral("正在使用、未能清理的缓存：") + sizeText();
                        const bool told = promptWithTitle(stayed, product);
                        const bool counts = figureCounts("after");
                        const QStringList left = cacheFoldersIn(*profile);
                        m_note += QStringLiteral("; cache folders left: %1; prompts: %2")
                                      .arg(left.join(QLatin1Char(',')), m_prompts.mid(m_promptsBefore).join(QStringLiteral(" | ")));
                        return told && counts && left == QStringList{QStringLiteral("Service Worker")} &&
                               m_prompts.value(m_promptsBefore).endsWith(stayed) && !QApplication::activeModalWidget();
                    },
                    [this] { return mainWindow(); }, 60s};

    const QString desktop = QDir::homePath() + QStringLiteral("/Desktop");
    const QString launcher = desktop + QStringLiteral("/Corvanti.desktop");
    const QString noticeTitle = QStringLiteral("提示 — ") + product;
    m_steps << Step{QStringLiteral("no-desktop-folder"),
                    [this, desktop] {
                        m_promptsBefore = m_prompts.size();
                        m_note = QFileInfo::exists(desktop) ? QStringLiteral("the home already has a Desktop") : QString();
                        clickLater(scrolledTo(child(settingsCentre(mainWindow()), QStringLiteral("createShortcut"))));
                    },
                    [promptWithTitle, desktop, noticeTitle] {
                        return promptWithTitle(QStringLiteral("没有找到桌面文件夹，无法创建桌面快捷方式"), noticeTitle) &&
                               !QFileInfo::exists(desktop);
                    },
                    [this] { return mainWindow(); }, 30s, false,
                    [this] {
                        return prompted(QStringLiteral("桌面快捷方式创建完成"), m_promptsBefore)
                                   ? QStringLiteral("a shortcut was said to be made without a desktop folder")
                                   : QString();
                    }};
    // The user makes the desktop folder, as a file manager would, and presses again.
    m_steps << Step{QStringLiteral("desktop-shortcut"),
                    [this, desktop] {
                        QDir().mkpath(desktop);
                        m_promptsBefore = m_prompts.size();
                        clickLater(scrolledTo(child(settingsCentre(mainWindow()), QStringLiteral("createShortcut"))));
                    },
                    [this, promptWithTitle, launcher, noticeTitle] {
                        if (!promptWithTitle(QStringLiteral("桌面快捷方式创建完成"), noticeTitle))
                            return false;
                        const QString faults = launcherFaults(launcher);
                        m_note += QStringLiteral("; launcher: ") + faults;
                        return faults.isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("settings-closed"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("overlayClose"))); },
                    [this] { return !settingsCentre(mainWindow()); }, [this] { return mainWindow(); }, 30s};
    // The page works on after the cleaning: it shows its chats and keeps its cookie.
    m_steps << Step{QStringLiteral("page-after-cleaning"),
                    [cookie, readCookie] {
                        cookie->clear();
                        readCookie();
                    },
                    [this, cookie] {
                        const QString state = pageState();
                        m_note = QStringLiteral("cookie \"%1\"").arg(*cookie);
                        return chatPage() && pageRows(state) >= 3 && !messageIds(state).isEmpty() &&
                               cookie->contains(QStringLiteral("chat-session="));
                    },
                    [this] { return mainWindow(); }, 60s, true};

    userCentreStep();
    // Back in the middle of the screen, in its own look.
    m_steps << Step{QStringLiteral("signed-out"),
                    [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("退出登录"))); },
                    centredAndStyled,
                    [this] { return login(); }, 60s};

    // Signed in again, the page not opened: the browser has let go of its profile.
    m_steps << Step{QStringLiteral("signed-in-again"),
                    [this] {
                        QWidget *w = login();
                        if (auto *password = fieldBox(w, QStringLiteral("passwordField")); password && password->text().isEmpty())
                            type(password, m_password);
                        pressLater(fieldBox(w, QStringLiteral("passwordField")), Qt::Key_Return);
                    },
                    [this, profile] {
                        m_note = QStringLiteral("held below the profile: %1")
                                     .arg(Platform::HeldFiles::AnyBelow(Platform::HeldFiles::Now(), *profile));
                        return shown(mainWindow()) && !Platform::HeldFiles::AnyBelow(Platform::HeldFiles::Now(), *profile);
                    },
                    [this] { return mainWindow(); }, 180s};
    m_steps << Step{QStringLiteral("settings-centre-again"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("tool_系统设置"))); },
                    [figureCounts, profile] { return cacheBytesOf(*profile) > 0 && figureCounts("before"); },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("cache-cleaned-again"),
                    [this] {
                        m_promptsBefore = m_prompts.size();
                        clickLater(scrolledTo(child(settingsCentre(mainWindow()), QStringLiteral("cleanCache"))));
                    },
                    [this, sizeText, figureCounts, promptWithTitle, product, profile] {
                        const bool told = promptWithTitle(QStringLiteral("清理缓存完成"), product);
                        const bool counts = figureCounts("after");
                        m_note += QStringLiteral("; cache folders left: %1; prompts: %2")
                                      .arg(cacheFoldersIn(*profile).join(QLatin1Char(',')),
                                           m_prompts.mid(m_promptsBefore).join(QStringLiteral(" | ")));
                        // The page's sign-in and storage stay.
                        return told && m_prompts.value(m_promptsBefore) == QStringLiteral("清理缓存完成") && counts &&
                               sizeText() == QStringLiteral("0 Bytes") && cacheFoldersIn(*profile).isEmpty() &&
                               QFileInfo::exists(QDir(*profile).filePath(QStringLiteral("Cookies"))) &&
                               QFileInfo(QDir(*profile).filePath(QStringLiteral("Local Storage"))).isDir() &&
                               !QApplication::activeModalWidget();
                    },
                    [this] { return mainWindow(); }, 60s};
}

void Driver::launcherSteps()
{
    signInSteps();
    rovoziRegisterOne();
}

} // namespace Corvanti::Road
