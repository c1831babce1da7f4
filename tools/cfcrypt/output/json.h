// JSON output for scripts: the --json of verify, inspect, digest and digest
// --check, and --version --json. JSON lines: one object per file on a line
// of its own, keys in a fixed order, every object opened with
//   "schema": kJsonSchema, "command": "verify" (or inspect, digest, check, version)
// The fields are documented in doc/json-schema.md and in cfcrypt(1).
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// A JSON string literal of bytes. Control characters, the quote and the
// backslash are escaped; a name that is valid UTF-8 passes as it is, and in
// one that is not, every byte from 0x80 up is written as the character of
// the same number (\u0080 to \u00FF), so any name gives valid JSON.
std::string JsonString(const std::string& bytes);

// Builds one object: Add appends "key": value pairs in call order.
class JsonObject {
 public:
  JsonObject& Add(const char* key, const std::string& text);     // a string
  JsonObject& Add(const char* key, const char* text);            // a string
  JsonObject& AddRaw(const char* key, const std::string& json);  // already JSON
  JsonObject& Add(const char* key, bool value);
  JsonObject& Add(const char* key, std::int64_t value);
  JsonObject& AddNull(const char* key);
  std::string Text() const { return "{" + body_ + "}"; }

 private:
  std::string body_;
};

// The schema's version. It goes up when a field is renamed or removed or
// changes its meaning; a field may be added without a change.
inline constexpr int kJsonSchema = 1;

// An object opened with "schema" and "command".
JsonObject JsonRecord(const char* command);

// JSON lines for this run (a command given --json): from here on, a run
// that fails without printing an object prints a run-level one instead
// (EndJsonRun), so that standard output is never empty or mixed.
void BeginJsonRun(const char* command);
bool InJsonRun();

// Prints the object on a line of its own.
void PrintJson(const JsonObject& object);

// The end of a JSON run with exit status code: when the run failed and no
// object was printed, the run-level object
//   {"schema", "command", "file": null, "result": "error", "reason": WORDS}
// with the words of the first error reported. Returns code.
int EndJsonRun(int code);

}  // namespace cli
