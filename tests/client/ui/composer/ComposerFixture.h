#pragma once
// A composer on the fake facade with a chosen conversation, its timers in the test's hand and its
// private temporary folder in a fresh data directory.

#include "tests/client/ui/SessionFixture.h"
#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <vector>

namespace Quelvan::Testing {

class ComposerVm : public RecordingViewModel {
public:
    using RecordingViewModel::RecordingViewModel;
    std::optional<ComposeTarget> Target = ComposeTarget{QStringLiteral("c1"), QStringLiteral("aci-peer"), false};
    std::optional<ComposeTarget> Fallback;
    QStringList TimelineIds;
    QList<ComposeMessage> Rows;
    QList<Core::Models::ContactInfo> Contacts;
    QList<Core::Models::ContactInfo> ShareContacts() const override { return Contacts; }
    QCoro::Task<void> OpenDirectChatAsync(QString serviceId, QString number, QString name) override
    {
        Seams << QStringLiteral("OpenDirectChatAsync(") + serviceId + u',' + number + u',' + name + u')';
        co_return;
    }
    QList<ComposeMessage> TimelineMessages() const override { return Rows; }
    std::optional<ComposeTarget> SelectedComposeTarget() const override { return Target; }
    std::optional<ComposeTarget> SelectFallbackComposeTarget() override
    {
        Seams << QStringLiteral("SelectFallbackComposeTarget");
        Target = Fallback;
        return Fallback;
    }
    void ReplaceOrAppendMessage(const Core::Models::ChatMessage &message) override
    {
        Seams << QStringLiteral("ReplaceOrAppendMessage(") + message.Id + u')';
    }
    bool TimelineHasMessage(const QString &id) const override { return TimelineIds.contains(id); }
    void ScrollChatToLatest() override { Seams << QStringLiteral("ScrollChatToLatest"); }
};

struct ComposerFixture {
    Corvanti::Testing::TempDataDir temp;
    QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    std::shared_ptr<FakeSidecarClient> client = std::make_shared<FakeSidecarClient>();
    std::unique_ptr<ComposerVm> vm;
    // Every timer the composer started, with its delay; none runs by itself.
    struct Started {
        QPointer<QTimer> timer;
        int ms;
    };
    std::vector<Started> timers;
    QList<std::pair<QString, Controls::Desktop::FileFilter>> dialogs;
    std::optional<QString> picked;

    explicit ComposerFixture(bool withRuntimeFolder = false)
    {
        if (withRuntimeFolder)
            qputenv("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")).toUtf8());
        else
            qunsetenv("XDG_RUNTIME_DIR");
        vm = std::make_unique<ComposerVm>(client);
        Controls::ViewModels::MainViewModel::ComposerPlatform platform;
        platform.StartTimer = [this](QTimer &timer, int ms) { timers.push_back({&timer, ms}); };
        platform.PickOpenFile = [this](const QString &title, const Controls::Desktop::FileFilter &filter) {
            dialogs.append({title, filter});
            return picked;
        };
        vm->SetComposerPlatform(std::move(platform));
    }
    ~ComposerFixture()
    {
        vm.reset();
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // The delays of the timers started so far, in order.
    QList<int> Delays() const
    {
        QList<int> out;
        for (const auto &started : timers)
            out << started.ms;
        return out;
    }
    // Lets the last timer started with that delay run out once.
    void Fire(int ms)
    {
        for (auto it = timers.rbegin(); it != timers.rend(); ++it)
            if (it->ms == ms && it->timer) {
                QMetaObject::invokeMethod(it->timer.data(), "timeout", Qt::DirectConnection);
                return;
            }
        ADD_FAILURE() << "no timer of " << ms << " ms";
    }
    // Runs an operation that waits on composer timers to its end, letting each pause run out.
    template <typename T>
    T Run(QCoro::Task<T> task)
    {
        bool done = false;
        std::optional<T> result;
        auto wrapped = [](QCoro::Task<T> t, bool &finished, std::optional<T> &out) -> QCoro::Task<void> {
            out = co_await std::move(t);
            finished = true;
        }(std::move(task), done, result);
        drive(done);
        return *result;
    }
    void Run(QCoro::Task<void> task)
    {
        bool done = false;
        auto wrapped = [](QCoro::Task<void> t, bool &finished) -> QCoro::Task<void> {
            co_await std::move(t);
            finished = true;
        }(std::move(task), done);
        drive(done);
    }
    // The typing notices ("true"/"false") and the stored draft texts, in order.
    QStringList Typing() const { return secondArgs(QStringLiteral("SendTypingAsync")); }
    QStringList Drafts() const { return secondArgs(QStringLiteral("SaveDraftAsync")); }
    QString Folder() const { return vm->ComposerTempFolder(); }
    QString MakeFile(const QString &name, const QByteArray &bytes = QByteArray("data"))
    {
        const QString path = temp.file(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    QStringList FilesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    QStringList secondArgs(const QString &name) const
    {
        QStringList out;
        for (const auto &call : client->Calls())
            if (call.Name == name)
                out << call.Args.value(1);
        return out;
    }
    // Pauses (the dialog's, the GIF search's) run out at once; everything else waits on its own.
    void drive(bool &done)
    {
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] {
            for (auto &started : timers)
                if (started.timer && started.ms == 80) {
                    auto *timer = started.timer.data();
                    started.timer = nullptr;
                    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
                }
            return done;
        }));
    }
};

} // namespace Quelvan::Testing
