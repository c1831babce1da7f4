#include "output/results.h"

#include "output/names.h"

namespace cli {
namespace {

std::string Line(const EscapedName& name, bool marked, const std::string& result) {
  return (marked ? "\\" : "") + name.text + ": " + result;
}

}  // namespace

std::string ResultLine(const std::string& name, const std::string& result) {
  const EscapedName e = EscapeName(name);
  return Line(e, e.escaped, result);
}

std::string ResultLineWithNames(const std::string& name, const std::string& result) {
  const EscapedName e = EscapeName(name);
  return Line(e, e.escaped || result.find('\\') != std::string::npos, result);
}

std::string RawResultLine(const std::string& name, const std::string& result) {
  return Line(EscapedName{name, false}, false, result);
}

}  // namespace cli
