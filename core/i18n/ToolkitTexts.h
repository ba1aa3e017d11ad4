#pragma once
// The toolkit's own texts (the buttons and labels of its file and colour dialogs, the menus of text
// fields, the web pages' context menus, the product's name in window titles) in the interface
// language: Qt's translations of the interface culture, installed at start and again whenever the
// culture changes. The interface's own texts go through T; these are the ones no table of ours holds.

#include <QString>
#include <QStringList>

namespace Corvanti::Core::Utils {

class ToolkitTexts {
public:
    // Installs the translations of the current culture and follows its changes from then on.
    // Runs on the UI thread; a second call only installs again.
    static void Follow();
    // Installs the translations of a culture ("zh-CN", "ja-JP", "es-ES", "en-US"...), replacing
    // those of the one before; none for English, whose texts the toolkit carries. Answers the
    // catalogues that were found (empty when the culture has none installed).
    static QStringList Install(const QString &culture);
    // The folder Qt's translations are read from.
    static QString Folder();
    // The product's name; in the culture's language it is the application's display name, which
    // the toolkit puts into every window's title.
    static const QString ProductName;
};

} // namespace Corvanti::Core::Utils
