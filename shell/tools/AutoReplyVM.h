#pragma once
// The workstation-wide automatic-reply rules: reply texts with their trigger keywords. The tree of
// view models mirrors the one stored record; every change rewrites that record at once.

#include "common/viewmodel/ObservableObject.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

namespace Corvanti::Core::Service {
class IAutoReplyService;
}

namespace Corvanti::Tools {

class AutoReplyItemInfoVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(int Index READ Index WRITE setIndex)
    Q_PROPERTY(QString KeyWord READ KeyWord WRITE setKeyWord)
    Q_PROPERTY(bool AllEquals READ AllEquals WRITE setAllEquals)
    CORVANTI_OBSERVABLE(int, Index)
    CORVANTI_OBSERVABLE(QString, KeyWord)
    CORVANTI_OBSERVABLE(bool, AllEquals)
public:
    using ObservableObject::ObservableObject;
};

class AutoReplyItemVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(int Index READ Index WRITE setIndex)
    Q_PROPERTY(QString Notes READ Notes WRITE setNotes)
    Q_PROPERTY(bool UseGroup READ UseGroup WRITE setUseGroup)
    CORVANTI_OBSERVABLE(int, Index)
    CORVANTI_OBSERVABLE(QString, Notes)
    CORVANTI_OBSERVABLE(bool, UseGroup)
public:
    using ObservableObject::ObservableObject;
    const QList<AutoReplyItemInfoVM *> &Datas() const { return m_datas; }

signals:
    void DatasChanged();

private:
    friend class AutoReplyVM;
    QList<AutoReplyItemInfoVM *> m_datas; // children of this rule
};

class AutoReplyVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(bool UseAutoReply READ UseAutoReply WRITE setUseAutoReply)
    CORVANTI_OBSERVABLE(bool, UseAutoReply)
public:
    explicit AutoReplyVM(std::shared_ptr<Core::Service::IAutoReplyService> service, QObject *parent = nullptr);

    const QList<AutoReplyItemVM *> &Datas() const { return m_datas; }

    AutoReplyItemVM *OnClick();                              // a new rule
    AutoReplyItemInfoVM *OnItemClick(AutoReplyItemVM *rule); // a new trigger of that rule
    void Delete(AutoReplyItemVM *rule);
    void DeleteItem(AutoReplyItemInfoVM *trigger);

signals:
    void DatasChanged();

private:
    void wireRule(AutoReplyItemVM *rule);
    void wireTrigger(AutoReplyItemInfoVM *trigger);
    void writeBack();
    void saveSwitch(const QString &name);

    std::shared_ptr<Core::Service::IAutoReplyService> m_service;
    QList<AutoReplyItemVM *> m_datas; // children of this view model
};

} // namespace Corvanti::Tools
