#pragma once
// The content of the sign-in window: a decorative welcome area and the sign-in card with its four
// pages (password sign-in, e-mail sign-up, e-mail code, password reset). Its data and command
// context is the WelcomeVM; Click is raised once the user is signed in.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QAbstractButton;
class QTimer;

namespace Corvanti::SignIn {

class WelcomeVM;
class LoginProgressWindow;

class Welcome : public QWidget {
    Q_OBJECT
public:
    static constexpr int CountdownSeconds = 60;

    // The data context must be reachable (set on this view or an ancestor) when it is built.
    explicit Welcome(QWidget *parent = nullptr);
    ~Welcome() override;

    // Opens the remembered-login drop-down under the user-name box.
    void Pop();
    // Starts the resend countdown on the button.
    void StartCountdown(QAbstractButton *button);
    void CloseRegisterPage();
    void CloseFoeGetEmailPage();

    // State the tests look at.
    bool IsSigningIn() const { return isSigningIn; }
    int CountdownTime() const { return countdownTime; }
    QTimer *CountdownTimer() const { return timer; }
    QWidget *Popup() const { return popup; }

signals:
    void Click();

private:
    void InitializeComponent();
    QWidget *buildDecoration(QWidget *parent);
    QWidget *buildCard(QWidget *parent);
    QWidget *buildLoginPanel(QWidget *parent);
    QWidget *buildRegisterPanel(QWidget *parent);
    QWidget *buildRegisterCodePanel(QWidget *parent);
    QWidget *buildForGetPasswordPanel(QWidget *parent);
    void buildFooter(QWidget *parent);

    void showRegisterPage();
    void showForGetPasswordPage();
    void showCodePage();
    void openLegalPage(const QString &path);

    QCoro::Task<void> signInFlow(QAbstractButton *button);
    QCoro::Task<void> signUpFlow();
    QCoro::Task<void> sendCodeFlow(QAbstractButton *button);
    QCoro::Task<void> verifyFlow();
    QCoro::Task<void> resetFlow();
    void onCountdownTick(QAbstractButton *button);

    WelcomeVM *m_vm = nullptr;
    QWidget *LoginPanel = nullptr;
    QWidget *registerPanel = nullptr;
    QWidget *registerCodePanel = nullptr;
    QWidget *ForGetPasswordPanel = nullptr;
    bool isSigningIn = false;
    int countdownTime = CountdownSeconds;
    QPointer<QTimer> timer;
    QPointer<QWidget> popup;
};

} // namespace Corvanti::SignIn
