#pragma once
// The open and save dialogs: Qt's own file dialog (the same on every desktop), modal over the
// client's top-level window.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QWidget;

namespace Quelvan::Controls::Desktop {

// One choice of the dialog's type list: its label and its patterns separated by ";" ("*.png;*.jpg").
using FileFilter = QList<std::pair<QString, QString>>;

namespace NativeFilePicker {

// The client's top-level window, set by the host view; the dialogs' parent (none until set).
QPointer<QWidget> &OwnerHwnd();

// Qt's name filters for the pairs: "label (*.png *.jpg)"; a pair without patterns lists every file.
QStringList NameFilters(const FileFilter &filter);
// The suggested name as the save dialog takes it: at most 1023 characters.
QString SuggestedName(const QString &suggestedName);
// The extension without blanks and leading dots; empty when there is none.
QString DefaultSuffix(const QString &defaultExtension);

// The chosen path, or none when the user cancelled. The first filter is selected.
std::optional<QString> PickOpenFile(const QString &title, const FileFilter &filter);
std::optional<QString> PickSaveFile(const QString &title, const FileFilter &filter, const QString &suggestedName,
                                    const QString &defaultExtension);

} // namespace NativeFilePicker
} // namespace Quelvan::Controls::Desktop
