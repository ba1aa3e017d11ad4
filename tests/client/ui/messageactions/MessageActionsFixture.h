#pragma once
// The session view model on the fake facade with one open chat "A", files in a temporary folder,
// fakes of the save dialog and the file manager, and text copies recorded where they reach the
// clipboard.

#include "tests/client/ui/SessionFixture.h"
#include "tests/client/ui/timeline/TimelineFixture.h"

#include "tests/support/NoticeRecorder.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

namespace Quelvan::Testing {

using Corvanti::Testing::NoticeRecorder;

using Corvanti::Testing::waitUntil;
using RowPtr = MainViewModel::MessageRow;

// Text copies are read where the view model hands them to the clipboard: the X clipboard is shared by
// every test process on the display, and another one may own it by the time it is read back.
inline std::optional<QString> lastCopied;

struct CopyRecordingViewModel : MainViewModel {
    using MainViewModel::MainViewModel;
    void CopyTextToClipboard(const QString &text) override
    {
        lastCopied = text;
        MainViewModel::CopyTextToClipboard(text);
    }
};

inline QString clipboardText()
{
    return lastCopied.value_or(QString());
}

inline void setClipboardText(const QString &text)
{
    lastCopied = text;
}

inline Core::Models::ContactInfo Member(const QString &id, const QString &name, const QString &username)
{
    Core::Models::ContactInfo c;
    c.ServiceId = id;
    c.ProfileName = name;
    c.Username = username;
    return c;
}

struct ActionsFixture : TimelineFixture {
    QTemporaryDir dir;
    struct Dialog {
        QString Title, Name, Extension;
        QList<std::pair<QString, QString>> Filter;
    };
    QList<Dialog> dialogs;
    std::optional<QString> answer;
    QStringList revealed;

    ActionsFixture()
        : TimelineFixture([](std::shared_ptr<FakeSidecarClient> client) -> std::unique_ptr<MainViewModel> {
              return std::make_unique<CopyRecordingViewModel>(std::move(client));
          })
    {
        lastCopied.reset();
        MainViewModel::MessageActionsPlatform platform;
        platform.PickSaveFile = [this](const QString &title, const Controls::Desktop::FileFilter &filter,
                                       const QString &name, const QString &extension) {
            dialogs.append({title, name, extension, filter});
            return answer;
        };
        platform.RevealFile = [this](const QString &path) {
            revealed << path;
            return QFileInfo(path).isFile();
        };
        vm->SetMessageActionsPlatform(platform);
        LoadChats({ChatOf(QStringLiteral("A"))});
        Open(QStringLiteral("A"), {});
    }
    QString File(const QString &name, const QByteArray &bytes = "data")
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
    RowPtr Add(ChatMessage m)
    {
        vm->AppendMessage(m);
        RunPosts();
        return Shown(m.Id);
    }
    RowPtr AddText(const QString &id, bool outgoing, qint64 at, const QString &body = QStringLiteral("hi"))
    {
        return Add(Msg(id, QStringLiteral("A"), outgoing, at, body));
    }
    RowPtr AddFile(const QString &id, const QString &path, const QString &fileName, const QString &type, qint64 at)
    {
        ChatMessage m = Msg(id, QStringLiteral("A"), true, at, QString());
        Core::Models::AttachmentInfo a;
        a.FileName = fileName;
        a.ContentType = type;
        a.LocalPath = path;
        m.Attachments = {a};
        return Add(m);
    }
};

} // namespace Quelvan::Testing
