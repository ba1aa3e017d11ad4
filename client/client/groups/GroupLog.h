#pragma once
// "logs/group-v2.log" of the data directory, and the form a group id takes in it and in file names.
//
// A master key never reaches a log line or a file name: a "gvmk:" or "group:mk:" id is written as
// "gkh:" + the hex of the first 16 bytes of the key's SHA-256 ("gkh" + that hex in a file name).
// A "group:" + identifier id is not secret and stays as it is.

#include <QString>

namespace Quelvan::Client::Groups {

// Every master-key id inside the text replaced by its "gkh:" form.
QString MaskMasterKeys(const QString &text);

class GroupV2Log {
public:
    // Makes the folder "logs" under the data directory.
    explicit GroupV2Log(const QString &dataDirectory);
    const QString &Path() const { return m_path; }
    // Local time "yyyy-MM-dd HH:mm:ss", a blank, the masked line and CR LF, UTF-8 without BOM; one
    // append per line; a line that cannot be written is dropped.
    void Append(const QString &line) const;

private:
    QString m_path;
};

} // namespace Quelvan::Client::Groups
