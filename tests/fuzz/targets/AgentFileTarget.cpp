// An ".aip" agent file someone hands the user: its text read as the import reads it (UTF-8, a BOM
// dropped, then deciphered under the agent-file key and read as the agent's members). Mode 1
// enciphers the input first, so that the reading of the JSON is reached. A file that reads writes
// back to one that reads the same.
#include "core/utils/AESHelper.h"
#include "shell/assistant/AgentFile.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

namespace Corvanti::Fuzz {

using ViewModel::AgentFile;
using ViewModel::AgentFileRecord;

namespace {

bool same(const AgentFileRecord &a, const AgentFileRecord &b)
{
    return a.ID == b.ID && a.key == b.key && a.Encrypted == b.Encrypted && a.Name == b.Name && a.Model == b.Model &&
           a.Prompts == b.Prompts && a.Description == b.Description;
}

} // namespace

void RunAgentFile(QByteArrayView data)
{
    InputReader in(data);
    const quint8 mode = in.byte();
    const QByteArray rest = in.rest();
    const QString key = AgentFile::Key();
    RejectingCleanly([&] {
        QString text =
            (mode & 1) ? Core::Utils::AESHelper::Encrypt(QString::fromUtf8(rest), key) : QString::fromUtf8(rest);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        const AgentFileRecord record = AgentFile::Read(text, key);
        const AgentFileRecord again = AgentFile::Read(AgentFile::Write(record, key), key);
        if (!same(record, again)) {
            std::fprintf(stderr, "agent file: a read file does not write back the same\n");
            std::abort();
        }
    });
}

QList<QByteArray> AgentFileSeeds()
{
    AgentFileRecord full;
    full.ID = QStringLiteral("6650f0a1c2d3e4f5a6b7c8d9");
    full.key = QStringLiteral("lock-1234");
    full.Encrypted = true;
    full.Name = QStringLiteral("外贸客服");
    full.Model = QStringLiteral("gpt-4o-mini");
    full.Prompts = QStringLiteral("You answer buyers politely.\n\"Quotes\" and \\ stay.");
    full.Description = QStringLiteral("Replies to customers");
    AgentFileRecord bare;
    bare.Name = QStringLiteral("Plain");
    const QString key = AgentFile::Key();
    QList<QByteArray> seeds;
    seeds << QByteArray(1, char(0)) + AgentFile::Write(full, key).toLatin1();
    seeds << QByteArray(1, char(0)) + QByteArray("\xEF\xBB\xBF") + AgentFile::Write(bare, key).toLatin1();
    seeds
        << QByteArray(1, char(1)) +
               QByteArray(
                   R"({"ID":null,"Key":"k","Encrypted":false,"Name":"n","Model":null,"Prompts":"p","Description":null})");
    seeds << QByteArray(1, char(1)) + QByteArray(R"({"name":"case","encrypted":true,"extra":[1,2,3]})");
    return seeds;
}

} // namespace Corvanti::Fuzz
