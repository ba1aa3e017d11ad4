#include "shell/tools/Prompts.h"

#include "shell/controls/popups/MessageBox.h"

#include <QMessageBox>

namespace Corvanti::Tools {

namespace {
Prompts::ConfirmHandler g_confirm;
Prompts::ShowHandler g_show;
Prompts::MessageHandler g_message;
} // namespace

bool Prompts::Confirm(const QString &text, const QString &caption, QWidget *owner)
{
    if (g_confirm)
        return g_confirm(text, caption);
    using namespace Controls::MessageBox;
    return MessageBox::Show(text, caption, MessageBoxButton::OKCancel, MessageBoxImage::Question, owner) ==
           MessageBoxResult::OK;
}

void Prompts::Notify(const QString &text, QWidget *owner)
{
    if (g_show) {
        g_show(text);
        return;
    }
    Controls::MessageBox::MessageBox::Show(text, owner);
}

void Prompts::Show(const QString &text, QWidget *owner)
{
    if (g_show) {
        g_show(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, owner);
    box.exec();
}

void Prompts::Message(const QString &text, const QString &caption, QWidget *owner)
{
    if (g_message) {
        g_message(text, caption);
        return;
    }
    if (g_show) {
        g_show(text);
        return;
    }
    Controls::MessageBox::MessageBox::Show(text, caption, owner);
}

void Prompts::SetMessageHandler(MessageHandler handler)
{
    g_message = std::move(handler);
}

void Prompts::SetHandlers(ConfirmHandler confirm, ShowHandler show)
{
    g_confirm = std::move(confirm);
    g_show = std::move(show);
}

} // namespace Corvanti::Tools
