// A strict JSON reader (RFC 8259) for the release feed's answers: a whole
// text into a tree, or one reason naming the fault and its byte position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q9launcher::update {

struct Json {
    enum Kind : uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    // Declared here and defaulted in json.cpp: a value holds pairs of
    // itself, which some standard libraries cannot check while the type is
    // still being defined.
    Json();
    ~Json();
    Json(const Json&);
    Json(Json&&) noexcept;
    Json& operator=(const Json&);
    Json& operator=(Json&&) noexcept;

    Kind kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;                                   // a String, UTF-8 after unescaping
    std::vector<Json> items;                            // an Array's elements, in order
    std::vector<std::pair<std::string, Json>> members;  // an Object's members, in document order, repeats kept

    // The first member with that key; null when this is no Object or has none.
    const Json* get(std::string_view key) const;
    // The text of the first member with that key when that member is a
    // String; null otherwise (a later member with the same key is not looked at).
    const std::string* str(std::string_view key) const;
};

// The value of the whole text, or nothing with the reason ("a bad number at
// byte 3", "text after the value at byte 7"). Positions count bytes after a
// leading UTF-8 byte-order mark. Nesting deeper than 64 arrays or objects is
// refused; strings are not checked for valid UTF-8; numbers are read in the
// C locale.
std::optional<Json> parse_json(std::string_view text, std::string* err = nullptr);

}  // namespace q9launcher::update
