#pragma once
// Reads every cell of a contact spreadsheet (.xlsx, binary .xls or .csv) as text, sheet by sheet,
// row by row. The workbook format is told by the file's content.

#include "common/Errors.h"

#include <QString>
#include <QStringList>

namespace Corvanti::Core::Service {

// A workbook that cannot be opened or read.
class SpreadsheetError : public Corvanti::StorageException {
public:
    using StorageException::StorageException;
};

class IContractReader {
public:
    virtual ~IContractReader() = default;
    // Every cell's text in sheet, row and column order; a cell without value gives "".
    // Throws SpreadsheetError for a missing file or one that is not a workbook.
    virtual QStringList WhatsAppReader(const QString &path) = 0;
};

class ContractReader : public IContractReader {
public:
    QStringList WhatsAppReader(const QString &path) override;

    // A number cell's stored text in the reader's plain form: "13800138000", "1.5", "1E+20".
    static QString NumberText(const QString &stored);
};

} // namespace Corvanti::Core::Service
