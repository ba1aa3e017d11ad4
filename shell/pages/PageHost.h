#pragma once
// What the product scripts of an account's page reach through the page's script bridge: the host
// functions of the account's view model, by name, and its account id. Nothing else of the view model
// (its other properties, its slots) is published to the page.

#include <QObject>
#include <QPointer>
#include <QString>

namespace Corvanti::ViewModel {

class BaseAppVM;

class PageHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID NOTIFY IDChanged)
public:
    explicit PageHost(BaseAppVM *vm);

    QString ID() const;

    Q_INVOKABLE void CorvantiLoadFinished();
    Q_INVOKABLE void CorvantiCurrentInfo(const QString &conversationId);
    Q_INVOKABLE bool Corvanti_SendInterceptChinese();
    Q_INVOKABLE void UpdateSetting();

signals:
    void IDChanged();

protected:
    // Null once the view model is gone.
    BaseAppVM *vm() const { return m_vm; }

private:
    QPointer<BaseAppVM> m_vm;
};

} // namespace Corvanti::ViewModel
