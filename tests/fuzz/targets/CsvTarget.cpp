// A comma-separated contact list the user imports, read as the spreadsheet import reads a .csv file.
#include "core/service/ContractReader.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <QFile>
#include <QTemporaryDir>

namespace Corvanti::Fuzz {

void RunCsv(QByteArrayView data)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("contacts.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data.toByteArray()) != data.size())
        std::abort();
    file.close();
    Core::Service::ContractReader reader;
    RejectingCleanly([&] {
        for (const QString &cell : reader.WhatsAppReader(path))
            if (cell.isEmpty())
                std::abort(); // empty fields are never returned
    });
}

QList<QByteArray> CsvSeeds()
{
    return {
        "\xef\xbb\xbfname,phone\r\nAlice,+86 139 0000 0001\r\n\"Bob, Jr.\",\"+1 \"\"555\"\"\"\r\n",
        "\"multi\nline\",,x\n,\n",
        "\"open",
    };
}

} // namespace Corvanti::Fuzz
