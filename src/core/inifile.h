#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvik {

// The text of a settings file in the Windows profile-file layout: section lines ("[name]") and entry lines
// ("key=value"). Section and key names match without regard to ASCII letter case, and the first matching
// entry wins (also across repeated sections of one name). Values are read with the blanks around them
// removed and one matching pair of quotes around them dropped. CRLF and LF files both read; a UTF-8
// byte-order mark is skipped. Changing an entry touches only its own line: every other line (comments,
// unknown keys and sections, blank lines) keeps its bytes, and new lines take the file's line ending.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string_view text);

    // The value of [section] key, or nothing when the key is absent.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Replaces the value of the first matching entry in place, or adds the key at the end of the first
    // section of that name, or adds the section at the end of the file. A value that would read back
    // differently (blanks at either end, or the same quote at both ends) is written in quotes. Throws
    // std::invalid_argument for a section, key or value that cannot be written without breaking the
    // file's lines (line breaks, NUL, "]" in a section name, "=" in a key, an empty name).
    void set(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;

    // The line ending that lines added to the file `text` take: that of its first line feed, else "\n".
    static std::string lineEndingOf(std::string_view text);
    const std::string& lineEnding() const { return eol_; }

private:
    struct Line {
        std::string content;  // without the line ending
        std::string eol;      // "\r\n", "\n", or empty on a last line without one
    };
    // The first section of a name: its header line and its last entry (or the header).
    struct SectionLines {
        std::size_t header = 0;
        std::size_t lastEntry = 0;
    };
    void endLine(Line& line) const;
    void insertAfter(std::size_t index, Line line);
    void index();  // builds the two maps below from the lines
    static std::string entryKey(std::string_view section, std::string_view key);
    static void putEntryKey(std::string_view section, std::string_view key, std::string& out);

    // Hashes std::string and std::string_view alike, so that a lookup needs no key string of its own.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::string bom_;
    std::vector<Line> lines_;
    std::string eol_ = "\n";
    // Where each name is, so that reading or changing an entry does not parse the whole file: the line
    // of the first entry of each section and key (names in lower case, joined by a line feed, which no
    // name holds), and the first section of each name. Built at the first set() (a file loaded for one
    // read is scanned instead) and kept up to date by set().
    bool indexed_ = false;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> entries_;
    std::string lookupKey_;  // the key set() looks up, kept to reuse its buffer
    std::unordered_map<std::string, SectionLines> sections_;
};

// The whole contents of a file, or nothing when it does not exist (nor its folder). Other failures throw
// std::runtime_error with the system's description.
std::optional<std::string> readWholeFile(const std::string& path);

// Replaces a file's contents so that a crash or power cut at any moment leaves either the old or the new
// contents: writes path + ".tmp" in the same folder, syncs it, renames it over the file and syncs the
// folder. A symbolic link is followed. The file keeps its permissions; a new file gets mode 0600.
// `beforeRename` runs after the temporary file is complete and synced (tests interrupt the write there).
// Failures throw std::runtime_error with the system's description; the old file is then unchanged.
void replaceFileContents(const std::string& path, std::string_view contents,
                         const std::function<void()>& beforeRename = {});

}  // namespace tarvik
