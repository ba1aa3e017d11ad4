/*
 * Runs modal open and save dialogs and returns the one chosen path. Both pickers build a dialog
 * over the shared owner window, set its mode, and hand it to run, which adds the type filters and
 * waits for the user. The small text helpers prepare filters, name and suffix without touching a
 * dialog.
 */
#include "client/ui/desktop/NativeFilePicker.h"

#include <QFileDialog>

namespace Quelvan::Controls::Desktop {
namespace {

constexpr qsizetype MaxSuggestedNameLength = 1023;

// Blocks until the dialog closes. Cancelling and an empty selection both give none, so callers
// have one case to handle.
std::optional<QString> run(QFileDialog &dialog, const FileFilter &filter)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const QStringList filters = NativeFilePicker::NameFilters(filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

} // namespace

// Returned by reference so that the host can assign it. The QPointer turns null when the window is
// destroyed, and a later dialog then simply has no parent.
QPointer<QWidget> &NativeFilePicker::OwnerHwnd()
{
    static QPointer<QWidget> owner;
    return owner;
}

// Blank patterns are dropped: "Images" with "*.png; ;*.jpg" becomes "Images (*.png *.jpg)".
QStringList NativeFilePicker::NameFilters(const FileFilter &filter)
{
    QStringList filters;
    for (const auto &[label, patterns] : filter) {
        QStringList parts = patterns.split(u';', Qt::SkipEmptyParts);
        for (QString &part : parts)
            part = part.trimmed();
        parts.removeAll(QString());
        if (parts.isEmpty())
            parts.append(QStringLiteral("*"));
        filters.append(label.trimmed() + QStringLiteral(" (") + parts.join(u' ') + u')');
    }
    return filters;
}

QString NativeFilePicker::SuggestedName(const QString &suggestedName)
{
    return suggestedName.left(MaxSuggestedNameLength);
}

QString NativeFilePicker::DefaultSuffix(const QString &defaultExtension)
{
    QString suffix = defaultExtension.trimmed();
    // Only leading dots go, so " .tar.gz" gives "tar.gz".
    while (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    return suffix;
}

std::optional<QString> NativeFilePicker::PickOpenFile(const QString &title, const FileFilter &filter)
{
    QFileDialog dialog(OwnerHwnd().data(), title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog, filter);
}

std::optional<QString> NativeFilePicker::PickSaveFile(const QString &title, const FileFilter &filter,
                                                      const QString &suggestedName, const QString &defaultExtension)
{
    QFileDialog dialog(OwnerHwnd().data(), title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt appends this suffix when the user types a name without one.
    dialog.setDefaultSuffix(DefaultSuffix(defaultExtension));
    const QString name = SuggestedName(suggestedName);
    if (!name.isEmpty())
        dialog.selectFile(name);
    return run(dialog, filter);
}

} // namespace Quelvan::Controls::Desktop
