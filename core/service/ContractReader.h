#pragma once
// Reads every cell of a contact spreadsheet (.xlsx) as text, sheet by sheet, row by row.

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace Corvanti::Core::Service {

class SpreadsheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
