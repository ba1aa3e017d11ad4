// Starts the built program as a user would, each run with its own empty home and runtime folder.
#include "BuildPaths.h"
#include "core/models/LocalModels.h"
#include "core/startup/BuiltInPresets.h"
#include "core/store/Repository.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using Corvanti::Core::Models::OpenAiChatModel;
using Corvanti::Core::Store::DocumentStore;
using Corvanti::Core::Store::Repository;
using Corvanti::Testing::waitUntil;

namespace {

class ProgramRun {
public:
    explicit ProgramRun(const QString &home, const QString &runtime, QMap<QString, QString> extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "ROVOZI_DATA_DIR", "CORVANTI_EXIT_AFTER_MS",
                                 "LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "CORVANTI_BACKEND_URL"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The start's lines read below are debug lines.
        env.insert(QStringLiteral("CORVANTI_DEBUG"), QStringLiteral("1"));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~ProgramRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void start()
    {
        timer.start();
        process.start(QStringLiteral(CORVANTI_APP_BINARY), {});
        ASSERT_TRUE(process.waitForStarted(5000));
        pid = process.processId();
    }
    bool finish(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const bool ok = waitUntil([this] { return process.state() == QProcess::NotRunning; }, timeout);
        elapsed = timer.elapsed();
        out += process.readAllStandardOutput();
        return ok;
    }
    QStringList lines() const { return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    QProcess process;
    QByteArray out;
    QElapsedTimer timer;
    qint64 elapsed = 0;
    qint64 pid = 0;
};

class Folders {
public:
    Folders()
    {
        QDir().mkpath(home());
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString runtime() const { return m_dir.filePath(QStringLiteral("run")); }
    QString socket() const { return runtime() + QStringLiteral("/Corvanti.Windows"); }
    QString dataRoot() const { return home() + QStringLiteral("/.local/share/Brevanto"); }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST(ProgramStart, FirstStartCreatesTheDataRootPrintsItsLinesAndPicksTheCulture)
{
    struct Case {
        const char *lang;
        const char *culture;
    };
    const Case cases[] = {{"C", "en-US"}, {"zh_TW.UTF-8", "zh-CN"}, {"ja_JP.UTF-8", "ja-JP"}, {"fr_FR.UTF-8", "en-US"}};
    // Started side by side: each has its own home, so they are separate users to each other.
    std::vector<std::unique_ptr<Folders>> folders;
    std::vector<std::unique_ptr<ProgramRun>> runs;
    for (const Case &c : cases) {
        folders.push_back(std::make_unique<Folders>());
        runs.push_back(std::make_unique<ProgramRun>(
            folders.back()->home(), folders.back()->runtime(),
            QMap<QString, QString>{{QStringLiteral("LANG"), QString::fromLatin1(c.lang)},
                                   {QStringLiteral("CORVANTI_EXIT_AFTER_MS"), QStringLiteral("200")}}));
        runs.back()->start();
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        ProgramRun &run = *runs[i];
        const Folders &f = *folders[i];
        ASSERT_TRUE(run.finish()) << cases[i].lang;
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process.exitCode(), 0);
        const QStringList lines = run.lines();
        ASSERT_GE(lines.size(), 4) << run.out.constData();
        EXPECT_EQ(lines.value(0), f.dataRoot() + QStringLiteral("/store.db"));
        EXPECT_EQ(lines.value(1), QStringLiteral("Current Process: %1").arg(run.pid));
        EXPECT_EQ(lines.value(2), QString::fromLatin1(cases[i].culture)) << cases[i].lang;
        EXPECT_EQ(lines.count(QStringLiteral("Shutdown")), 1);
        EXPECT_EQ(lines.last(), QStringLiteral("Shutdown"));
        EXPECT_TRUE(QFileInfo(f.dataRoot()).isDir());
        EXPECT_TRUE(QFileInfo(f.dataRoot() + QStringLiteral("/store.db")).isFile());
        EXPECT_FALSE(QFileInfo::exists(f.socket())); // the listener cleans up after itself
    }
}

TEST(ProgramStart, SecondStartHandsOverAndAStaleSocketDoesNotBlockTheNext)
{
    Folders f;
    ProgramRun first(f.home(), f.runtime());
    first.start();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(f.socket()); }, std::chrono::seconds(30)))
        << first.out.constData();

    // The sign-in window is on screen.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        const auto windowShown = [] {
            QProcess tree;
            tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
            // The system adds the product's name in the interface language (English here) to the title.
            return tree.waitForFinished(5000) &&
                   QString::fromUtf8(tree.readAllStandardOutput())
                       .contains(QRegularExpression(QStringLiteral("\"科文迪翻译( — [^\"]+)?\": \\(\"Corvanti\\.Windows\"")));
        };
        EXPECT_TRUE(waitUntil(windowShown, std::chrono::seconds(10)));
    }

    // Every second start hands over and ends with 0 without touching the data root. The time limit
    // holds for the fastest of up to three: on a loaded machine any single process start can stall.
    qint64 fastest = std::numeric_limits<qint64>::max();
    for (int attempt = 0; attempt < 3 && fastest >= 1000; ++attempt) {
        ProgramRun second(f.home(), f.runtime());
        second.start();
        ASSERT_TRUE(second.finish(std::chrono::seconds(10)));
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process.exitCode(), 0);
        EXPECT_TRUE(second.out.isEmpty()) << second.out.constData(); // it never reached the data root
        fastest = std::min(fastest, second.elapsed);
    }
    EXPECT_LT(fastest, 1000);
    EXPECT_EQ(first.process.state(), QProcess::Running);

    first.process.kill(); // SIGKILL: no clean-up, the socket file stays
    ASSERT_TRUE(first.finish());
    ASSERT_TRUE(QFileInfo::exists(f.socket()));

    // A preset of the user's own, beside the built-ins the first start wrote.
    const QString storePath = f.dataRoot() + QStringLiteral("/store.db");
    {
        Repository<OpenAiChatModel> presets(std::make_shared<DocumentStore>(storePath));
        EXPECT_EQ(presets.Find([](const OpenAiChatModel &p) { return p.BuildIn; }).size(), 12);
        OpenAiChatModel mine;
        mine.Name = QStringLiteral("中文-法语");
        mine.BuildIn = false;
        presets.Add(mine);
    }

    ProgramRun third(f.home(), f.runtime(), {{QStringLiteral("CORVANTI_EXIT_AFTER_MS"), QStringLiteral("200")}});
    third.start();
    ASSERT_TRUE(third.finish());
    EXPECT_EQ(third.process.exitCode(), 0);
    EXPECT_TRUE(third.lines().contains(QStringLiteral("Current Process: %1").arg(third.pid))) << third.out.constData();
    EXPECT_EQ(third.lines().count(QStringLiteral("Shutdown")), 1);
    EXPECT_FALSE(QFileInfo::exists(f.socket())); // it took the name over and released it

    Repository<OpenAiChatModel> presets(std::make_shared<DocumentStore>(storePath));
    QStringList builtIn;
    for (const auto &p : presets.GetList())
        if (p.BuildIn && p.Key == QLatin1String("Brevanto") && p.Model == QLatin1String("GPT-5 mini"))
            builtIn.append(p.Name);
    QStringList expected;
    for (const auto &p : Corvanti::Core::BuiltInPresets::All())
        expected.append(p.Name);
    EXPECT_EQ(builtIn, expected);
    const auto mine = presets.Find([](const OpenAiChatModel &p) { return !p.BuildIn; });
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine.first().Name, QStringLiteral("中文-法语"));
}

TEST(ProgramStart, ASavedAutomaticSignInSignsInAtEveryStartWithoutThePassword)
{
    using Corvanti::Core::Models::AccessTokenModel;
    using Corvanti::Testing::BackendStandIn;
    BackendStandIn backend;
    backend.start();
    const QString email = QStringLiteral("auto@host.cn");
    const QString userId = backend.AddAccount(email, QStringLiteral("pw-123456"));
    const auto earlier = backend.IssueSession(email);
    Folders f;
    QDir().mkpath(f.dataRoot());
    const QString storePath = f.dataRoot() + QStringLiteral("/store.db");
    {
        auto store = std::make_shared<DocumentStore>(storePath);
        Repository<AccessTokenModel> collection(store);
        // As an earlier version saved it (secrets in clear); the access token has run out since.
        Corvanti::Json::Value login = {{"ID", email.toStdString()},
                                       {"userId", userId.toStdString()},
                                       {"UserName", email.toStdString()},
                                       {"Password", ""},
                                       {"AccessToken", backend.ExpiredAccessToken(email).toStdString()},
                                       {"RefreshToken", earlier.RefreshToken.toStdString()},
                                       {"AutoLogin", true},
                                       {"RememberPassword", false},
                                       {"LastUpdateTime", QDateTime::currentMSecsSinceEpoch()}};
        store->Insert(QStringLiteral("AccessTokenModel"), {{email, login}});
    }
    const QMap<QString, QString> env = {
        {QStringLiteral("CORVANTI_BACKEND_URL"), backend.url().toString()},
        {QStringLiteral("CORVANTI_BACKEND_KEY"), QString::fromLatin1(BackendStandIn::PublishableKey)},
        {QStringLiteral("CORVANTI_SUBACCOUNT_DOMAIN"), QString::fromLatin1(BackendStandIn::SubAccountDomain)},
        {QStringLiteral("CORVANTI_PUBLIC_IP_URL"), backend.url(QStringLiteral("/ip")).toString()}};

    // The first start renews the session from the refresh token; the second finds the access token
    // that the first saved still good.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        backend.server().clearRequests();
        ProgramRun run(f.home(), f.runtime(), env);
        run.start();
        // The stand-in logs a request as it comes in, before it applies it: both are waited for.
        EXPECT_TRUE(waitUntil(
            [&] {
                return backend.Count("PATCH", "/rest/v1/User_Profiles") == 1 &&
                       backend.Profile(userId)->value("app_version", std::string()) == "1.2.6";
            },
            std::chrono::seconds(30)))
            << run.out.constData();
        EXPECT_EQ(backend.Count("POST", "/auth/v1/token", QStringLiteral("refresh_token")), start == 1 ? 1 : 0);
        EXPECT_EQ(backend.Count("GET", "/auth/v1/user"), start == 1 ? 0 : 1);
        EXPECT_EQ(backend.Count("POST", "/auth/v1/token", QStringLiteral("password")), 0);
        EXPECT_EQ(backend.Profile(userId)->value("app_version", std::string()), "1.2.6");
        run.process.terminate();
        ASSERT_TRUE(run.finish());
    }
    // The renewed tokens are kept protected, not in clear.
    QByteArray bytes;
    for (const QString &file : {storePath, storePath + QStringLiteral("-wal")}) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll();
    }
    const QStringList current = backend.RefreshTokens(email);
    ASSERT_EQ(current.size(), 1);
    EXPECT_NE(current.first(), earlier.RefreshToken);
    EXPECT_TRUE(bytes.contains("protected:"));
    EXPECT_FALSE(bytes.contains(current.first().toUtf8()));
}
