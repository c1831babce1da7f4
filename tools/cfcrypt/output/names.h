// File names in cfcrypt's output, one way for every command.
//
// Result lines ("NAME: OK", digest lines, "NAME: signed") carry names the
// way sha1sum does: a name holding a backslash, a line feed or a carriage
// return is written with \\, \n and \r and its line starts with one
// backslash. cfcrypt also writes every other control character (0x01-0x1F,
// 0x7F) as \xHH, so that no name can move the cursor, change the terminal or
// forge a line of its own; a name with such a character is flagged with the
// leading backslash too. Bytes from 0x80 up pass as they are.
#pragma once

#include <string>

namespace cli {

struct EscapedName {
  std::string text;  // the name, escaped when `escaped` is set
  bool escaped;      // the result line starts with a backslash
};

EscapedName EscapeName(const std::string& name);

// The inverse, for a name read from a line that started with a backslash:
// false for an escape that EscapeName never writes (a lone trailing
// backslash, an unknown letter, a short \x).
bool UnescapeName(const std::string& text, std::string* name);

// A name inside a message on standard error: between single quotes when it
// is empty, holds a space, a quote or anything EscapeName would escape (and
// then escaped); as it is otherwise.
std::string QuoteName(const std::string& name);

}  // namespace cli
