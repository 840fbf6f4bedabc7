/*
 * Stores the fields of a record, reads them back by key and type, and prints them as a JSON
 * object. The setters go through one helper that keeps keys unique and preserves the order in
 * which they were first set, which is also the order of the printed output. The typed getters
 * share one linear lookup.
 */
#include "dispatch/record.h"

namespace dispatchsim {

namespace {

template <typename T>
Record& put(Record& r, std::string key, T value) {
    // A key that is already there keeps its position and only its value changes, possibly to
    // another type.
    for (auto& [k, v] : r.fields) {
        if (k == key) {
            v = std::move(value);
            return r;
        }
    }
    r.fields.emplace_back(std::move(key), std::move(value));
    return r;
}

}  // namespace

Record& Record::set(std::string key, std::string value) {
    // Wrapping in Value here fixes the variant alternative, which later decides how the field is
    // printed.
    return put(*this, std::move(key), Value(std::move(value)));
}
Record& Record::set(std::string key, bool value) {
    return put(*this, std::move(key), Value(value));
}
Record& Record::set(std::string key, std::int64_t value) {
    return put(*this, std::move(key), Value(value));
}
Record& Record::setNull(std::string key) {
    return put(*this, std::move(key), Value(nullptr));
}

// The pointer refers into the fields vector, so adding a new key may invalidate it.
const Record::Value* Record::find(const std::string& key) const {
    for (const auto& [k, v] : fields)
        if (k == key) return &v;
    return nullptr;
}

// A missing key and a value of another type both give nullopt; nothing is converted. The number
// and flag getters follow the same rule.
std::optional<std::string> Record::text(const std::string& key) const {
    const Value* v = find(key);
    if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
    return std::nullopt;
}

std::optional<std::int64_t> Record::number(const std::string& key) const {
    const Value* v = find(key);
    if (v && std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
    return std::nullopt;
}

std::optional<bool> Record::flag(const std::string& key) const {
    const Value* v = find(key);
    if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
    return std::nullopt;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned iteration matters: with a signed char, bytes from 0x80 up would be negative and
    // fail the upper range test below.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    out += "\\u00";
                    out += byteHex(c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string Record::json(std::int64_t t) const {
    std::string out = "{";
    if (t >= 0) out += "\"t\":" + std::to_string(t) + ",";
    // The event name is written unconditionally, so each field after it can start with a comma.
    out += "\"ev\":" + jsonString(ev);
    for (const auto& [key, value] : fields) {
        out += "," + jsonString(key) + ":";
        if (std::holds_alternative<std::nullptr_t>(value)) {
            out += "null";
        } else if (std::holds_alternative<bool>(value)) {
            out += std::get<bool>(value) ? "true" : "false";
        } else if (std::holds_alternative<std::int64_t>(value)) {
            out += std::to_string(std::get<std::int64_t>(value));
        } else {
            out += jsonString(std::get<std::string>(value));
        }
    }
    out += "}";
    return out;
}

}  // namespace dispatchsim
