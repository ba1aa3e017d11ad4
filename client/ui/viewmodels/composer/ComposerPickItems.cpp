/*
 * Builds names for the composer's temporary files from random hex or a checked id, plus an
 * extension taken from a download address. Text from outside enters a name only after a character
 * and length check.
 */
#include "client/ui/viewmodels/composer/ComposerPickItems.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUuid>

namespace Quelvan::Controls::ViewModels::ComposerTempNames {

namespace {

bool isPlainAscii(QChar c, bool allowDashes)
{
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
        return true;
    return allowDashes && (u == u'-' || u == u'_');
}

QString newHex()
{
    // Id128 writes the 32 hex digits without braces or dashes.
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

QString UrlExtension(const QString &url, const QString &fallback)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return fallback;
    const QString path = parsed.path();
    // Without a slash lastIndexOf gives -1, so the whole path is the name. The dot is sought in
    // this last segment only: "/a.b/c" has no extension.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return fallback;
    const QString extension = name.mid(dot);
    // Only a short, plain extension reaches a file name: nothing that could climb out of the folder.
    if (extension.size() < 2 || extension.size() > 6)
        return fallback;
    // Starts behind the dot; "x.tar.gz" yields ".gz".
    for (qsizetype i = 1; i < extension.size(); ++i)
        if (!isPlainAscii(extension[i], false))
            return fallback;
    return extension;
}

QString VoiceFile()
{
    return QStringLiteral("quelvan-voice-") + newHex() + QStringLiteral(".wav");
}

QString GifFile(const QString &downloadUrl)
{
    return QStringLiteral("quelvan-gif-") + newHex() + UrlExtension(downloadUrl, QStringLiteral(".mp4"));
}

QString GifPreviewFile(const QString &id, const QString &previewUrl)
{
    bool plain = !id.isEmpty() && id.size() <= 64;
    for (qsizetype i = 0; plain && i < id.size(); ++i)
        plain = isPlainAscii(id[i], true);
    // The hash is stable, so the same id finds its cached preview again.
    const QString stem =
        plain ? id : QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    return stem + UrlExtension(previewUrl, QStringLiteral(".webp"));
}

} // namespace Quelvan::Controls::ViewModels::ComposerTempNames
