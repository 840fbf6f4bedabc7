#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/eventlog.h"

namespace tarvik {

// The failure a checked conversion raises when a value does not fit its width (or is NaN).
class Overflow : public std::runtime_error {
public:
    Overflow() : std::runtime_error("Overflow") {}
};

inline std::string describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Runs one step; a failure is logged as "<ERROR> name (description)" and does not reach the caller.
template <class F>
void guarded(EventLog& log, std::string_view name, F&& step) {
    try {
        step();
    } catch (...) {
        log.addText1("<ERROR> " + std::string(name) + " (" + describe(std::current_exception()) + ")");
    }
}

// Runs one step whose failures are passed over without a log line.
template <class F>
void silently(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace tarvik
