#pragma once
// The message boxes of the customer tools: a question with OK and Cancel, and a plain notice.
// Tests replace both to answer and record them.

#include <QString>

#include <functional>

class QWidget;

namespace Corvanti::Tools {

struct Prompts {
    // The shell's box with the question icon, OK and Cancel; true when the user pressed OK.
    static bool Confirm(const QString &text, const QString &caption, QWidget *owner = nullptr);
    // The shell's box with the text alone (the grid's row buttons).
    static void Notify(const QString &text, QWidget *owner = nullptr);
    // The toolkit's own box (the edit forms).
    static void Show(const QString &text, QWidget *owner = nullptr);

    // The shell's box with the text and a caption.
    static void Message(const QString &text, const QString &caption, QWidget *owner = nullptr);

    using ConfirmHandler = std::function<bool(const QString &text, const QString &caption)>;
    using ShowHandler = std::function<void(const QString &text)>;
    // Empty handlers restore the real message boxes.
    static void SetHandlers(ConfirmHandler confirm, ShowHandler show);
    using MessageHandler = std::function<void(const QString &text, const QString &caption)>;
    // Answers Message(); without it Message() goes to the show handler, when one is set.
    static void SetMessageHandler(MessageHandler handler);
};

} // namespace Corvanti::Tools
