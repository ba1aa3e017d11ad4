#include "shell/signin/LoginProgressWindow.h"

#include "core/i18n/T.h"
#include "shell/controls/Styles.h"
#include "shell/mainwindow/MainWindow.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace Corvanti::SignIn {

namespace {
constexpr QSize WindowSize(400, 220);
constexpr QSize CardSize(350, 150);
constexpr int StackWidth = 310;
constexpr float FirstPercent = 10;
} // namespace

LoginProgressWindow::LoginProgressWindow(QWidget *owner) : QDialog(owner)
{
    // Its texts in the interface language, the steps' too (the sign-in names them in Chinese).
    setWindowTitle(Core::Utils::T::L(this, QStringLiteral("正在登录")));
    setFixedSize(WindowSize);
    setAttribute(Qt::WA_DeleteOnClose);
    // Always the main window's day sheet, whatever the sign-in window shows.
    Controls::Styles::SetSheets(this, {QString::fromLatin1(View::MainWindow::LightSheet)});

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("progressPanel"));
    panel->setStyleSheet(QStringLiteral("#progressPanel { background: #F4F6FB; }"
                                        "#progressCard { background: #FFFFFF; border: 1px solid #E0E6F0;"
                                        " border-radius: 12px; }"
                                        "#heading { font-size: 18px; font-weight: bold; color: #303133; }"
                                        // The accent's darker shade: the accent itself reads 3.5 : 1 on
                                        // the white card.
                                        "#percentText { font-size: 12px; color: #0E7F76; }"
                                        "#statusText { font-size: 14px; color: #606266; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    auto *card = new QFrame(panel);
    card->setObjectName(QStringLiteral("progressCard"));
    card->setFixedSize(CardSize);
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 0x22));
    card->setGraphicsEffect(shadow);
    auto *centre = new QVBoxLayout(panel);
    centre->addWidget(card, 0, Qt::AlignCenter);

    auto *stack = new QWidget(card);
    stack->setFixedWidth(StackWidth);
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *heading = new QLabel(Core::Utils::T::L(this, QStringLiteral("正在登录")), stack);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addSpacing(18);
    m_bar = new QProgressBar(stack);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(StackWidth, 14);
    // The bar keeps the day's colours over a night sign-in window too (a styled widget takes no
    // palette from the window it is in: it is given its own).
    m_bar->setPalette(Controls::Styles::DayPalette());
    column->addWidget(m_bar);
    column->addSpacing(8);
    m_percent = new QLabel(stack);
    m_percent->setObjectName(QStringLiteral("percentText"));
    m_percent->setAlignment(Qt::AlignRight);
    column->addWidget(m_percent);
    column->addSpacing(14);
    m_status = new QLabel(stack);
    m_status->setObjectName(QStringLiteral("statusText"));
    m_status->setAlignment(Qt::AlignCenter);
    column->addWidget(m_status);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->addWidget(stack, 0, Qt::AlignCenter);

    UpdateProgress(FirstPercent, QStringLiteral("正在检查更新，请稍候……"));
}

QString LoginProgressWindow::FormatPercent(float percent)
{
    return QString::number(std::lround(percent)) + QLatin1Char('%');
}

void LoginProgressWindow::UpdateProgress(float percent, const QString &status)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, percent, status] { UpdateProgress(percent, status); });
        return;
    }
    m_bar->setValue(int(std::lround(percent)));
    m_percent->setText(FormatPercent(percent));
    m_status->setText(Core::Utils::T::L(this, status));
}

QString LoginProgressWindow::PercentText() const
{
    return m_percent->text();
}

QString LoginProgressWindow::StatusText() const
{
    return m_status->text();
}

} // namespace Corvanti::SignIn
