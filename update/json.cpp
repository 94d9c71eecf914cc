/*
 * Turns a JSON text into a tree of Json values by recursive descent, in one forward pass. The
 * reader keeps a reading position and the first error; each read step moves the position past what
 * it consumed and returns false on failure, which its caller hands straight up. Arrays and objects
 * call back into the value reader one level deeper and build their children in place, so a failure
 * leaves a half-built tree that is dropped whole. The lookups by key then work on the finished
 * tree, which owns its strings and needs the source text no longer.
 */
#include "update/json.h"

#include <charconv>
#include <limits>

#include "asset/utf8_clean.h"

namespace q9launcher::update {

namespace {

// Bounds the recursion, and so the stack, on hostile or broken input. The outermost value has
// depth 0, so values at depths 0 to 63 are read.
constexpr int kMaxDepth = 64;

// Just the four blanks JSON allows; std::isspace would take more and depends on the locale.
bool json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A number that std::from_chars finds out of range: an overflow gives an
// infinity and an underflow zero, as strtod and other readers do. Which of
// the two is told by the decimal exponent of the first significant digit.
double out_of_range(std::string_view t) {
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) t.remove_prefix(1);
    // For "123.4" this ends at 3; for "0.001" the two zeros after the point take it to -2 before
    // the 1 is seen.
    int64_t place = 0;  // the power of ten of the first non-zero digit, plus one
    bool seen = false;
    size_t i = 0;
    for (; i < t.size() && digit(t[i]); ++i) {
        if (seen || t[i] != '0') {
            seen = true;
            ++place;
        }
    }
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && digit(t[i]); ++i) {
            if (seen) continue;
            if (t[i] == '0') {
                --place;
            } else {
                seen = true;
            }
        }
    }
    int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) minus = t[i++] == '-';
        for (; i < t.size() && digit(t[i]); ++i) {
            // Further digits are passed over once the value reaches 1,000,000,000, so a very long
            // exponent cannot overflow the integer.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (minus) exponent = -exponent;
    }
    // The sign of the sum is enough, because only values already out of range come here: "1e400"
    // gives 1 + 400 and infinity, "1e-400" gives 1 - 400 and zero.
    const double magnitude = seen && place + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// Reads one document: position and error are not reset. It holds a view, so the text must outlive
// it.
class Reader {
public:
    explicit Reader(std::string_view text) : t_(text) {}

    std::optional<Json> document() {
        Json value;
        if (!read_value(value, 0)) return std::nullopt;
        skip_blanks();
        // Blanks may follow the value, but nothing else: "1 2" fails at byte 2.
        if (p_ < t_.size()) {
            error_ = "text after the value at byte " + std::to_string(p_);
            return std::nullopt;
        }
        return value;
    }
    const std::string& error() const { return error_; }

private:
    bool fail(const char* reason) { return fail_at(reason, p_); }
    bool fail_at(const char* reason, size_t at) {
        // The first reason is kept. Returning false lets a caller report and leave in one
        // statement.
        if (error_.empty()) error_ = std::string(reason) + " at byte " + std::to_string(at);
        return false;
    }
    void skip_blanks() {
        while (p_ < t_.size() && json_blank(t_[p_])) ++p_;
    }
    bool at(char c) const { return p_ < t_.size() && t_[p_] == c; }

    // Expects a fresh `out`, since the readers append to its text and lists and "false" relies on
    // the default boolean. Blanks before the value are skipped here, those after it by the caller.
    bool read_value(Json& out, int depth) {
        if (depth >= kMaxDepth) return fail("nesting too deep");
        skip_blanks();
        if (p_ >= t_.size()) return fail("the text ends early");
        switch (t_[p_]) {
            case '"':
                ++p_;
                out.kind = Json::String;
                return read_string(out.text);
            case '[':
                ++p_;
                out.kind = Json::Array;
                return read_array(out, depth);
            case '{':
                ++p_;
                out.kind = Json::Object;
                return read_object(out, depth);
            case 't':
                out.kind = Json::Bool;
                out.boolean = true;
                return literal("true");
            case 'f': out.kind = Json::Bool; return literal("false");
            case 'n': out.kind = Json::Null; return literal("null");
            // Any other character lands here too, so the ']' in "[1,]" is reported as "a bad
            // number at byte 3".
            default: out.kind = Json::Number; return read_number(out.number);
        }
    }

    bool literal(std::string_view word) {
        // substr stops at the end of the text, so a cut-off "tru" simply compares unequal.
        if (t_.substr(p_, word.size()) != word) return fail("an unexpected character");
        p_ += word.size();
        return true;
    }

    bool read_array(Json& out, int depth) {
        skip_blanks();
        if (at(']')) {
            ++p_;
            return true;
        }
        for (;;) {
            // The element is read where it will stay. The reference holds during the nested read,
            // which grows only the element's own lists.
            out.items.emplace_back();
            if (!read_value(out.items.back(), depth + 1)) return false;
            skip_blanks();
            if (at(']')) {
                ++p_;
                return true;
            }
            if (!at(',')) return fail("',' or ']' expected");
            ++p_;
        }
    }

    bool read_object(Json& out, int depth) {
        skip_blanks();
        if (at('}')) {
            ++p_;
            return true;
        }
        for (;;) {
            skip_blanks();
            // Also reached after a comma, which is how a trailing one is refused: {"a":1,} fails
            // at byte 7.
            if (!at('"')) return fail("a member name expected");
            ++p_;
            out.members.emplace_back();
            if (!read_string(out.members.back().first)) return false;
            skip_blanks();
            if (!at(':')) return fail("':' expected");
            ++p_;
            if (!read_value(out.members.back().second, depth + 1)) return false;
            skip_blanks();
            if (at('}')) {
                ++p_;
                return true;
            }
            if (!at(',')) return fail("',' or '}' expected");
            ++p_;
        }
    }

    // The JSON number grammar, exactly; it ends where the grammar ends.
    bool read_number(double& out) {
        const size_t start = p_;
        if (at('-')) ++p_;
        // A leading zero ends the integer part, so "01" reads as 0 and the caller then refuses the
        // 1.
        if (at('0')) {
            ++p_;
        } else if (p_ < t_.size() && t_[p_] >= '1' && t_[p_] <= '9') {
            while (p_ < t_.size() && digit(t_[p_])) ++p_;
        } else {
            return fail("a bad number");
        }
        if (at('.')) {
            ++p_;
            if (!(p_ < t_.size() && digit(t_[p_]))) return fail("a bad number");
            while (p_ < t_.size() && digit(t_[p_])) ++p_;
        }
        if (at('e') || at('E')) {
            ++p_;
            if (at('+') || at('-')) ++p_;
            if (!(p_ < t_.size() && digit(t_[p_]))) return fail("a bad number");
            while (p_ < t_.size() && digit(t_[p_])) ++p_;
        }
        const std::string_view matched = t_.substr(start, p_ - start);
        // Given only the matched text, because from_chars alone would also accept words such as
        // "inf" and "nan".
        const auto r = std::from_chars(matched.data(), matched.data() + matched.size(), out);
        if (r.ec == std::errc::result_out_of_range) {
            // from_chars leaves `out` unchanged when the value is out of range, so it must be set
            // here.
            out = out_of_range(matched);
        } else if (r.ec != std::errc() || r.ptr != matched.data() + matched.size()) {
            return fail_at("a bad number", start);  // not reached for text the grammar matched
        }
        return true;
    }

    // Four hexadecimal digits at the reading position.
    bool read_hex4(uint32_t& out) {
        // The position never passes the end, so this unsigned subtraction cannot wrap.
        if (t_.size() - p_ < 4) return fail("a short \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hex_value(t_[p_]);
            if (v < 0) return fail("a bad \\u escape");
            out = out * 16 + uint32_t(v);
            ++p_;
        }
        return true;
    }

    // After the opening quote, up to and past the closing one.
    bool read_string(std::string& out) {
        for (;;) {
            if (p_ >= t_.size()) return fail("an unterminated string");
            // Unsigned, because with a signed char the bytes of 0x80 and above would be negative
            // and be refused below as control characters.
            const unsigned char c = static_cast<unsigned char>(t_[p_]);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                out += char(c);
                ++p_;
                continue;
            }
            ++p_;
            if (p_ >= t_.size()) return fail("an unterminated escape");
            const char e = t_[p_];
            switch (e) {
                case '"': out += '"'; break;
                case '/': out += '/'; break;
                case '\\': out += '\\'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                // Adds nothing yet: its digits are read below, once the 'u' has been stepped over.
                case 'u': break;
                default: return fail("an unknown escape");
            }
            ++p_;
            if (e == 'u' && !read_code_point(out)) return false;
        }
    }

    // The digits of a \u escape (the "\u" already read), with a following
    // low surrogate when this one is high. Unpaired surrogates give U+FFFD.
    bool read_code_point(std::string& out) {
        uint32_t cp = 0;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        } else if (cp >= 0xD800 && cp <= 0xDBFF) {
            const size_t after_first = p_;
            // Six bytes are the shortest second escape: a backslash, 'u' and four digits. Whatever
            // follows instead is left to read_string.
            if (t_.size() - p_ < 6 || t_[p_] != '\\' || t_[p_ + 1] != 'u') {
                cp = 0xFFFD;
            } else {
                p_ += 2;
                uint32_t low = 0;
                if (!read_hex4(low)) return false;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    cp = 0xFFFD;
                    p_ = after_first;  // the second escape is read again by itself
                }
            }
        }
        q9asset::append_utf8(out, cp);
        return true;
    }

    std::string_view t_;
    size_t p_ = 0;
    std::string error_;
};

}  // namespace

Json::Json() = default;
Json::~Json() = default;
Json::Json(const Json&) = default;
Json::Json(Json&&) noexcept = default;
Json& Json::operator=(const Json&) = default;
Json& Json::operator=(Json&&) noexcept = default;

// A linear search comparing unescaped bytes. The pointer leads into this value's own list, so it
// lasts only while that list is unchanged.
const Json* Json::get(std::string_view key) const {
    if (kind != Object) return nullptr;
    for (const auto& [k, v] : members) {
        if (k == key) return &v;
    }
    return nullptr;
}

const std::string* Json::str(std::string_view key) const {
    const Json* v = get(key);
    // An empty string still gives a non-null pointer, so it can be told from a missing member.
    return v && v->kind == String ? &v->text : nullptr;
}

std::optional<Json> parse_json(std::string_view text, std::string* err) {
    if (text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Reader reader(text);
    std::optional<Json> value = reader.document();
    // On success `err` is left as it was, so the caller must test the returned value.
    if (!value && err) *err = reader.error();
    return value;
}

}  // namespace q9launcher::update
