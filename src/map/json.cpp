#include "map/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tarvik::map {
namespace {

// The map file's objects are small; a bound keeps the duplicate-key check cheap.
constexpr std::size_t kMaxMembers = 64;

class Reader {
public:
    explicit Reader(std::string_view t) : t_(t) {}

    Json document() {
        if (t_.size() > Json::kMaxInput) fail("file too large");
        Json v = value(0);
        skip();
        if (i_ != t_.size()) fail("unexpected data after the end");
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw JsonError(why + " at byte " + std::to_string(i_));
    }
    void skip() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }
    char peek() {
        skip();
        if (i_ >= t_.size()) fail("unexpected end");
        return t_[i_];
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++i_;
    }
    void literal(std::string_view word) {
        if (t_.substr(i_, word.size()) != word) fail("bad literal");
        i_ += word.size();
    }
    void count() {
        if (++values_ > Json::kMaxValues) fail("too many values");
    }

    Json value(int depth) {
        if (depth > Json::kMaxDepth) fail("nested too deep");
        count();
        Json j;
        switch (peek()) {
            case '{': j.value = object(depth); break;
            case '[': j.value = array(depth); break;
            case '"': j.value = string(); break;
            case 't': literal("true"); j.value = true; break;
            case 'f': literal("false"); j.value = false; break;
            case 'n': literal("null"); j.value = nullptr; break;
            default: j.value = number(); break;
        }
        return j;
    }

    Json::Object object(int depth) {
        expect('{');
        Json::Object o;
        if (peek() == '}') {
            ++i_;
            return o;
        }
        for (;;) {
            if (peek() != '"') fail("expected a key");
            if (o.size() >= kMaxMembers) fail("too many members in an object");
            std::string key = string();
            for (const auto& [k, v] : o)
                if (k == key) fail("duplicate key '" + key + "'");
            expect(':');
            o.emplace_back(std::move(key), value(depth + 1));
            const char c = peek();
            ++i_;
            if (c == '}') return o;
            if (c != ',') fail("expected ',' or '}'");
        }
    }

    Json::Array array(int depth) {
        expect('[');
        Json::Array a;
        if (peek() == ']') {
            ++i_;
            return a;
        }
        for (;;) {
            a.push_back(value(depth + 1));
            const char c = peek();
            ++i_;
            if (c == ']') return a;
            if (c != ',') fail("expected ',' or ']'");
        }
    }

    unsigned hex4() {
        if (i_ + 4 > t_.size()) fail("short \\u escape");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = t_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else fail("bad \\u escape");
        }
        return v;
    }

    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    std::string string() {
        expect('"');
        std::string s;
        for (;;) {
            if (i_ >= t_.size()) fail("unterminated string");
            const char c = t_[i_++];
            if (c == '"') break;
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
            if (c != '\\') {
                s += c;
            } else {
                if (i_ >= t_.size()) fail("unterminated string");
                const char e = t_[i_++];
                switch (e) {
                    case '"': s += '"'; break;
                    case '\\': s += '\\'; break;
                    case '/': s += '/'; break;
                    case 'b': s += '\b'; break;
                    case 'f': s += '\f'; break;
                    case 'n': s += '\n'; break;
                    case 'r': s += '\r'; break;
                    case 't': s += '\t'; break;
                    case 'u': {
                        unsigned cp = hex4();
                        if (cp >= 0xD800 && cp < 0xDC00) {
                            if (t_.substr(i_, 2) != "\\u") fail("lone surrogate");
                            i_ += 2;
                            const unsigned lo = hex4();
                            if (lo < 0xDC00 || lo >= 0xE000) fail("bad surrogate pair");
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        } else if (cp >= 0xDC00 && cp < 0xE000) {
                            fail("lone surrogate");
                        }
                        utf8(s, cp);
                        break;
                    }
                    default: fail("bad escape");
                }
            }
            if (s.size() > Json::kMaxString) fail("string too long");
        }
        return s;
    }

    double number() {
        // JSON's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const std::size_t start = i_;
        auto digits = [&] {
            const std::size_t from = i_;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
            return i_ - from;
        };
        if (i_ < t_.size() && t_[i_] == '-') ++i_;
        if (i_ < t_.size() && t_[i_] == '0') {
            ++i_;
        } else if (digits() == 0) {
            fail("bad value");
        }
        if (i_ < t_.size() && t_[i_] == '.') {
            ++i_;
            if (digits() == 0) fail("bad number");
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            if (digits() == 0) fail("bad number");
        }
        double v = 0;
        const auto r = std::from_chars(t_.data() + start, t_.data() + i_, v);
        if (r.ec != std::errc() || r.ptr != t_.data() + i_ || !std::isfinite(v)) fail("bad number");
        return v;
    }

    std::string_view t_;
    std::size_t i_ = 0;
    std::size_t values_ = 0;
};

void dumpString(std::string& out, const std::string& s) {
    out += '"';
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

void dump(std::string& out, const Json& j, int indent) {
    const std::string pad(std::size_t(indent) * 2, ' ');
    if (std::holds_alternative<std::nullptr_t>(j.value)) {
        out += "null";
    } else if (const bool* b = std::get_if<bool>(&j.value)) {
        out += *b ? "true" : "false";
    } else if (const double* d = std::get_if<double>(&j.value)) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, std::isfinite(*d) ? *d : 0.0);
        out.append(buf, r.ptr);
    } else if (const std::string* s = std::get_if<std::string>(&j.value)) {
        dumpString(out, *s);
    } else if (const Json::Array* a = std::get_if<Json::Array>(&j.value)) {
        if (a->empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t k = 0; k < a->size(); ++k) {
            out += pad + "  ";
            dump(out, (*a)[k], indent + 1);
            out += k + 1 < a->size() ? ",\n" : "\n";
        }
        out += pad + "]";
    } else if (const Json::Object* o = std::get_if<Json::Object>(&j.value)) {
        if (o->empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (std::size_t k = 0; k < o->size(); ++k) {
            out += pad + "  ";
            dumpString(out, (*o)[k].first);
            out += ": ";
            dump(out, (*o)[k].second, indent + 1);
            out += k + 1 < o->size() ? ",\n" : "\n";
        }
        out += pad + "}";
    }
}

}  // namespace

Json Json::parse(std::string_view text) {
    return Reader(text).document();
}

std::string Json::dump() const {
    std::string out;
    map::dump(out, *this, 0);
    out += '\n';
    return out;
}

const Json::Object& Json::object(const char* what) const {
    if (const Object* o = std::get_if<Object>(&value)) return *o;
    throw JsonError(std::string(what) + " is not an object");
}

const Json::Array& Json::array(const char* what) const {
    if (const Array* a = std::get_if<Array>(&value)) return *a;
    throw JsonError(std::string(what) + " is not an array");
}

double Json::number(const char* what) const {
    if (const double* d = std::get_if<double>(&value)) return *d;
    throw JsonError(std::string(what) + " is not a number");
}

const std::string& Json::string(const char* what) const {
    if (const std::string* s = std::get_if<std::string>(&value)) return *s;
    throw JsonError(std::string(what) + " is not a text");
}

bool Json::boolean(const char* what) const {
    if (const bool* b = std::get_if<bool>(&value)) return *b;
    throw JsonError(std::string(what) + " is not true or false");
}

const Json* Json::find(std::string_view key) const {
    const Object* o = std::get_if<Object>(&value);
    if (!o) return nullptr;
    for (const auto& [k, v] : *o)
        if (k == key) return &v;
    return nullptr;
}

const Json& Json::at(std::string_view key) const {
    if (const Json* j = find(key)) return *j;
    throw JsonError("missing '" + std::string(key) + "'");
}

}  // namespace tarvik::map
