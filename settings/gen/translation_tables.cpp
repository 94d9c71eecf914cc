// Build-time tool: turns settings/translations.tsv (one row per English text,
// one column per language) into the six {English, translated} arrays that
// settings/translate.h declares.
//
//   q9_translation_tables <translations.tsv> <output.cpp>
//
// The heading line names the columns: "English" and the six language codes in
// the order of translate.h. A row with a missing, extra or empty cell, an
// unknown escape or a wrong heading stops the build with the file's name and
// line. The output is written beside under a temporary name and renamed over
// the old one, so an interrupted run never leaves half a table.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kColumns[] = {"English", "FR", "GE", "IT", "SP", "DU", "SW"};
constexpr std::size_t kColumnCount = std::size(kColumns);

struct Row {
    int line = 0;
    std::vector<std::string> cells;  // as C string literal bodies
};

std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

// The cell as the body of a C string literal: the table's escapes \t, \n and
// \\ carry over as they are; quotes are escaped; anything below a space is
// refused. Empty with `err` set on a fault.
std::string literal_body(std::string_view cell, std::string* err) {
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const char c = cell[i];
        if (c == '\\') {
            const char next = i + 1 < cell.size() ? cell[i + 1] : '\0';
            if (next != 't' && next != 'n' && next != '\\') {
                *err = "a backslash starts no known escape (\\t, \\n or \\\\)";
                return {};
            }
            out += c;
            out += next;
            ++i;
        } else if (c == '"') {
            out += "\\\"";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            *err = "a control character in a cell";
            return {};
        } else {
            out += c;
        }
    }
    return out;
}

bool read_table(const char* path, std::vector<Row>& rows) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << path << ": cannot be read\n";
        return false;
    }
    bool heading = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto fail = [&](const std::string& why) {
            std::cerr << path << ":" << number << ": " << why << "\n";
            return false;
        };
        const std::vector<std::string_view> cells = split_tabs(line);
        if (cells.size() != kColumnCount) {
            return fail(std::to_string(cells.size()) + " cells, " + std::to_string(kColumnCount) +
                        " expected (cells are separated by single tabs)");
        }
        if (!heading) {
            for (std::size_t c = 0; c < kColumnCount; ++c) {
                if (cells[c] != kColumns[c]) {
                    return fail("the heading line must be English FR GE IT SP DU SW, column " + std::to_string(c + 1) +
                                " is \"" + std::string(cells[c]) + "\"");
                }
            }
            heading = true;
            continue;
        }
        Row row{number, {}};
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (cells[c].empty()) return fail(std::string("the ") + kColumns[c] + " cell is empty");
            std::string err;
            std::string body = literal_body(cells[c], &err);
            if (!err.empty()) return fail(std::string("the ") + kColumns[c] + " cell: " + err);
            row.cells.push_back(std::move(body));
        }
        rows.push_back(std::move(row));
    }
    if (!heading) {
        std::cerr << path << ": no heading line\n";
        return false;
    }
    return true;
}

std::string generate(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << "// Generated from settings/translations.tsv at build time: edit the table, not this file.\n"
           "#include \"settings/translate.h\"\n\n"
           "#include <iterator>\n\n"
           "namespace q9settings::i18n {\n\n"
           "namespace {\n\n"
           "// The English column, once for all six tables.\n"
           "constexpr const char* kEnglish[] = {\n";
    for (const Row& row : rows) out << "    \"" << row.cells[0] << "\",\n";
    out << "};\n\n}  // namespace\n";
    for (std::size_t c = 1; c < kColumnCount; ++c) {
        const std::string name = std::string("k") + kColumns[c];
        out << "\nconst Pair " << name << "[] = {\n";
        for (std::size_t r = 0; r < rows.size(); ++r) {
            out << "    {kEnglish[" << r << "], \"" << rows[r].cells[c] << "\"},\n";
        }
        out << "};\nconst std::size_t " << name << "Count = std::size(" << name << ");\n";
    }
    out << "\n}  // namespace q9settings::i18n\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: q9_translation_tables <translations.tsv> <output.cpp>\n";
        return 2;
    }
    std::vector<Row> rows;
    if (!read_table(argv[1], rows)) return 1;
    if (rows.empty()) {
        std::cerr << argv[1] << ": no rows\n";
        return 1;
    }
    const std::string text = generate(rows);
    const std::string temporary = std::string(argv[2]) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::cerr << temporary << ": cannot be written\n";
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << argv[2] << ": cannot be replaced\n";
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
