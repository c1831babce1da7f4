// Result lines, worded one way for every command: "NAME: RESULT", one line
// for each file (verify's OK, FAILED (why) and UNSIGNED (why), digest -c's
// OK, FAILED and signature OK, sign-file's signed). The name is written as
// output/names.h escapes it, and a line whose name is escaped starts with a
// backslash, as sha1sum marks its lines.
#pragma once

#include <string>

namespace cli {

std::string ResultLine(const std::string& name, const std::string& result);

// The same for a result that holds escaped names of its own (verify's key
// names): the line is marked when the result holds a backslash too, since
// the words themselves hold none.
std::string ResultLineWithNames(const std::string& name, const std::string& result);

// The same with the name as it is, unmarked: digest -c -z, whose lines end
// in a NUL byte.
std::string RawResultLine(const std::string& name, const std::string& result);

}  // namespace cli
