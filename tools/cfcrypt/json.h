// JSON output for scripts (verify --json, inspect --json): one object per
// file on a line of its own, keys in a fixed order.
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

}  // namespace cli
