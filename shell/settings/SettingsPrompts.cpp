#include "shell/settings/SettingsPrompts.h"

#include "shell/controls/popups/MessageBox.h"

#include <QMessageBox>

namespace Corvanti::Settings {

namespace {
SettingsPrompts::ShowHandler &showHandler()
{
    static SettingsPrompts::ShowHandler handler;
    return handler;
}
SettingsPrompts::AskHandler &askHandler()
{
    static SettingsPrompts::AskHandler handler;
    return handler;
}
} // namespace

void SettingsPrompts::Show(const QString &text, const QString &caption, QWidget *owner)
{
    if (showHandler()) {
        showHandler()(text, caption);
        return;
    }
    QMessageBox::information(owner, caption, text);
}

void SettingsPrompts::Notify(const QString &text, const QString &caption, bool error, QWidget *owner)
{
    if (showHandler()) {
        showHandler()(text, caption);
        return;
    }
    namespace Box = Controls::MessageBox;
    Box::MessageBox::Show(text, caption, error ? Box::MessageBoxImage::Error : Box::MessageBoxImage::None, owner);
}

bool SettingsPrompts::Ask(const QString &text, const QString &caption, QWidget *owner)
{
    if (askHandler())
        return askHandler()(text, caption);
    return QMessageBox::question(owner, caption, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void SettingsPrompts::SetHandlers(ShowHandler show, AskHandler ask)
{
    showHandler() = std::move(show);
    askHandler() = std::move(ask);
}

} // namespace Corvanti::Settings
