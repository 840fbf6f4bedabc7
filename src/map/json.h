#pragma once

// A small JSON reader and writer for the map file. The reader is defensive: it takes at most kMaxInput
// bytes, nests at most kMaxDepth deep, holds at most kMaxValues values and strings of at most
// kMaxString bytes, and any fault raises JsonError with the byte offset. Numbers are read and written
// with std::from_chars and std::to_chars (shortest exact form), so no locale reaches them.

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvik::map {

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Json {
    using Array = std::vector<Json>;
    using Object = std::vector<std::pair<std::string, Json>>;  // in file order, keys unique
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value = nullptr;

    static constexpr std::size_t kMaxInput = 4 * 1024 * 1024;
    static constexpr int kMaxDepth = 16;
    static constexpr std::size_t kMaxValues = 200000;
    static constexpr std::size_t kMaxString = 4096;

    static Json parse(std::string_view text);
    std::string dump() const;

    bool isObject() const { return std::holds_alternative<Object>(value); }
    // Typed access; a value of another type raises JsonError naming `what`.
    const Object& object(const char* what) const;
    const Array& array(const char* what) const;
    double number(const char* what) const;
    const std::string& string(const char* what) const;
    bool boolean(const char* what) const;
    // The member `key` of an object, or nullptr.
    const Json* find(std::string_view key) const;
    const Json& at(std::string_view key) const;  // raises when missing
};

}  // namespace tarvik::map
