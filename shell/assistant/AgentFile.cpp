#include "shell/assistant/AgentFile.h"

#include "common/Errors.h"
#include "common/Json.h"
#include "core/utils/AESHelper.h"

#include <QtGlobal>

CORVANTI_JSON_RECORD(Corvanti::ViewModel::AgentFileRecord, ID, key, Encrypted, Name, Model, Prompts, Description)

namespace Corvanti::ViewModel {

QString AgentFile::Key()
{
    const QString configured = qEnvironmentVariable("CORVANTI_AGENT_FILE_KEY");
    return configured.isEmpty() ? QString::fromLatin1(DefaultKey) : configured;
}

QString AgentFile::Write(const AgentFileRecord &record, const QString &key)
{
    const QByteArray json = Json::toText(record, Json::Formats::AgentFile);
    return Core::Utils::AESHelper::Encrypt(QString::fromUtf8(json), key);
}

AgentFileRecord AgentFile::Read(const QString &text, const QString &key)
{
    const QString plain = Core::Utils::AESHelper::Decrypt(text, key);
    const Json::Value json = Json::parse(plain.toUtf8());
    if (!json.is_object())
        throw FormatException(QStringLiteral("the agent file does not hold a JSON object"));
    // Imported content is foreign: every known member must have its own JSON type.
    return Json::read<AgentFileRecord>(json, Json::Formats::AgentFile.strict());
}

} // namespace Corvanti::ViewModel
