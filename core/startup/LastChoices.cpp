#include "core/startup/LastChoices.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "core/startup/AppBuilder.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace Corvanti::Core {

namespace {

QJsonObject readObject()
{
    QFile file(LastChoices::Path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void keep(const QString &name, const QJsonValue &value)
{
    QJsonObject kept = readObject();
    if (kept.value(name) == value)
        return;
    kept.insert(name, value);
    try {
        Platform::AtomicFile::WriteReplacing(LastChoices::Path(), QJsonDocument(kept).toJson(QJsonDocument::Compact));
    } catch (const std::exception &e) {
        Log::tellUser(QStringLiteral("The look or language chosen will not come back at the next start: %1.")
                          .arg(describeException(e)));
    }
}

} // namespace

QString LastChoices::Path()
{
    return QDir(AppBuilder::Root()).filePath(QStringLiteral("last-choices.json"));
}

LastChoices LastChoices::Read()
{
    const QJsonObject kept = readObject();
    LastChoices choices;
    choices.Culture = kept.value(QStringLiteral("culture")).toString();
    if (const QJsonValue day = kept.value(QStringLiteral("dayMode")); day.isBool())
        choices.DayMode = day.toBool();
    return choices;
}

void LastChoices::KeepCulture(const QString &culture)
{
    if (!culture.isEmpty())
        keep(QStringLiteral("culture"), culture);
}

void LastChoices::KeepDayMode(bool day)
{
    keep(QStringLiteral("dayMode"), day);
}

} // namespace Corvanti::Core
