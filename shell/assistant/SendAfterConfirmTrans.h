#pragma once
// The send-confirmation window an account page opens when the user must confirm a text before it
// goes: the text is translated on the ticked routes, one after another, and one of the (editable)
// results is sent into the page whose send opened the window.

#include "common/viewmodel/ObservableObject.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;

namespace Corvanti::Core::Service {
class IOpenAiService;
}

namespace Corvanti::ViewModel {

class BaseAppVM;
class OpenAiChatVM;

class SendAfterConfirmTransVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString lang READ lang WRITE setlang)
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(QString langTarget READ langTarget WRITE setlangTarget)
    Q_PROPERTY(bool YouDao READ YouDao WRITE setYouDao)
    Q_PROPERTY(bool DeepL READ DeepL WRITE setDeepL)
    Q_PROPERTY(bool Google READ Google WRITE setGoogle)
    Q_PROPERTY(bool Gpt5Mini READ Gpt5Mini WRITE setGpt5Mini)
    Q_PROPERTY(bool Gemini READ Gemini WRITE setGemini)
    Q_PROPERTY(QString YoudaoText READ YoudaoText WRITE setYoudaoText)
    Q_PROPERTY(QString DeepLText READ DeepLText WRITE setDeepLText)
    Q_PROPERTY(QString GoogleText READ GoogleText WRITE setGoogleText)
    Q_PROPERTY(QString Gpt5MiniText READ Gpt5MiniText WRITE setGpt5MiniText)
    Q_PROPERTY(QString GeminiText READ GeminiText WRITE setGeminiText)
    Q_PROPERTY(bool IsLoading READ IsLoading WRITE setIsLoading)
    Q_PROPERTY(QString Error READ Error WRITE setError)
    CORVANTI_OBSERVABLE(QString, lang)
    CORVANTI_OBSERVABLE(QString, Text)
    CORVANTI_OBSERVABLE(QString, langTarget)
    CORVANTI_OBSERVABLE(bool, YouDao)
    CORVANTI_OBSERVABLE(bool, DeepL)
    CORVANTI_OBSERVABLE(bool, Google)
    CORVANTI_OBSERVABLE(bool, Gpt5Mini)
    CORVANTI_OBSERVABLE(bool, Gemini)
    CORVANTI_OBSERVABLE(QString, YoudaoText)
    CORVANTI_OBSERVABLE(QString, DeepLText)
    CORVANTI_OBSERVABLE(QString, GoogleText)
    CORVANTI_OBSERVABLE(QString, Gpt5MiniText)
    CORVANTI_OBSERVABLE(QString, GeminiText)
    CORVANTI_OBSERVABLE(bool, IsLoading)
    // Why the last run stopped early; empty after a run that went through.
    CORVANTI_OBSERVABLE(QString, Error)
public:
    struct Route {
        const char *flag;
        const char *result;
        const char *title; // the check box's label, the block's title and the model name
    };
    // The routes in the order they are shown, ticked and asked.
    static const QList<Route> &Routes();

    // Without a chat view model the container's is taken (or one over `openAiService`).
    explicit SendAfterConfirmTransVM(std::shared_ptr<Core::Service::IOpenAiService> openAiService = nullptr,
                                     std::shared_ptr<OpenAiChatVM> openAiChatVM = nullptr);
    ~SendAfterConfirmTransVM() override;

    // The page whose send opened the window, the chat open in it then and the text its input held
    // (the text held for confirmation): a result goes there only, in place of that text.
    void SetOrigin(BaseAppVM *app, const QString &inputText = QString());
    BaseAppVM *Origin() const;
    QString OriginContact() const { return m_originContact; }
    QString OriginText() const { return m_originText; }

    // "请先勾选翻译线路" or "请输入翻译文本" when the run cannot start; else starts it and returns "".
    // IsLoading is clear again when the run ends, however it ends.
    QString getString();

private:
    QCoro::Task<void> run(quint64 generation);

    std::shared_ptr<Core::Service::IOpenAiService> openAiService;
    std::shared_ptr<OpenAiChatVM> openAiChatVM;
    QPointer<BaseAppVM> m_origin;
    QString m_originContact;
    QString m_originText;
    quint64 m_generation = 0;
};

} // namespace Corvanti::ViewModel

namespace Corvanti::View {

class BaseApp;

class SendAfterConfirmTrans : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *LoadingImage = "res://Corvanti/Resources/loading.gif";
    static constexpr const char *SwapIcon = "res://Corvanti/Resources/fast/zhuanhuan.svg";

    // The window shares the view model and closes itself (deleted) when the user closes it.
    explicit SendAfterConfirmTrans(std::shared_ptr<ViewModel::SendAfterConfirmTransVM> vm, QWidget *parent = nullptr);

    ViewModel::SendAfterConfirmTransVM *DataContext() const { return m_vm.get(); }

    // The "翻译" button: refusals are shown in the standard message box.
    void Translate();
    // The "发送" button of a result block: sends the text box named after the result property.
    void Send(const QString &textProperty);
    // Sends the box's text into the page the window was opened for; closes the window in any case
    // but one: the page is there but shows another chat, which the user is told.
    Q_INVOKABLE void SendMsg(QObject *obj, const QVariant &eventArgs);
    // The workspace of the first open main window, or none.
    static QWidget *GetAppCenterView();

    // How a message is shown; the standard message box unless replaced (tests).
    std::function<void(const QString &)> ShowMessage;

protected:
    QWidget *ResultBlock(const QString &title, const QString &checkedProperty, const QString &textProperty);

private:
    // The hosted page in the workspace whose data context is the window's origin.
    View::BaseApp *originPage(QWidget *workspace) const;

    std::shared_ptr<ViewModel::SendAfterConfirmTransVM> m_vm;
};

} // namespace Corvanti::View
