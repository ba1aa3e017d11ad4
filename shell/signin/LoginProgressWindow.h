#pragma once
// The small window that shows how an interactive sign-in gets on: update check, account check,
// signed in.

#include <QDialog>

class QLabel;
class QProgressBar;

namespace Corvanti::SignIn {

class LoginProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit LoginProgressWindow(QWidget *owner = nullptr);

    // The bar takes the percent, the percentage text the percent rounded to a whole number and
    // "%", the status text the status.
    void UpdateProgress(float percent, const QString &status);

    QProgressBar *Bar() const { return m_bar; }
    QString PercentText() const;
    QString StatusText() const;

    // The "{0:0}%" form of a percent: rounded half away from zero.
    static QString FormatPercent(float percent);

private:
    QProgressBar *m_bar;
    QLabel *m_percent;
    QLabel *m_status;
};

} // namespace Corvanti::SignIn
