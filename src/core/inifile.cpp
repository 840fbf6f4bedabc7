/*
 * Holds the text of a settings file as lines, each with its own line ending, so that text() gives
 * back untouched lines byte for byte. parse decides what a line is, for reading and writing alike.
 * value scans the lines until the first set builds an index of line numbers; from then on it looks
 * entries up there, and set and insertAfter must keep those numbers in step with the lines. Whole
 * files are read and replaced through the real file system.
 */
#include "core/inifile.h"

#include "core/files.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tarvik {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

constexpr char lowerAscii(char c) {
    // Bytes outside A to Z, those of UTF-8 letters included, stay as they are whatever the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// lowerAscii as a table, for the index keys built for every entry of every write: a lookup per byte
// instead of two comparisons.
constexpr std::array<char, 256> kLowerAscii = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = lowerAscii(static_cast<char>(c));
    return table;
}();

// Writes name.size() bytes without checking for room and returns the place after them, so that
// calls can be chained. The cast keeps a byte above 127 from becoming a negative index.
char* putLower(std::string_view name, char* out) {
    const char* table = kLowerAscii.data();
    for (const char* c = name.data(); c != name.data() + name.size(); ++c)
        *out++ = table[static_cast<unsigned char>(*c)];
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

bool quoted(std::string_view v) {
    return v.size() >= 2 && isQuote(v.front()) && v.front() == v.back();
}

// What one line of the file is.
struct Parsed {
    enum Kind { Other, Section, Entry } kind = Other;
    std::string_view name;       // section name or key
    std::size_t valueStart = 0;  // entries: where the value begins (after "=" and blanks)
    std::string_view value;      // entries: trimmed, quotes still on
};

// The views in the result point into the line and hold only while it is unchanged. For "key = 'a
// b' " the name is "key", valueStart is 6 and the value is 'a b' with its quotes.
Parsed parse(std::string_view line) {
    Parsed p;
    std::string_view s = trimBlanks(line);
    if (!s.empty() && s.front() == '[') {
        std::size_t close = s.find(']');
        if (close != std::string_view::npos) {
            p.kind = Parsed::Section;
            p.name = trimBlanks(s.substr(1, close - 1));
        }
        return p;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return p;
    p.kind = Parsed::Entry;
    p.name = trimBlanks(line.substr(0, eq));
    std::size_t v = eq + 1;
    while (v < line.size() && isBlank(line[v]))
        ++v;
    p.valueStart = v;
    p.value = trimBlanks(line.substr(v));
    return p;
}

}  // namespace

IniFile::IniFile(std::string_view text) {
    // Kept apart from the lines, or the mark would hide a "[" at the start of the first one.
    if (text.substr(0, kBom.size()) == kBom) {
        bom_ = kBom;
        text.remove_prefix(kBom.size());
    }
    eol_ = lineEndingOf(text);
    lines_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        Line line;
        if (lf == std::string_view::npos) {
            line.content = text;
            if (!line.content.empty() && line.content.back() == '\r') {
                line.content.pop_back();
                line.eol = "\r";
            }
            text = {};
        } else {
            // The CR of a CR LF belongs to the ending: for "a\r\n" lf is 2 and end 1, so the
            // content is "a" and the ending takes both characters.
            std::size_t end = (lf > 0 && text[lf - 1] == '\r') ? lf - 1 : lf;
            line.content = text.substr(0, end);
            line.eol = text.substr(end, lf + 1 - end);
            text.remove_prefix(lf + 1);
        }
        lines_.push_back(std::move(line));
    }
}

void IniFile::putEntryKey(std::string_view section, std::string_view key, std::string& out) {
    // The LF between the names cannot occur in a name read from a line, so section "ab" with key
    // "c" stays apart from "a" with "bc". The whole string is filled with it first, then the names
    // overwrite all but that one.
    out.assign(section.size() + 1 + key.size(), '\n');
    putLower(key, putLower(section, out.data()) + 1);
}

std::string IniFile::entryKey(std::string_view section, std::string_view key) {
    std::string k;
    putEntryKey(section, key, k);
    return k;
}

void IniFile::index() {
    indexed_ = true;
    entries_.clear();
    sections_.clear();
    entries_.reserve(lines_.size());
    // Entries above the first section header stay out of the index, just as the scan in value
    // passes them over.
    std::optional<std::string_view> section;  // the section of the line, if any
    SectionLines* first = nullptr;            // the section's lines when it is the first of its name
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Parsed p = parse(lines_[i].content);
        if (p.kind == Parsed::Section) {
            section = p.name;
            // The header stands in as the last entry until one is found, so a first entry can go
            // right below it.
            const auto [at, added] = sections_.try_emplace(entryKey(p.name, {}), SectionLines{i, i});
            // A repeated header adds its entries under the same name but leaves lastEntry alone:
            // with "[A]", "x=1", "[B]", "[A]", "y=2" a new key of A goes in after "x=1".
            first = added ? &at->second : nullptr;
        } else if (p.kind == Parsed::Entry && section) {
            entries_.try_emplace(entryKey(*section, p.name), i);  // the first one wins
            if (first) first->lastEntry = i;
        }
    }
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    std::optional<std::size_t> line;
    if (indexed_) {
        if (const auto at = entries_.find(entryKey(section, key)); at != entries_.end()) line = at->second;
    } else {
        // A file read for one value (every settings read loads the file afresh) is scanned once: building
        // the index would cost more than the scan.
        bool inSection = false;
        for (std::size_t i = 0; i < lines_.size() && !line; ++i) {
            Parsed p = parse(lines_[i].content);
            if (p.kind == Parsed::Section)
                inSection = sameName(p.name, section);
            else if (p.kind == Parsed::Entry && inSection && sameName(p.name, key))
                line = i;
        }
    }
    // An entry with nothing after its "=" gives an empty string instead.
    if (!line) return std::nullopt;
    std::string_view v = parse(lines_[*line].content).value;
    if (quoted(v)) v = v.substr(1, v.size() - 2);
    return std::string(v);
}

void IniFile::endLine(Line& line) const {
    // Without an ending the line would run together with the one added after it.
    if (line.eol.empty()) line.eol = eol_;
    if (line.eol == "\r") line.eol = "\r\n";  // a lone CR at the end of the file
}

// The caller enters the new line in the index itself. Positions equal to index stay, as that line
// does not move.
void IniFile::insertAfter(std::size_t index, Line line) {
    endLine(lines_[index]);
    if (index + 1 == lines_.size()) {  // a new last line: nothing moves
        lines_.push_back(std::move(line));
        return;
    }
    // Every line after it moves down by one.
    for (auto& [name, at] : entries_)
        if (at > index) ++at;
    for (auto& [name, lines] : sections_) {
        if (lines.header > index) ++lines.header;
        if (lines.lastEntry > index) ++lines.lastEntry;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(line));
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
    auto breaksLines = [](std::string_view s) {
        return s.find('\n') != s.npos || s.find('\r') != s.npos || s.find('\0') != s.npos;
    };
    // The checks run before any change, so a throw leaves the lines as they were. A "]" would end
    // the name early, and outer blanks would be lost on reading back.
    if (section.empty() || breaksLines(section) || section.find(']') != section.npos ||
        trimBlanks(section) != section)
        throw std::invalid_argument("Invalid section name");
    // A "=" would cut the key short, and a leading "[" could make the line read as a header.
    if (key.empty() || breaksLines(key) || key.find('=') != key.npos || key.front() == '[' ||
        trimBlanks(key) != key)
        throw std::invalid_argument("Invalid key name");
    if (breaksLines(value)) throw std::invalid_argument("Line break in a setting value");

    // The reader trims blanks and drops one pair of quotes: a value that would not survive that is
    // written in quotes.
    const bool quote = quoted(value) || trimBlanks(value) != value;
    auto putValue = [&](std::string& line) {
        line.reserve(line.size() + value.size() + (quote ? 2 : 0));
        // A value "x" that has its own quotes is written as ""x"", so that value, which takes off
        // one pair, returns it unchanged.
        if (quote) line += '"';
        line += value;
        if (quote) line += '"';
    };

    if (!indexed_) index();
    putEntryKey(section, key, lookupKey_);
    if (const auto at = entries_.find(std::string_view(lookupKey_)); at != entries_.end()) {
        // An indexed entry line keeps its "key=" (its key never starts with "["): the value starts after
        // the first "=" and the blanks after it.
        std::string& content = lines_[at->second].content;
        std::size_t valueStart = content.find('=') + 1;
        while (valueStart < content.size() && isBlank(content[valueStart]))
            ++valueStart;
        // Only the old value is cut off; the key's spelling, the blanks and the line ending stay,
        // so "key = old" becomes "key = new".
        content.resize(valueStart);
        putValue(content);
        return;
    }
    std::string name = lookupKey_;
    Line entry{std::string(key) + "=", eol_};
    putValue(entry.content);
    if (const auto at = sections_.find(entryKey(section, {})); at != sections_.end()) {
        // The new line goes below the last entry, not at the section's end, so blank lines or
        // remarks that close the section stay beneath it.
        const std::size_t after = at->second.lastEntry;
        insertAfter(after, std::move(entry));
        // insertAfter moves only positions beyond the given line, so this one, equal to it, has to
        // be moved here.
        at->second.lastEntry = after + 1;
        entries_.emplace(std::move(name), after + 1);
        return;
    }
    if (!lines_.empty()) endLine(lines_.back());
    lines_.push_back(Line{"[" + std::string(section) + "]", eol_});
    lines_.push_back(std::move(entry));
    // After the two additions the header is the last line but one and its entry the last.
    sections_.emplace(entryKey(section, {}), SectionLines{lines_.size() - 2, lines_.size() - 1});
    entries_.emplace(std::move(name), lines_.size() - 1);
}

std::string IniFile::lineEndingOf(std::string_view text) {
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    const std::size_t firstLf = text.find('\n');
    // The first line break alone decides, and a text without one gets "\n". The test for firstLf >
    // 0 comes before the look at the byte in front of it.
    return firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r' ? "\r\n" : "\n";
}

std::string IniFile::text() const {
    std::size_t size = bom_.size();
    for (const Line& line : lines_)
        size += line.content.size() + line.eol.size();
    std::string out;
    out.reserve(size);
    out += bom_;
    for (const Line& line : lines_) {
        out += line.content;
        out += line.eol;
    }
    return out;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    return posixFiles().readWhole(path);
}

void replaceFileContents(const std::string& path, std::string_view contents,
                         const std::function<void()>& beforeRename) {
    posixFiles().replace(path, contents, beforeRename);
}

}  // namespace tarvik
