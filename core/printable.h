// Names read from outside (archive entries, package entries) as problem
// texts show them: a line feed in a name must not split the line, nor a NUL
// cut it, nor an escape sequence reach a terminal.
//
//   printable_name   the name with its control characters escaped
#pragma once

#include <string>
#include <string_view>

namespace q9port {

// `name` with each C0 control byte and DEL written as "\n", "\r", "\t" or
// "\xNN" (two upper-case hex digits), and each C1 control character (UTF-8
// C2 80 .. C2 9F) as "\u0080" .. "\u009F". Every other byte, including
// invalid UTF-8 and the backslash, is kept as it is.
std::string printable_name(std::string_view name);

}  // namespace q9port
