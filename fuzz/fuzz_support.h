// What every fuzz target shares: the input as text, a broken promise that
// ends the run with a readable reason, and the request reader's nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diary/json.h"

namespace filmwick::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// libFuzzer keeps the input that led here as the reproducer.
[[noreturn]] inline void broken(std::string_view promise, std::string_view detail = {}) {
    std::fprintf(stderr, "\nBroken promise: %.*s\n", static_cast<int>(promise.size()), promise.data());
    if (!detail.empty()) std::fprintf(stderr, "Detail: %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void expect(bool holds, std::string_view promise, std::string_view detail = {}) {
    if (!holds) broken(promise, detail);
}

// A request body as the program meets it: the "data" member of a request
// file, one level below the request itself, so the readers' nesting limit
// counts the same levels here as in a real request.
inline Result<Json> read_request_data(std::string_view text) {
    std::string request = "{\"data\":";
    request.append(text);
    request += "\n}";
    auto parsed = parse_json(request);
    if (!parsed) return parsed;
    const Json* data = member(*parsed, "data");
    return data ? *data : Json(nullptr);
}

}  // namespace filmwick::fuzz
