#pragma once
// The message boxes of the settings pages: the toolkit's plain box (text, optional caption) and a
// question with OK and Cancel. Tests replace both to answer and record them.

#include <QString>

#include <functional>

class QWidget;

namespace Corvanti::Settings {

struct SettingsPrompts {
    static void Show(const QString &text, const QString &caption = {}, QWidget *owner = nullptr);
    // The shell's own box: "提示" notices, or with the error icon.
    static void Notify(const QString &text, const QString &caption, bool error = false, QWidget *owner = nullptr);
    // True when the user confirmed.
    static bool Ask(const QString &text, const QString &caption, QWidget *owner = nullptr);

    using ShowHandler = std::function<void(const QString &text, const QString &caption)>;
    using AskHandler = std::function<bool(const QString &text, const QString &caption)>;
    // Empty handlers restore the real boxes.
    static void SetHandlers(ShowHandler show, AskHandler ask);
};

} // namespace Corvanti::Settings
