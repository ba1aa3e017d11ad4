#pragma once
// A real account workspace whose instances each get a fake facade of their own, and accounts
// marked as signed in on disk before the workspace reads its folder.

#include "client/core/config/QuelvanApp.h"

#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Quelvan::Testing {

// Every instance the workspace opens gets a fake facade of its own, kept here in order.
struct FakeInstances {
    QList<std::shared_ptr<FakeSidecarClient>> Clients;
};

struct NoCredentialStore : Core::Abstractions::ICredentialStore {};
struct NoMessageStore : Core::Abstractions::IMessageStore {
    QCoro::Task<void> DisposeAsync() override { co_return; }
};
struct NoRestClient : Core::Abstractions::IRovoziRestClient {
    QCoro::Task<void> DisposeAsync() override { co_return; }
};

inline std::shared_ptr<FakeInstances> InstallFakeInstances(std::function<void(FakeSidecarClient &)> prepare = {})
{
    auto made = std::make_shared<FakeInstances>();
    using Core::QuelvanApp;
    QuelvanApp::Components c;
    c.Credentials = [](const QuelvanApp::OptionsPtr &) { return std::make_shared<NoCredentialStore>(); };
    c.Messages = [](const QuelvanApp::OptionsPtr &) { return std::make_shared<NoMessageStore>(); };
    c.Rest = [](const QuelvanApp::OptionsPtr &) { return std::make_shared<NoRestClient>(); };
    c.Client = [made, prepare](const QuelvanApp::OptionsPtr &, const QuelvanApp::CredentialsPtr &,
                               const QuelvanApp::MessagesPtr &, const QuelvanApp::RestPtr &) {
        auto client = std::make_shared<FakeSidecarClient>();
        if (prepare)
            prepare(*client);
        made->Clients << client;
        return client;
    };
    QuelvanApp::UseComponents(c);
    return made;
}

// Gives the accounts stored credentials under the data folder (an empty name is the default
// account in the folder itself), so the workspace lists them and switches to them.
inline void WriteCredentials(const QString &dataDir, const QStringList &instanceNames)
{
    for (const QString &name : instanceNames) {
        const QString path =
            QDir(dataDir).filePath(name.isEmpty() ? QStringLiteral("credentials.bin")
                                                  : QStringLiteral("instances/%1/credentials.bin").arg(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write("x");
    }
}

} // namespace Quelvan::Testing
