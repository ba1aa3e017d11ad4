#include "shell/workspace/AppWakeWindow.h"
#include "core/i18n/T.h"

#include "common/Tasks.h"
#include "core/models/enumAppType.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "shell/controls/ControlBase.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/pages/BaseApp.h"
#include "shell/workspace/AppCenterView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvanti::ViewModel {

AppWakeWindowVM::AppWakeWindowVM()
{
    setProgress(0);
    setProgressPercent(QStringLiteral("0%"));
    setStatusText(Core::Utils::T::L(QStringLiteral("AppWakeWindow"), QStringLiteral("准备就绪，可开始一键唤醒。")));
}

void AppWakeWindowVM::OneKeyClose()
{
    _cancelOneKeyWake = true;
    setStatusText(Core::Utils::T::L(QStringLiteral("AppWakeWindow"), QStringLiteral("正在取消唤醒…")));
}

QCoro::Task<void> AppWakeWindowVM::OneKeyWake(QWidget *window, View::AppCenterView *view)
{
    QPointer<AppWakeWindowVM> self(this);
    QPointer<QWidget> wakeWindow(window);
    QPointer<View::AppCenterView> workspace(view);
    _cancelOneKeyWake = false;
    setStatusText(Core::Utils::T::L(QStringLiteral("AppWakeWindow"), QStringLiteral("正在唤醒应用…")));
    setProgress(0);
    setProgressPercent(QStringLiteral("0%"));
    const QList<AppItemVM *> entries = Core::Utils::CurrentAppUtil::Instance().AppList();
    if (!entries.isEmpty() && workspace && workspace->MainVM())
        workspace->MainVM()->setCurrentAppType(entries.first());
    const auto pause = [](std::chrono::milliseconds ms) { return delayAsync(ms); };
    QCoro::Task<void> starting = pause(StartPause);
    co_await std::move(starting);
    if (!self)
        co_return;
    const auto focus = [&] {
        if (wakeWindow)
            wakeWindow->activateWindow();
    };
    const int count = workspace ? int(workspace->AppList().size()) : 0;
    for (int i = count - 1; i >= 0; --i) {
        if (!self)
            co_return;
        if (_cancelOneKeyWake) {
            setStatusText(Core::Utils::T::L(QStringLiteral("AppWakeWindow"), QStringLiteral("已取消唤醒")));
            break;
        }
        if (!workspace || i >= workspace->AppList().size())
            continue; // the list became shorter meanwhile
        QPointer<View::BaseApp> page = workspace->AppList()[i];
        setStatusText(Core::Utils::T::L(QStringLiteral("AppWakeWindow"), QStringLiteral("共")) + QString::number(i) +
                      Core::Utils::T::L(QStringLiteral("AppWakeWindow"), QStringLiteral("个，正在唤醒")) +
                      EnumAppTypeName(page->AppType()) + QStringLiteral(":") + page->AppName());
        if (page != workspace->CurrentApp()) {
            // Laid out but not drawn, then out of the layout again.
            page->setAttribute(Qt::WA_DontShowOnScreen, true);
            page->setVisible(true);
            focus();
            QCoro::Task<void> shown = pause(ShownPause);
            co_await std::move(shown);
            if (page) {
                page->setVisible(false);
                page->setAttribute(Qt::WA_DontShowOnScreen, false);
            }
            focus();
            QCoro::Task<void> after = pause(AfterPause);
            co_await std::move(after);
            if (!self)
                co_return;
        }
        const int value = (count - i) * 99 / count;
        setProgress(value);
        setProgressPercent(QString::number(value) + QLatin1Char('%'));
    }
    if (!self)
        co_return;
    if (workspace) {
        const QList<View::BaseApp *> pages = workspace->AppList();
        for (int i = int(pages.size()) - 1; i >= 0; --i) {
            View::BaseApp *page = pages[i];
            if (page->WebBrowser() && !page->FinishLoadedApp()) {
                fireAndForget(page->Corvantitimer(), QStringLiteral("Corvantitimer"));
                fireAndForget(page->GetCurrentUserName(), QStringLiteral("GetCurrentUserName"));
            }
        }
    }
    setProgress(99);
    setProgressPercent(QStringLiteral("100%"));
    if (!_cancelOneKeyWake)
        setStatusText(Core::Utils::T::L(QStringLiteral("AppWakeWindow"), QStringLiteral("唤醒完成")));
}

} // namespace Corvanti::ViewModel

namespace Corvanti::View {

AppWakeWindow::AppWakeWindow(ViewModel::AppWakeWindowVM *vm, QWidget *parent) : QDialog(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("AppWakeWindow"));
    setWindowTitle(QStringLiteral("应用一键唤醒"));
    setFixedSize(480, 300);
    // It stays above the main window while it is open.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The percentage in the accent's darker shade: the accent itself reads 3.5 : 1 on the white card.
    setStyleSheet(QStringLiteral("#AppWakeWindow { background: #F4F6FB; }"
                                 "#wakeCard { background: #FFFFFF; border: 1px solid #E0E6F0; border-radius: 18px; }"
                                 "#wakeTitle { font-size: 18px; font-weight: bold; color: #222222; }"
                                 "#wakeHint { font-size: 12px; color: #666A73; }"
                                 "#progressCaption { font-size: 12px; color: #444A55; }"
                                 "#progressPercent { font-size: 12px; color: #0E7F76; }"
                                 "#statusText { font-size: 12px; color: #6B7280; }"));
    auto *outer = new QVBoxLayout(this);
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("wakeCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedSize(420, 250);
    outer->addWidget(card, 0, Qt::AlignCenter);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 20, 24, 20);
    auto *title = new QLabel(QStringLiteral("应用一键唤醒"), card);
    title->setObjectName(QStringLiteral("wakeTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *hint = new QLabel(QStringLiteral("可一键启动或关闭相关应用，进度与状态将在下方实时显示。"), card);
    hint->setObjectName(QStringLiteral("wakeHint"));
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
    auto *line = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("当前进度"), card);
    caption->setObjectName(QStringLiteral("progressCaption"));
    line->addWidget(caption);
    m_percent = new QLabel(card);
    m_percent->setObjectName(QStringLiteral("progressPercent"));
    line->addWidget(m_percent);
    line->addStretch();
    layout->addLayout(line);
    m_bar = new QProgressBar(card);
    m_bar->setObjectName(QStringLiteral("wakeProgressBar"));
    m_bar->setMaximum(100);
    m_bar->setFixedHeight(16);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    m_status = new QLabel(card);
    m_status->setObjectName(QStringLiteral("statusText"));
    layout->addWidget(m_status);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_wake = new QPushButton(QStringLiteral("一键唤醒"), card);
    m_wake->setObjectName(QStringLiteral("btnOneKeyWake"));
    Controls::SetClasses(m_wake, {QStringLiteral("primary")});
    m_wake->setFixedSize(110, 34);
    m_wake->setToolTip(QStringLiteral("开始一键唤醒应用"));
    buttons->addWidget(m_wake);
    buttons->addSpacing(10);
    auto *close = new QPushButton(QStringLiteral("关 闭"), card);
    close->setObjectName(QStringLiteral("btnCancel"));
    Controls::SetClasses(close, {QStringLiteral("secondary")});
    close->setFixedSize(90, 34);
    close->setToolTip(QStringLiteral("关闭"));
    buttons->addWidget(close);
    buttons->addStretch();
    layout->addLayout(buttons);

    const auto show = [this] {
        m_percent->setText(m_vm->ProgressPercent());
        m_bar->setValue(m_vm->Progress());
        m_status->setText(m_vm->StatusText());
    };
    show();
    connect(vm, &ObservableObject::PropertyChanged, this, show);
    connect(m_wake, &QPushButton::clicked, this, [this] {
        // Hidden but keeping its place while the wake runs.
        QSizePolicy policy = m_wake->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        m_wake->setSizePolicy(policy);
        m_wake->setVisible(false);
        QPointer<QPushButton> wake(m_wake);
        fireAndForget(
            [](ViewModel::AppWakeWindowVM *vm, QWidget *window, AppCenterView *view,
               QPointer<QPushButton> wake) -> QCoro::Task<void> {
                QPointer<ViewModel::AppWakeWindowVM> alive(vm);
                QCoro::Task<void> waking = vm->OneKeyWake(window, view);
                co_await std::move(waking);
                if (wake)
                    wake->setVisible(true);
            }(m_vm, this, m_AppCenterView, wake),
            QStringLiteral("OneKeyWake"));
    });
    connect(close, &QPushButton::clicked, this, [this] {
        m_vm->OneKeyClose();
        this->close();
    });
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(Core::Utils::T::CategoryOf(this), this);
}

void AppWakeWindow::Open(AppCenterView *view, QWidget *parent)
{
    ViewModel::AppWakeWindowVM vm;
    AppWakeWindow window(&vm, parent);
    window.setAppCenterView(view);
    window.exec();
}

} // namespace Corvanti::View
