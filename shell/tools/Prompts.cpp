#include "shell/tools/Prompts.h"

#include <QMessageBox>

namespace Corvanti::Tools {

namespace {
Prompts::ConfirmHandler g_confirm;
Prompts::ShowHandler g_show;
} // namespace

bool Prompts::Confirm(const QString &text, const QString &caption, QWidget *owner)
{
    if (g_confirm)
        return g_confirm(text, caption);
    return QMessageBox::question(owner, caption, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) ==
           QMessageBox::Ok;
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

void Prompts::SetHandlers(ConfirmHandler confirm, ShowHandler show)
{
    g_confirm = std::move(confirm);
    g_show = std::move(show);
}

} // namespace Corvanti::Tools
