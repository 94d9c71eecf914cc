/*
 * Checks parse_json from three sides: exact fault texts with byte positions, the tree it builds,
 * and agreement with Python's json module on generated texts. The first two work from literal
 * texts. For the third, Gen drives value, which builds random valid documents, mutate damages half
 * of them, and the lot goes to a Python script through a file. The script answers with one line
 * per text, dump renders the parser's tree in the same form, and the lines are compared. The
 * script and dump must change together, since a difference in format would read as a disagreement
 * between the parsers.
 */
#include "update/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

using namespace q9launcher::update;

namespace {

// A text that parses gives "(parsed)" instead of an empty string, so a text accepted by mistake
// shows up plainly in the failed comparison.
std::string fault(std::string_view text) {
    std::string err;
    if (parse_json(text, &err)) return "(parsed)";
    return err;
}

// nested(2) is "[[]]". The opening bracket of level k stands at byte k - 1, which is how the
// expected positions below are found.
std::string nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

TEST(Json, FaultsNameTheReasonAndTheBytePosition) {
    // Positions count from zero and point at the byte where parsing stopped, or at the text's
    // length when it ran out. The depth limit counts objects and arrays together: in the last case
    // the object is level 1 and its five bytes come first, so the 64th bracket is level 65 and
    // stands at byte 5 + 63 = 68.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "the text ends early at byte 0"},
        {"\xEF\xBB\xBF  ", "the text ends early at byte 2"},  // positions count after the mark
        {"\xEF\xBB\xBF", "the text ends early at byte 0"},
        {"\xEF\xBB", "a bad number at byte 0"},  // two bytes are no mark
        {" [", "the text ends early at byte 2"},
        {"tru", "an unexpected character at byte 0"},
        {"[truex]", "',' or ']' expected at byte 5"},
        {"[1,]", "a bad number at byte 3"},
        {"{\"a\":1,}", "a member name expected at byte 7"},
        {"{1:2}", "a member name expected at byte 1"},
        {"{\"a\" 1}", "':' expected at byte 5"},
        {"{\"a\":1 \"b\":2}", "',' or '}' expected at byte 7"},
        {"[1 2]", "',' or ']' expected at byte 3"},
        {"1 \n 2", "text after the value at byte 4"},
        {"01", "text after the value at byte 1"},
        {"+1", "a bad number at byte 0"},
        {".5", "a bad number at byte 0"},
        {"-", "a bad number at byte 1"},
        {"-a", "a bad number at byte 1"},
        {"1.", "a bad number at byte 2"},
        {"1.e3", "a bad number at byte 2"},
        {"1e", "a bad number at byte 2"},
        {"1e+", "a bad number at byte 3"},
        {"NaN", "a bad number at byte 0"},
        {"\"abc", "an unterminated string at byte 4"},
        {"\"a\x01\"", "a control character in a string at byte 2"},
        {"\"a\tb\"", "a control character in a string at byte 2"},
        {"\"\\", "an unterminated escape at byte 2"},
        {"\"\\x\"", "an unknown escape at byte 2"},
        {"\"\\U0041\"", "an unknown escape at byte 2"},
        {"\"\\u12\"", "a short \\u escape at byte 3"},
        {"\"\\u12G4\"", "a bad \\u escape at byte 5"},
        {"\"\\ud83d\\uZZZZ\"", "a bad \\u escape at byte 9"},  // the second half of a pair: same faults
        {nested(65), "nesting too deep at byte 64"},
        {"{\"a\":" + nested(64) + "}", "nesting too deep at byte 68"},
    };
    for (const auto& c : cases) EXPECT_EQ(fault(c.text), c.reason) << c.text;
    // Exactly 64 levels still parse; with the 65-level case above this pins the limit from both
    // sides.
    EXPECT_EQ(fault(nested(64)), "(parsed)");
    EXPECT_FALSE(parse_json("[", nullptr));  // no reason wanted
}

TEST(Json, ValuesAndTheirKinds) {
    std::string err;
    // The text starts with a byte order mark and a space and ends in a line break, so it also
    // shows that blanks around the value are accepted.
    const std::optional<Json> v = parse_json(
        "\xEF\xBB\xBF {\"n\": null, \"t\": true, \"f\": false, \"num\": -12.5e1, \"s\": \"a\\\"\\\\\\/\\b\\f\\n\\r\\t\","
        " \"arr\": [ ], \"obj\": {}, \"raw\": \"\xC3\xA9\xFF\"}\r\n",
        &err);
    // Must stop the test here, because the lines below dereference the optional.
    ASSERT_TRUE(v) << err;
    ASSERT_EQ(v->kind, Json::Object);
    ASSERT_EQ(v->members.size(), 8u);
    // A member holding null is found and has kind Null; a member that is absent gives a null
    // pointer, as checked further down.
    EXPECT_EQ(v->get("n")->kind, Json::Null);
    EXPECT_TRUE(v->get("t")->boolean);
    EXPECT_EQ(v->get("f")->kind, Json::Bool);
    EXPECT_FALSE(v->get("f")->boolean);
    // -12.5e1 is -125, which a double holds exactly, so plain equality is right here.
    EXPECT_EQ(v->get("num")->number, -125.0);
    EXPECT_EQ(*v->str("s"), "a\"\\/\b\f\n\r\t");
    EXPECT_EQ(v->get("arr")->kind, Json::Array);
    EXPECT_TRUE(v->get("arr")->items.empty());
    EXPECT_EQ(v->get("obj")->kind, Json::Object);
    EXPECT_EQ(*v->str("raw"), "\xC3\xA9\xFF");  // bytes of 0x80 and above are copied, checked or not
    EXPECT_EQ(v->get("missing"), nullptr);
    // str answers only for string members; for a number it gives a null pointer, the same as for a
    // missing name.
    EXPECT_EQ(v->str("num"), nullptr);
    EXPECT_EQ(v->get("arr")->get("x"), nullptr);  // not an object
}

TEST(Json, EscapesAndSurrogates) {
    // A pair joins as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00): for d83d and de00 that
    // is 0x10000 + 0xF400 + 0x200 = 0x1F600. A half without its partner becomes U+FFFD, the bytes
    // EF BF BD. One expected text is split before its "A" because the compiler would otherwise
    // read that letter as part of the hex escape.
    const struct {
        const char* json;
        std::string text;
    } cases[] = {
        {"\"\\u0041\\u00e9\\u20AC\"", "A\xC3\xA9\xE2\x82\xAC"},
        {"\"\\u0000\"", std::string(1, '\0')},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},  // a pair: U+1F600
        {"\"\\uDBFF\\uDFFF\"", "\xF4\x8F\xBF\xBF"},
        {"\"\\ud83d\\n\"", "\xEF\xBF\xBD\n"},  // a high half, then an ordinary escape
        {"\"\\ud83d\\u0041\"",
         "\xEF\xBF\xBD"
         "A"},  // the second escape is read again by itself
        {"\"\\ud83d\\ud83d\\ude00\"", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"\"\\ude00\"", "\xEF\xBF\xBD"},  // a lone low half
        {"\"\\ud83d\"", "\xEF\xBF\xBD"},  // a high half at the end
        {"\"\\ud83dx\\ude00\"", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string err;
        const std::optional<Json> v = parse_json(c.json, &err);
        ASSERT_TRUE(v) << c.json << ": " << err;
        EXPECT_EQ(v->text, c.text) << c.json;
    }
}

TEST(Json, RepeatedKeysKeepBothMembers) {
    const std::optional<Json> v = parse_json(R"({"name": 1, "name": "two", "tag": "a", "tag": "b"})");
    ASSERT_TRUE(v);
    // Both pairs are kept in the order of the text, so a caller walking members sees duplicates,
    // while get and str settle on the first match.
    ASSERT_EQ(v->members.size(), 4u);
    EXPECT_EQ(v->members[1].first, "name");
    EXPECT_EQ(v->get("name")->number, 1);
    EXPECT_EQ(v->str("name"), nullptr);  // the first "name" is no string; the second is not looked at
    EXPECT_EQ(*v->str("tag"), "a");
}

TEST(Json, NumbersBeyondADoubleAndLongOnes) {
    // Values too large become infinity and values too small become zero; neither is a parse fault.
    // Two of the exponents do not fit in a 64-bit integer or a 32-bit one respectively, so they
    // also exercise the handling of exponents that are themselves huge.
    const struct {
        const char* json;
        double value;
    } cases[] = {
        {"1e400", INFINITY},
        {"-1e400", -INFINITY},
        {"1e99999999999999999999", INFINITY},
        {"0.000001e-99999999999", 0.0},
        {"1e-400", 0.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"0e99999", 0.0},
        {"-0", -0.0},
    };
    for (const auto& c : cases) {
        const std::optional<Json> v = parse_json(c.json);
        ASSERT_TRUE(v) << c.json;
        EXPECT_EQ(v->number, c.value) << c.json;
        // Equality treats -0.0 and 0.0 as the same, so the sign is compared separately; without
        // this the "-0" case would prove nothing.
        EXPECT_EQ(std::signbit(v->number), std::signbit(c.value)) << c.json;
    }
    // Two thousand digits are one number.
    EXPECT_EQ(parse_json("0." + std::string(2000, '5'))->number, 0.5555555555555556);
}

// ---- Agreement with Python's json module on a generated corpus ----

class Gen {
public:
    // The state must not be zero, because the shifts and xors in next would then return zero
    // forever. Adding 1 covers seed 0, which starts from state 1.
    explicit Gen(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // A xorshift step on 64 bits. The result is taken from bits 16 to 47 of the state, and the
    // same seed repeats the same sequence of numbers.
    uint32_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return uint32_t(s_ >> 16);
    }
    // The result lies in 0 to n - 1; an n of 0 gives 0 instead of dividing by zero.
    size_t below(size_t n) { return n ? next() % n : 0; }
    template <size_t N>
    const char* pick(const char* const (&items)[N]) {
        return items[below(N)];
    }

private:
    uint64_t s_;
};

// Uses only the four blanks JSON allows: space, tab, line feed and carriage return. Three of the
// eight entries are empty, so many tokens touch each other directly.
std::string blanks(Gen& g) {
    static const char* const kBlanks[] = {"", "", "", " ", "\n", "\t", "\r\n  ", " \r"};
    return g.pick(kBlanks);
}

std::string number(Gen& g) {
    // All are valid JSON, chosen around the edges of a double: 1e309 overflows, 5e-324 is the
    // smallest value above zero, 1e-330 underflows, and 9007199254740993 is 2^53 + 1, which has to
    // be rounded.
    static const char* const kNumbers[] = {"0",
                                           "-0",
                                           "1",
                                           "-17",
                                           "3.25",
                                           "0.1",
                                           "1e3",
                                           "1E+3",
                                           "2.5e-3",
                                           "-0.0e0",
                                           "123456789012345678901234567890",
                                           "1e308",
                                           "1.7976931348623157e308",
                                           "1e309",
                                           "-1e400",
                                           "5e-324",
                                           "1e-330",
                                           "9007199254740993",
                                           "0.30000000000000004",
                                           "12.000000000000000000001"};
    return g.pick(kNumbers);
}

std::string string_literal(Gen& g) {
    // These are pieces of JSON source, so "\\n" here is a backslash and an n in the text.
    // Surrogates appear only as whole pairs; lone halves can arise only through mutate.
    static const char* const kPieces[] = {"a",
                                          "Z",
                                          " ",
                                          "~",
                                          "\\\"",
                                          "\\\\",
                                          "\\/",
                                          "\\b",
                                          "\\f",
                                          "\\n",
                                          "\\r",
                                          "\\t",
                                          "\\u0041",
                                          "\\u00e9",
                                          "\\u20AC",
                                          "\\u0000",
                                          "\\u001f",
                                          "\\ud83d\\ude00",
                                          "\\uD834\\uDD1E",
                                          "\xC3\xA9",
                                          "\xE2\x82\xAC",
                                          "\xF0\x9F\x98\x80",
                                          "\x7F",
                                          "name",
                                          "tag_name"};
    std::string s = "\"";
    // Zero to five pieces, so empty strings occur. Object keys come from here too, which makes
    // empty and repeated keys possible.
    const size_t n = g.below(6);
    for (size_t i = 0; i < n; ++i) s += g.pick(kPieces);
    return s + "\"";
}

std::string value(Gen& g, int depth) {
    // From depth 5 on only kinds 0 to 4 are drawn, the ones without children. This bounds the
    // recursion and keeps unmutated documents far below the parser's limit of 64 levels.
    const size_t kind = depth >= 5 ? g.below(5) : g.below(7);
    switch (kind) {
        case 0: return "null";
        case 1: return g.below(2) ? "true" : "false";
        case 2:
        case 3: return kind == 2 ? number(g) : string_literal(g);
        case 4: return number(g);
        case 5: {
            std::string s = "[" + blanks(g);
            const size_t n = g.below(4);
            // The comma goes before each item but the first, so the result stays valid for any
            // count from 0 to 3.
            for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + blanks(g) + value(g, depth + 1) + blanks(g);
            return s + "]";
        }
        default: {
            std::string s = "{" + blanks(g);
            const size_t n = g.below(4);
            for (size_t i = 0; i < n; ++i) {
                s += (i ? "," : "") + blanks(g) + string_literal(g) + blanks(g) + ":" + blanks(g) +
                     value(g, depth + 1) + blanks(g);
            }
            return s + "}";
        }
    }
}

// Makes one to three edits on bytes, not characters, so a UTF-8 sequence may be cut apart. The
// result need not be invalid: an edit may do nothing or lead to another valid document.
std::string mutate(Gen& g, std::string s) {
    static const char* const kInserts[] = {
        "{", "}", "[", "]", ",", ":", "\"", "\\",           " ",    "t",  "f",  "n",  "0",
        "-", "1", ".", "e", "E", "+", "u",  "\xEF\xBB\xBF", "\x01", "[[", "}}", "\\u"};
    const size_t n = 1 + g.below(3);
    for (size_t i = 0; i < n; ++i) {
        // The position may equal the size, which means the end: an insertion appends there, and a
        // deletion finds no byte to remove.
        const size_t at = g.below(s.size() + 1);
        switch (g.below(3)) {
            case 0:
                if (at < s.size()) s.erase(at, 1);
                break;
            case 1: s.insert(at, g.pick(kInserts)); break;
            default: {
                const size_t len = g.below(8);
                // Copies up to seven bytes from elsewhere in the text. The start never exceeds the
                // size, so substr cannot throw, and it shortens a piece that would run past the
                // end.
                s.insert(at, s.substr(g.below(s.size() + 1), len));
                break;
            }
        }
    }
    return s;
}

// The tree in the form the Python side prints: strings and keys as hex of
// their bytes, numbers as %.17g.
std::string dump(const Json& v, int depth, int& deepest) {
    deepest = std::max(deepest, depth);
    static const char kHex[] = "0123456789abcdef";
    // Hex keeps line breaks, commas and brackets inside strings out of the output, which is split
    // at line breaks later. The loop takes unsigned chars, so a byte such as 0xC3 gives the
    // indexes 12 and 3 and not a negative one.
    auto hex = [](const std::string& t) {
        std::string out;
        for (unsigned char c : t) {
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        return out;
    };
    switch (v.kind) {
        case Json::Null: return "N";
        case Json::Bool: return v.boolean ? "T" : "F";
        case Json::Number: {
            char buf[64];
            // Seventeen significant digits tell any two doubles apart, and the sign of zero and
            // infinities print as in Python, so equal text means equal value.
            std::snprintf(buf, sizeof buf, "D%.17g", v.number);
            return buf;
        }
        case Json::String: return "S" + hex(v.text);
        case Json::Array: {
            std::string s = "A[";
            // For example, [1,"a"] becomes A[D1,S61].
            for (size_t i = 0; i < v.items.size(); ++i) s += (i ? "," : "") + dump(v.items[i], depth + 1, deepest);
            return s + "]";
        }
        case Json::Object: {
            std::string s = "O{";
            // Members are written in stored order with duplicates, which Python's dict would lose;
            // the script collects pairs for that reason. {"a":null} becomes O{61:N}.
            for (size_t i = 0; i < v.members.size(); ++i)
                s += (i ? "," : "") + hex(v.members[i].first) + ":" + dump(v.members[i].second, depth + 1, deepest);
            return s + "}";
        }
    }
    return "?";
}

constexpr const char* kPythonSide = R"(
import json, struct, sys

class Pairs(list):
    pass

class Skip(Exception):
    pass

def refuse_constant(name):
    raise Skip()

def dump(v, depth):
    if depth > 64:
        raise Skip()
    if v is None:
        return 'N'
    if v is True:
        return 'T'
    if v is False:
        return 'F'
    if isinstance(v, float):
        return 'D%.17g' % v
    if isinstance(v, str):
        return 'S' + v.encode('utf-8').hex()
    if isinstance(v, Pairs):
        return 'O{' + ','.join(k.encode('utf-8').hex() + ':' + dump(x, depth + 1) for k, x in v) + '}'
    return 'A[' + ','.join(dump(x, depth + 1) for x in v) + ']'

data = open(sys.argv[1], 'rb').read()
pos = 0
out = []
while pos < len(data):
    n = struct.unpack('<I', data[pos:pos + 4])[0]
    raw = data[pos + 4:pos + 4 + n]
    pos += 4 + n
    try:
        text = raw.decode('utf-8')
    except UnicodeDecodeError:
        out.append('skip')
        continue
    if text.startswith('\ufeff'):
        text = text[1:]
    try:
        value = json.loads(text, parse_int=float, parse_float=float, parse_constant=refuse_constant,
                           object_pairs_hook=Pairs)
        out.append(dump(value, 0))
    except Skip:
        out.append('skip')
    except UnicodeEncodeError:
        out.append('skip')  # a lone surrogate
    except (ValueError, RecursionError):
        out.append('reject')
sys.stdout.write('\n'.join(out) + '\n')
)";

TEST(Json, AgreesWithPythonOnAGeneratedCorpus) {
    q9test::TempDir dir;
    std::vector<std::string> docs;
    Gen g(38);
    for (int i = 0; i < 4000; ++i) {
        std::string doc = blanks(g) + value(g, 0) + blanks(g);
        if (g.below(8) == 0) doc = "\xEF\xBB\xBF" + doc;
        // Documents at even positions stay valid and those at odd ones are damaged, so both
        // acceptance and refusal are tested.
        docs.push_back(i % 2 ? mutate(g, doc) : doc);
    }
    std::string corpus;
    for (const std::string& d : docs) {
        const uint32_t n = uint32_t(d.size());
        // The length is copied in the machine's own byte order, which matches the script's '<I' on
        // a little-endian machine.
        corpus.append(reinterpret_cast<const char*>(&n), 4);
        corpus += d;
    }
    q9test::write_bytes(dir / "corpus.bin", corpus);
    q9test::write_bytes(dir / "side.py", kPythonSide);

    const std::string command = "/usr/bin/python3 " + dir.file("side.py") + " " + dir.file("corpus.bin");
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buf[65536];
    size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) said.append(buf, got);
    // pclose waits for the script and returns its exit status; a script that failed halfway must
    // not count as an answer.
    ASSERT_EQ(pclose(pipe), 0) << said;

    size_t start = 0, compared = 0, accepted = 0;
    for (size_t i = 0; i < docs.size(); ++i) {
        const size_t end = said.find('\n', start);
        // Lines and texts are matched by position alone, so a missing line would shift the later
        // comparisons; the test stops instead.
        ASSERT_NE(end, std::string::npos) << "python printed " << i << " lines for " << docs.size() << " texts";
        const std::string theirs = said.substr(start, end - start);
        start = end + 1;
        if (theirs == "skip") continue;
        std::string err;
        const std::optional<Json> v = parse_json(docs[i], &err);
        // The parser's depth limit is its own rule and Python may accept such a text, so this
        // refusal is not compared.
        if (!v && err.rfind("nesting too deep", 0) == 0) continue;
        int deepest = 0;
        const std::string ours = v ? dump(*v, 0, deepest) : "reject";
        EXPECT_EQ(ours, theirs) << "text: " << docs[i] << "\nour reason: " << err;
        ++compared;
        if (v) ++accepted;
    }
    // The corpus must exercise both sides.
    EXPECT_GT(compared, 3000u);
    // These minimums keep the test from passing on a corpus that was mostly skipped, or where one
    // of the two outcomes hardly occurred.
    EXPECT_GT(accepted, 1500u);
    EXPECT_GT(compared - accepted, 500u);
}

}  // namespace
