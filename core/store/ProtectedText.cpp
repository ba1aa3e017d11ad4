#include "core/store/ProtectedText.h"

#include "common/Logging.h"
#include "platform/ProtectedData.h"

namespace Corvanti::Core::Store {

namespace {
const QString Prefix = QStringLiteral("protected:");
}

QString ProtectText(const QString &clear)
{
    return Prefix + QString::fromLatin1(Platform::ProtectedData::Protect(clear.toUtf8()).toBase64());
}

bool IsProtectedText(const QString &stored)
{
    return stored.startsWith(Prefix);
}

QString UnprotectText(const QString &stored, const QString &field)
{
    if (!stored.startsWith(Prefix))
        return stored;
    try {
        return QString::fromUtf8(
            Platform::ProtectedData::Unprotect(QByteArray::fromBase64(stored.mid(Prefix.size()).toLatin1())));
    } catch (const std::exception &e) {
        // Saved for another user or with a lost key: the secret is gone, the record stays usable.
        Log::tellUser(QStringLiteral("A protected %1 could not be read: %2.").arg(field, QString::fromUtf8(e.what())));
        return QString();
    }
}

Json::Value ProtectedText::write(const QString &clear, const Json::Options &o)
{
    return Json::Codec<QString>::write(clear.isEmpty() ? clear : ProtectText(clear), o);
}

void ProtectedText::read(const Json::Value &v, QString &out, const Json::Options &o, const char *field)
{
    if (v.is_string())
        out = UnprotectText(QString::fromStdString(v.get<std::string>()), QString::fromUtf8(field));
    else
        Json::Codec<QString>::read(v, out, o);
}

} // namespace Corvanti::Core::Store
