#include "shell/assistant/AgentDialogs.h"

#include <QDir>
#include <QFileDialog>

namespace Corvanti::View::AgentDialogs {

namespace {

MessageBoxResult showBox(QWidget *owner, const QString &text, const QString &caption, MessageBoxButton buttons,
                         MessageBoxImage image)
{
    return Controls::MessageBox::MessageBox::Show(text, caption, buttons, image, owner);
}

// The choosers start in the user's home folder: the program's working folder is the install's.
QString saveFile(QWidget *owner, const QString &title, const QString &name, const QString &filter)
{
    return QFileDialog::getSaveFileName(owner, title, QDir::home().filePath(name), filter);
}

QString openFile(QWidget *owner, const QString &title, const QString &, const QString &filter)
{
    return QFileDialog::getOpenFileName(owner, title, QDir::homePath(), filter);
}

ShowFn g_show = showBox;
ChooseFn g_save = saveFile;
ChooseFn g_open = openFile;

} // namespace

ShowFn &Show()
{
    return g_show;
}

ChooseFn &SaveFile()
{
    return g_save;
}

ChooseFn &OpenFile()
{
    return g_open;
}

void Reset()
{
    g_show = showBox;
    g_save = saveFile;
    g_open = openFile;
}

} // namespace Corvanti::View::AgentDialogs
