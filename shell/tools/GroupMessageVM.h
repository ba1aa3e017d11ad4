#pragma once
// The bulk-message panel's state: recipients from the page's contact list (or typed in, or read
// from a spreadsheet), the message, and the run that sends it to one chat after another with a
// random pause after each message.

#include "common/viewmodel/ObservableObject.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Corvanti::Core::Service {
class IContractReader;
}
namespace Corvanti::SupabaseClient::Service {
class IQuickReplyService;
}

namespace Corvanti::Tools {

struct SendPlanEntry {
    QString contact;
    QString text;
    int delay = 0; // seconds to wait after this message
};

// How the panel reaches the page and the clock; the defaults use the selected hosted page and
// real timers, tests replace them.
struct GroupMessageHooks {
    std::function<QObject *()> currentApp;                            // the selected account's page
    std::function<void(QObject *app, QString to, QString text)> send; // into that page's script
    std::function<QCoro::Task<void>(int seconds)> sleep;              // a pause that frees the thread
    std::function<int(int lowest, int highest)> random;               // inclusive bounds
    std::function<QCoro::Task<QStringList>(QObject *app)> contacts;   // the page's contact names
    std::function<QString()> finishedAppId;                           // the page that has finished loading, if any
    static GroupMessageHooks Defaults();
};

class GroupMessageVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString InputContacts READ InputContacts WRITE setInputContacts)
    Q_PROPERTY(QString MsgContent READ MsgContent WRITE setMsgContent)
    Q_PROPERTY(QString SelectName READ SelectName WRITE setSelectName)
    Q_PROPERTY(QStringList Names READ Names WRITE setNames)
    Q_PROPERTY(bool AddPic READ AddPic WRITE setAddPic)
    Q_PROPERTY(bool IsTextOnPic READ IsTextOnPic WRITE setIsTextOnPic)
    Q_PROPERTY(bool IsManualInput READ IsManualInput WRITE setIsManualInput)
    Q_PROPERTY(QImage Screenshot READ Screenshot WRITE setScreenshot)
    Q_PROPERTY(int StartInterval READ StartInterval WRITE setStartInterval)
    Q_PROPERTY(int EndInterval READ EndInterval WRITE setEndInterval)
    Q_PROPERTY(bool IsSending READ IsSending WRITE setIsSending)
    CORVANTI_OBSERVABLE(QString, InputContacts)
    CORVANTI_OBSERVABLE(QString, MsgContent)
    CORVANTI_OBSERVABLE(QString, SelectName)
    CORVANTI_OBSERVABLE(QStringList, Names)
    CORVANTI_OBSERVABLE(bool, AddPic)
    CORVANTI_OBSERVABLE(bool, IsTextOnPic)
    CORVANTI_OBSERVABLE(bool, IsManualInput)
    CORVANTI_OBSERVABLE(QImage, Screenshot)
    CORVANTI_OBSERVABLE(int, StartInterval)
    CORVANTI_OBSERVABLE(int, EndInterval)
    CORVANTI_OBSERVABLE(bool, IsSending)
public:
    GroupMessageVM(std::shared_ptr<SupabaseClient::Service::IQuickReplyService> quickReplies,
                   std::shared_ptr<Core::Service::IContractReader> reader, GroupMessageHooks hooks,
                   QObject *parent = nullptr);

    QStringList ImportContacts, ImportContactsSelected, HavedContacts, HavedContactsSelected;
    const QStringList &Logs() const { return m_logs; }

    QCoro::Task<void> Init();
    QCoro::Task<void> GetHavedContacts();
    void ImportInputContacts();
    // A file that cannot be read leaves both lists as they were; the reason is shown.
    void ImportExcelContacts(const QString &path);

    // Writes the spreadsheet template "whatsapp.xlsx" or "telegramZV.xlsx" to the chosen path,
    // replacing a file there; an empty path (a cancelled dialog) writes nothing. False, with a
    // message, when the file cannot be written.
    static bool SaveTemplate(const QString &templateName, const QString &path);

    // The text to send: the typed message, else the content of the chosen preset.
    QString MessageText() const;
    QList<SendPlanEntry> GenerateSendPlan(const QStringList &names);
    // Refuses while a run is going and without a message; the run is bound to the page selected now.
    QCoro::Task<void> StartGroupSend();
    QCoro::Task<void> ExecuteSendPlan(QList<SendPlanEntry> plan);

signals:
    void LogsChanged();
    void ContactsChanged();

private:
    void log(const QString &line);

    std::shared_ptr<SupabaseClient::Service::IQuickReplyService> m_quickReplies;
    std::shared_ptr<Core::Service::IContractReader> m_reader;
    GroupMessageHooks m_hooks;
    QList<QPair<QString, QString>> m_presets; // name, content: first of each name
    QStringList m_logs;
    QPointer<QObject> m_runApp; // the page the running send is bound to
};

} // namespace Corvanti::Tools
