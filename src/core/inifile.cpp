#include "core/inifile.h"

#include "core/files.h"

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

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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
    if (text.substr(0, kBom.size()) == kBom) {
        bom_ = kBom;
        text.remove_prefix(kBom.size());
    }
    std::size_t firstLf = text.find('\n');
    if (firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r') eol_ = "\r\n";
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
            std::size_t end = (lf > 0 && text[lf - 1] == '\r') ? lf - 1 : lf;
            line.content = text.substr(0, end);
            line.eol = text.substr(end, lf + 1 - end);
            text.remove_prefix(lf + 1);
        }
        lines_.push_back(std::move(line));
    }
    index();
}

std::string IniFile::entryKey(std::string_view section, std::string_view key) {
    std::string k;
    k.reserve(section.size() + 1 + key.size());
    for (char c : section)
        k += lowerAscii(c);
    k += '\n';
    for (char c : key)
        k += lowerAscii(c);
    return k;
}

void IniFile::index() {
    entries_.clear();
    sections_.clear();
    std::optional<std::string_view> section;  // the section of the line, if any
    SectionLines* first = nullptr;            // the section's lines when it is the first of its name
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Parsed p = parse(lines_[i].content);
        if (p.kind == Parsed::Section) {
            section = p.name;
            const auto [at, added] = sections_.try_emplace(entryKey(p.name, {}), SectionLines{i, i});
            first = added ? &at->second : nullptr;
        } else if (p.kind == Parsed::Entry && section) {
            entries_.try_emplace(entryKey(*section, p.name), i);  // the first one wins
            if (first) first->lastEntry = i;
        }
    }
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const auto at = entries_.find(entryKey(section, key));
    if (at == entries_.end()) return std::nullopt;
    std::string_view v = parse(lines_[at->second].content).value;
    if (quoted(v)) v = v.substr(1, v.size() - 2);
    return std::string(v);
}

void IniFile::endLine(Line& line) const {
    if (line.eol.empty()) line.eol = eol_;
    if (line.eol == "\r") line.eol = "\r\n";  // a lone CR at the end of the file
}

void IniFile::insertAfter(std::size_t index, Line line) {
    endLine(lines_[index]);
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
        return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
    };
    if (section.empty() || breaksLines(section) || section.find(']') != section.npos ||
        trimBlanks(section) != section)
        throw std::invalid_argument("Invalid section name");
    if (key.empty() || breaksLines(key) || key.find('=') != key.npos || key.front() == '[' ||
        trimBlanks(key) != key)
        throw std::invalid_argument("Invalid key name");
    if (breaksLines(value)) throw std::invalid_argument("Line break in a setting value");

    // The reader trims blanks and drops one pair of quotes: a value that would not survive that is
    // written in quotes.
    std::string written(value);
    if (quoted(value) || trimBlanks(value) != value) written = "\"" + written + "\"";

    std::string name = entryKey(section, key);
    if (const auto at = entries_.find(name); at != entries_.end()) {
        std::string& content = lines_[at->second].content;
        content = content.substr(0, parse(content).valueStart) + written;
        return;
    }
    Line entry{std::string(key) + "=" + written, eol_};
    if (const auto at = sections_.find(entryKey(section, {})); at != sections_.end()) {
        const std::size_t after = at->second.lastEntry;
        insertAfter(after, std::move(entry));
        at->second.lastEntry = after + 1;
        entries_.emplace(std::move(name), after + 1);
        return;
    }
    if (!lines_.empty()) endLine(lines_.back());
    lines_.push_back(Line{"[" + std::string(section) + "]", eol_});
    lines_.push_back(std::move(entry));
    sections_.emplace(entryKey(section, {}), SectionLines{lines_.size() - 2, lines_.size() - 1});
    entries_.emplace(std::move(name), lines_.size() - 1);
}

std::string IniFile::text() const {
    std::string out = bom_;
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
