#pragma once
// The quick-reply panel (templates filtered by label, title and visibility) and the editor that
// hands a finished template to the user centre's save.

#include "common/viewmodel/ObservableObject.h"
#include "core/backend/Models.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Corvanti::SupabaseClient::Service {
class IQuickReplyService;
}

namespace Corvanti::Tools {

class UserCenterVM;

struct QuickReplyItemVM {
    QString Name;
    QString Label;
    quint8 Type = 0;
    QString Content;
    bool IsPublic = false;
};

// Told when the user saved or deleted a quick reply, so that every list of them shows it at once.
class QuickReplyEvents : public QObject {
    Q_OBJECT
public:
    static QuickReplyEvents &Instance();

signals:
    void Changed();
};

class QuickReplyVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QStringList Lables READ Lables WRITE setLables)
    Q_PROPERTY(QString SelectLable READ SelectLable WRITE setSelectLable)
    Q_PROPERTY(QString SelectName READ SelectName WRITE setSelectName)
    Q_PROPERTY(bool IsPersonal READ IsPersonal WRITE setIsPersonal)
    Q_PROPERTY(bool IsPublic READ IsPublic WRITE setIsPublic)
    CORVANTI_OBSERVABLE(QStringList, Lables)
    CORVANTI_OBSERVABLE(QString, SelectLable)
    CORVANTI_OBSERVABLE(QString, SelectName)
    CORVANTI_OBSERVABLE(bool, IsPersonal)
    CORVANTI_OBSERVABLE(bool, IsPublic)
public:
    explicit QuickReplyVM(std::shared_ptr<SupabaseClient::Service::IQuickReplyService> service,
                          QObject *parent = nullptr);

    const QList<QuickReplyItemVM> &Datas() const { return m_datas; }
    // False without the backend's quick-reply service; the lists then stay empty.
    bool HasService() const { return m_service != nullptr; }

    QCoro::Task<void> Init();
    QCoro::Task<void> GetQuickReplyList();

signals:
    void DatasChanged();

private:
    std::shared_ptr<SupabaseClient::Service::IQuickReplyService> m_service;
    QList<QuickReplyItemVM> m_datas;
};

class QuickReplyEditWindowVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(int Id READ Id WRITE setId)
    Q_PROPERTY(QDateTime CreatedAt READ CreatedAt WRITE setCreatedAt)
    Q_PROPERTY(QString Image READ Image WRITE setImage)
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(QString Label READ Label WRITE setLabel)
    Q_PROPERTY(QString ReplyType READ ReplyType WRITE setReplyType)
    Q_PROPERTY(QString Content READ Content WRITE setContent)
    Q_PROPERTY(bool IsPublic READ IsPublic WRITE setIsPublic)
    CORVANTI_OBSERVABLE(int, Id)
    CORVANTI_OBSERVABLE(QDateTime, CreatedAt)
    CORVANTI_OBSERVABLE(QString, Image)
    CORVANTI_OBSERVABLE(QString, Name)
    CORVANTI_OBSERVABLE(QString, Label)
    CORVANTI_OBSERVABLE(QString, ReplyType)
    CORVANTI_OBSERVABLE(QString, Content)
    CORVANTI_OBSERVABLE(bool, IsPublic)
public:
    // ArgumentException naming "userCenterVm" without one.
    QuickReplyEditWindowVM(UserCenterVM *userCenterVm,
                           const std::optional<SupabaseClient::Models::QuickReplyModel> &row,
                           QObject *parent = nullptr);
    QCoro::Task<bool> TrySubmitAsync();

private:
    UserCenterVM *m_userCenter;
};

} // namespace Corvanti::Tools
