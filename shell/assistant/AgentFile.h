#pragma once
// The exchanged agent file (".aip"): the agent's fields as one JSON object, enciphered under the
// agent-file key (AESHelper) and written as one Base64 text without line breaks. The format is
// what other installations read, so it stays as it is: with the shared default key the file is
// readable by anyone who has the program, and it is no place for secrets.

#include <QString>

#include <optional>

namespace Corvanti::ViewModel {

// The members in file order; an absent value is written as null.
struct AgentFileRecord {
    std::optional<QString> ID;
    std::optional<QString> key; // the prompt's lock password; lower case in the file
    bool Encrypted = false;
    std::optional<QString> Name;
    std::optional<QString> Model;
    std::optional<QString> Prompts;
    std::optional<QString> Description;
};

class AgentFile {
public:
    static constexpr const char *DefaultKey = "E0B7A3F95D2C18E64F0A7B2D9C31E58A";
    static constexpr const char *Extension = "aip";

    // CORVANTI_AGENT_FILE_KEY, DefaultKey when unset. Files open only where the key is the same.
    static QString Key();

    // The file's text (Base64, ASCII only).
    static QString Write(const AgentFileRecord &record, const QString &key);
    // Throws FormatException (or CryptographicException) for text that is not Base64, was made
    // under another key, or does not hold a JSON object of the agent's members with their types.
    // Member names are matched in any case; unknown members are ignored.
    static AgentFileRecord Read(const QString &text, const QString &key);
};

} // namespace Corvanti::ViewModel
