#pragma once

// One line of the simulator's record: an event name and ordered fields, printed as one JSON object.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dispatch/bytes.h"

namespace dispatchsim {

struct Record {
    using Value = std::variant<std::nullptr_t, bool, std::int64_t, std::string>;

    std::string ev;
    std::vector<std::pair<std::string, Value>> fields;

    explicit Record(std::string event) : ev(std::move(event)) {}

    Record& set(std::string key, std::string value);
    Record& set(std::string key, const char* value) { return set(std::move(key), std::string(value)); }
    Record& set(std::string key, bool value);
    Record& set(std::string key, std::int64_t value);
    Record& set(std::string key, int value) { return set(std::move(key), static_cast<std::int64_t>(value)); }
    Record& set(std::string key, std::size_t value) {
        return set(std::move(key), static_cast<std::int64_t>(value));
    }
    Record& setNull(std::string key);
    Record& hex(std::string key, const Bytes& bytes) { return set(std::move(key), toHex(bytes)); }

    const Value* find(const std::string& key) const;
    std::optional<std::string> text(const std::string& key) const;
    std::optional<std::int64_t> number(const std::string& key) const;
    std::optional<bool> flag(const std::string& key) const;

    // {"t":..., "ev":"...", fields...}; `t` is left out when negative.
    std::string json(std::int64_t t = -1) const;
};

using RecordSink = std::function<void(const Record&)>;

// JSON string literal with the quotes; bytes outside printable ASCII are written as \u00XX, so every byte
// of a text that came from outside survives as one code point 0..255.
std::string jsonString(const std::string& text);

}  // namespace dispatchsim
