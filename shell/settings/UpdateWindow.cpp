/*
 * Builds a fixed-size modal dialog whose two panels share one grid cell, with the view model's
 * visibility strings deciding which of them shows. Values flow one way: each label, panel and the
 * progress bar reads its property once when built, then again when PropertyChanged carries that
 * property's name. Clicks flow back as detached coroutines on the view model, which gets the
 * window as parent for its prompts. The day or night look is the window's own state, read by the
 * theme icon and changed through ToggleTheme.
 */
#include "shell/settings/UpdateWindow.h"

#include "common/Tasks.h"
#include "common/viewmodel/Binding.h"
#include "common/viewmodel/ValueConverter.h"
#include "core/i18n/T.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Styles.h"
#include "shell/settings/UpdateWindowVM.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvanti::Settings {

namespace {

// "Visible" shows the panel; any other visibility name hides it.
class PanelVisibility : public QObject {
public:
    // Being a child of the panel, this object lives as long as the panel does, and its connection
    // ends with it, so the lambda can't reach a deleted panel.
    PanelVisibility(QWidget *panel, ObservableObject *vm, const QString &property) : QObject(panel)
    {
        const auto apply = [panel, vm, property] {
            panel->setVisible(vm->GetValue(property).toString() == QLatin1String("Visible"));
        };
        // The signal reports only later changes, so the present value has to be applied once by
        // hand.
        apply();
        connect(vm, &ObservableObject::PropertyChanged, this, [apply, property](const QString &name) {
            if (name == property)
                apply();
        });
    }
};

// Makes a label that follows one property. The value goes through QVariant's toString, so a number
// appears as bare digits: a DownLoadCount of 1048576 reads "1048576", with no unit. The property
// name is matched as text at run time, so a misspelt one gives no compile error.
QLabel *boundLabel(QWidget *parent, ObservableObject *vm, const QString &property)
{
    auto *label = new QLabel(parent);
    label->setObjectName(property);
    const auto apply = [label, vm, property] { label->setText(vm->GetValue(property).toString()); };
    apply();
    // The label is the connection's context object, so updates stop when it is destroyed.
    QObject::connect(vm, &ObservableObject::PropertyChanged, label, [apply, property](const QString &name) {
        if (name == property)
            apply();
    });
    return label;
}

// A clickable glyph that keeps no theme state of its own: it asks the window for the look each
// time it redraws. It therefore has to be refreshed after a toggle, which its own mouse handler
// does.
class ThemeIcon : public QLabel {
public:
    ThemeIcon(UpdateWindow *window, QWidget *parent) : QLabel(parent), m_window(window)
    {
        setObjectName(QStringLiteral("themeSwitch"));
        setFixedSize(22, 22);
        setToolTip(Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("切换样式")));
        setAlignment(Qt::AlignCenter);
        setCursor(Qt::PointingHandCursor);
        // This already calls IsLight, so the window must have settled its look before it creates
        // the icon.
        refresh(false);
    }
    void refresh(bool hover)
    {
        // A sun in the light state, a moon in the dark one.
        setText(m_window->IsLight() ? QString(QChar(0x2600)) : QString(QChar(0x263E)));
        // White on the night face; a white glyph vanishes on the day face, which takes the dark
        // grey of its texts. Under the mouse it turns black by day and the accent at night.
        const bool light = m_window->IsLight();
        const QString colour = light ? (hover ? QStringLiteral("#000000") : QStringLiteral("#606266"))
                                     : (hover ? QStringLiteral("#3CC4B8") : QStringLiteral("#FFFFFF"));
        setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 16px; }").arg(colour));
    }

protected:
    void enterEvent(QEnterEvent *) override { refresh(true); }
    void leaveEvent(QEvent *) override { refresh(false); }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_window->ToggleTheme();
            // The toggle doesn't redraw the icon. Asking for the real pointer position keeps the
            // hover colour right: a click by day, with the pointer still there, goes from black to
            // #3CC4B8 and not to white.
            refresh(underMouse());
        }
    }

private:
    UpdateWindow *m_window;
};

} // namespace

// The view model is neither reparented nor deleted here. The button handlers use m_vm without a
// null check, so it must outlive any click on this window.
UpdateWindow::UpdateWindow(UpdateWindowVM *vm, QWidget *parent) : QDialog(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("UpdateWindow"));
    setWindowTitle(QStringLiteral("更新程序"));
    setFixedSize(400, 200);
    setModal(true);
    // It opens in the theme in force; its own switch turns it over.
    m_light = Controls::Styles::DayInForce();
    Controls::Styles::SetSheets(
        this, {QString::fromLatin1(m_light ? Controls::Styles::LightSheet : Controls::Styles::DarkSheet)});

    // Offer, progress panel and icon all go into cell (0, 0). The panels rely on their visibility
    // strings not to show together.
    auto *stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    auto *offer = new QWidget(this);
    offer->setObjectName(QStringLiteral("updateinfo"));
    auto *offerGrid = new QGridLayout(offer);
    offerGrid->setRowMinimumHeight(0, 100);
    auto *versions = new QHBoxLayout;
    versions->addWidget(new QLabel(QStringLiteral("当前程序版本："), offer));
    versions->addWidget(boundLabel(offer, vm, QStringLiteral("CurrentVersion")));
    versions->addSpacing(10);
    versions->addWidget(new QLabel(QStringLiteral("服务器最新版本："), offer));
    versions->addWidget(boundLabel(offer, vm, QStringLiteral("NewVersion")));
    versions->addStretch();
    offerGrid->addLayout(versions, 0, 0);
    auto *buttons = new QHBoxLayout;
    auto *download = new Controls::ElButton(offer);
    download->setObjectName(QStringLiteral("downloadUpdate"));
    download->setText(QStringLiteral("下载更新"));
    download->setProperty("class", QStringLiteral("primary"));
    download->setFixedSize(100, 40);
    auto *cancel = new Controls::ElButton(offer);
    cancel->setObjectName(QStringLiteral("cancelUpdate"));
    cancel->setText(QStringLiteral("取消更新"));
    cancel->setProperty("class", QStringLiteral("primary"));
    cancel->setFixedSize(100, 40);
    buttons->addStretch();
    buttons->addWidget(download);
    buttons->addWidget(cancel);
    buttons->addStretch();
    offerGrid->addLayout(buttons, 1, 0);
    // Needs no variable, as the panel owns it.
    new PanelVisibility(offer, vm, QStringLiteral("UpdatePanelVisibility"));
    stack->addWidget(offer, 0, 0);

    auto *progressPanel = new QWidget(this);
    progressPanel->setObjectName(QStringLiteral("downloadinfo"));
    auto *progressGrid = new QGridLayout(progressPanel);
    progressGrid->setRowMinimumHeight(0, 50);
    progressGrid->setRowMinimumHeight(1, 50);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("下载文件大小："), progressPanel));
    sizeRow->addWidget(boundLabel(progressPanel, vm, QStringLiteral("DownLoadCount")));
    sizeRow->addStretch();
    progressGrid->addLayout(sizeRow, 0, 0);
    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(new QLabel(QStringLiteral("下载文件进度："), progressPanel));
    auto *bar = new QProgressBar(progressPanel);
    bar->setObjectName(QStringLiteral("progress"));
    bar->setFixedSize(110, 20);
    // QProgressBar ignores a value outside its range, so the bar would stay where it was if a
    // report of 101 came in.
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    // The property is a double and the bar takes whole steps, so the cast cuts the fraction off:
    // 99.9 shows as 99.
    const auto applyBar = [bar, vm] { bar->setValue(int(vm->DownLoadProcess())); };
    applyBar();
    connect(vm, &ObservableObject::PropertyChanged, bar, [applyBar](const QString &name) {
        if (name == QLatin1String("DownLoadProcess"))
            applyBar();
    });
    progressRow->addWidget(bar);
    progressRow->addWidget(boundLabel(progressPanel, vm, QStringLiteral("DownloadStatus")));
    progressRow->addWidget(boundLabel(progressPanel, vm, QStringLiteral("DownLoadRatio")));
    progressRow->addStretch();
    progressGrid->addLayout(progressRow, 1, 0);
    progressGrid->setRowStretch(2, 1);
    new PanelVisibility(progressPanel, vm, QStringLiteral("DownloadPanelVisibility"));
    stack->addWidget(progressPanel, 0, 0);

    // Created after both panels, so it is stacked above them and still receives clicks where they
    // overlap.
    auto *icon = new ThemeIcon(this, this);
    m_themeIcon = icon;
    stack->addWidget(icon, 0, 0, Qt::AlignRight | Qt::AlignTop);

    QPointer<UpdateWindow> self(this);
    // The click only starts the coroutine; it goes on after the handler has returned, and the view
    // model keeps its own guarded pointer to the window.
    connect(download, &QPushButton::clicked, this, [self] {
        if (self)
            fireAndForget(self->m_vm->UpdateDataClick(self), QStringLiteral("update"));
    });
    connect(cancel, &QPushButton::clicked, this, [self] {
        if (self)
            fireAndForget(self->m_vm->CancelUpdateDataClick(self), QStringLiteral("cancel update"));
    });
    // Started last, when all labels and buttons of the window exist.
    fireAndForget(Core::Utils::T::InitCultureOnLoaded(this), QStringLiteral("update window texts"));
}

// Turns over this window's look alone; the program's theme is left as it is. Sheets are replaced
// as a set, so the flag must change first.
void UpdateWindow::ToggleTheme()
{
    m_light = !m_light;
    Controls::Styles::SetSheets(
        this, {QString::fromLatin1(m_light ? Controls::Styles::LightSheet : Controls::Styles::DarkSheet)});
}

} // namespace Corvanti::Settings
