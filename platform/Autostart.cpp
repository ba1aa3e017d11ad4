/*
 * Turns starting at login on and off by writing and deleting one desktop entry, and reads the
 * state back from whether that entry exists. Enable checks its input first, builds the Exec value
 * through ExecLine, and only then makes the folder and writes the file. Nothing is cached: the
 * entry on disk is the only state, so Disable and IsEnabled must be given the same entryName as
 * Enable.
 */
#include "platform/Autostart.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Corvanti::Platform::Autostart {
namespace {

// The name is joined into a path by EntryPath; with a separator, a name like ../x would land
// outside the autostart folder.
bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool hasControl(const QString &text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

// A string value of the desktop entry format: backslash is the escape character of the value.
QString escapeValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

// Characters that the desktop entry format allows in an argument only inside quotes.
bool needsQuotes(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    for (QChar c : arg)
        if (reserved.contains(c))
            return true;
    return false;
}

// The inner of two escaping layers: 50% becomes 50%%, and a$b becomes "a\$b" with its quotes.
// ExecLine then runs escapeValue over the joined words, which makes the latter "a\\$b" in the
// file.
QString quoteArgument(const QString &arg, bool always)
{
    if (!always && !needsQuotes(arg))
        return QString(arg).replace(u'%', QStringLiteral("%%"));
    QString out = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        if (c == u'%')
            out += u'%'; // a lone % would start a field code
        out += c;
    }
    out += u'"';
    return out;
}

} // namespace

QString Folder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one, since it would make the folder
    // depend on the working directory.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString EntryPath(const QString &entryName)
{
    return Folder() + u'/' + entryName + QStringLiteral(".desktop");
}

std::optional<QString> ExecLine(const QString &program, const QStringList &arguments)
{
    QStringList parts;
    const QStringList all = QStringList{program} + arguments;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString &arg = all[i];
        if (arg.isEmpty() || hasControl(arg))
            return std::nullopt;
        parts.append(quoteArgument(arg, i == 0));
    }
    return escapeValue(parts.join(u' '));
}

bool Enable(const QString &entryName, const QString &displayName, const QString &program, const QStringList &arguments)
{
    if (!isPlainName(entryName) || !QDir::isAbsolutePath(program) || hasControl(displayName))
        return false;
    const auto exec = ExecLine(program, arguments);
    if (!exec)
        return false;
    // Trimming only decides whether the name is blank; a name in use keeps its spaces.
    const QString name = escapeValue(displayName.trimmed().isEmpty() ? entryName : displayName);
    // Both values go in with one arg call: chained calls would replace a %2 inside the display
    // name with the Exec value.
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                         "X-GNOME-Autostart-enabled=true\nTerminal=false\n")
                              .arg(name, *exec);
    if (!QDir().mkpath(Folder()))
        return false;
    try {
        AtomicFile::WriteReplacing(EntryPath(entryName), entry.toUtf8(), 0644);
    } catch (const FileError &) {
        return false;
    }
    return true;
}

bool Disable(const QString &entryName)
{
    if (!isPlainName(entryName))
        return false;
    const QString path = EntryPath(entryName);
    if (!QFileInfo::exists(path))
        return true;
    return QFile::remove(path);
}

bool IsEnabled(const QString &entryName)
{
    return isPlainName(entryName) && QFileInfo(EntryPath(entryName)).isFile();
}

} // namespace Corvanti::Platform::Autostart
