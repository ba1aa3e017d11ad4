#pragma once
// The message boxes and file choosers of the agent windows, as replaceable functions: the shell's
// modal MessageBox and Qt's file dialogs by default; tests put their own answers in.

#include "shell/controls/popups/MessageBox.h"

#include <QString>

#include <functional>

class QWidget;

namespace Corvanti::View::AgentDialogs {

using MessageBoxResult = Controls::MessageBox::MessageBoxResult;
using MessageBoxButton = Controls::MessageBox::MessageBoxButton;
using MessageBoxImage = Controls::MessageBox::MessageBoxImage;

// (owner, text, caption, buttons, image) -> the button that closed the box.
using ShowFn =
    std::function<MessageBoxResult(QWidget *, const QString &, const QString &, MessageBoxButton, MessageBoxImage)>;
// (owner, title, proposed file name, filter) -> the chosen path; empty when nothing was chosen.
using ChooseFn = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;

ShowFn &Show();
ChooseFn &SaveFile();
ChooseFn &OpenFile();

// Restores the defaults.
void Reset();

} // namespace Corvanti::View::AgentDialogs
