#pragma once
// Shared pieces of the control tests: a window with the day sheets, pixel reads, and small view
// models standing in for the ones the controls bind to.

#include "common/viewmodel/ObservableObject.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Styles.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace Corvanti::Testing {

// A shown window carrying the light, buttons and icons sheets.
class StyledHost {
public:
    explicit StyledHost(QSize size = {400, 300})
    {
        Controls::Styles::SetSheets(&window, Controls::Styles::ThemeSheets(true));
        layout = new QVBoxLayout(&window);
        window.resize(size);
    }
    template <typename W>
    W *add(W *widget)
    {
        layout->addWidget(widget);
        return widget;
    }
    void show()
    {
        window.show();
        QApplication::processEvents();
        (void)QTest::qWaitForWindowExposed(&window);
        QApplication::processEvents();
    }

    QWidget window;
    QVBoxLayout *layout;
};

// A shown window carrying the main window's sheets of both looks, as the main window does: the look
// in force (Styles::ApplyTheme) picks the rules that apply.
class MainWindowSheetsHost : public StyledHost {
public:
    explicit MainWindowSheetsHost(QSize size = {400, 300}) : StyledHost(size)
    {
        Controls::Styles::SetLookSheets(&window, QStringLiteral("res://Corvanti/View/MainWindow.light.css"),
                                        QStringLiteral("res://Corvanti/View/MainWindow.dark.css"),
                                        {QString::fromLatin1(Controls::Styles::ButtonsSheet),
                                         QString::fromLatin1(Controls::Styles::IconsSheet)});
    }
};

// The colour painted at a point of a widget (its own coordinates).
inline QColor pixelAt(QWidget *widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

inline QColor centreOf(QWidget *widget)
{
    return pixelAt(widget, widget->rect().center());
}

// An account's hosted page as the account entries see it.
class FakePage : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE setID)
    Q_PROPERTY(QString AppImage READ AppImage WRITE setAppImage)
    Q_PROPERTY(QString AppName READ AppName WRITE setAppName)
    Q_PROPERTY(QString CurrentUser READ CurrentUser WRITE setCurrentUser)
    Q_PROPERTY(bool FinishLoadedApp READ FinishLoadedApp WRITE setFinishLoadedApp)
    Q_PROPERTY(int UnreadMessageCount READ UnreadMessageCount WRITE setUnreadMessageCount)
    CORVANTI_OBSERVABLE(QString, ID)
    CORVANTI_OBSERVABLE(QString, AppImage)
    CORVANTI_OBSERVABLE(QString, AppName)
    CORVANTI_OBSERVABLE(QString, CurrentUser)
    CORVANTI_OBSERVABLE(bool, FinishLoadedApp)
    CORVANTI_OBSERVABLE(int, UnreadMessageCount)
public:
    explicit FakePage(const QString &id, QObject *parent = nullptr) : ObservableObject(parent)
    {
        setID(id);
        setAppName(QStringLiteral("account ") + id);
    }
    Q_INVOKABLE void Refresh() { ++refreshes; }
    int refreshes = 0;
};

// A workspace view: the account entries call its commands by name.
class AppCenterView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    Q_INVOKABLE void MoveUp(QObject *sender, QVariant) { record("MoveUp", sender); }
    Q_INVOKABLE void MoveDown(QObject *sender, QVariant) { record("MoveDown", sender); }
    Q_INVOKABLE void Sleep(QObject *sender, QVariant) { record("Sleep", sender); }
    Q_INVOKABLE void EditChat(QObject *sender, QVariant) { record("EditChat", sender); }
    Q_INVOKABLE void DeleteChat(QObject *sender, QVariant) { record("DeleteChat", sender); }
    Q_INVOKABLE void DropExchange(QString targetid, QString sourceid)
    {
        calls << QStringLiteral("DropExchange(%1,%2)").arg(targetid, sourceid);
    }
    QStringList calls;

private:
    void record(const char *name, QObject *sender)
    {
        calls << QStringLiteral("%1(%2)").arg(QString::fromLatin1(name), sender->property("Tag").toString());
    }
};

// A generic view model with any properties set by name, and commands that record their sender.
class CommandRecorder : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void Delete(QObject *sender, QVariant) { record("Delete", sender); }
    Q_INVOKABLE void DeleteItem(QObject *sender, QVariant) { record("DeleteItem", sender); }
    Q_INVOKABLE void OnItemClick(QObject *sender, QVariant) { record("OnItemClick", sender); }
    Q_INVOKABLE void OnSendMsg(QObject *sender, QVariant) { record("OnSendMsg", sender); }
    QStringList calls;
    QList<ObservableObject *> contexts;

private:
    void record(const char *name, QObject *sender)
    {
        calls << QString::fromLatin1(name);
        contexts << Controls::DataContextOf(sender);
    }
};

} // namespace Corvanti::Testing
