#include "output/json.h"

#include <cstdio>

#include "output/diagnostics.h"

namespace cli {
namespace {

bool ValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string JsonString(const std::string& bytes) {
  const bool utf8 = ValidUtf8(bytes);
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(c));
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::AddRaw(const char* key, const std::string& json) {
  if (!body_.empty()) body_ += ", ";
  body_ += JsonString(key) + ": " + json;
  return *this;
}

JsonObject& JsonObject::Add(const char* key, const std::string& text) {
  return AddRaw(key, JsonString(text));
}

JsonObject& JsonObject::Add(const char* key, const char* text) {
  return AddRaw(key, JsonString(text));
}

JsonObject& JsonObject::Add(const char* key, bool value) {
  return AddRaw(key, value ? "true" : "false");
}

JsonObject& JsonObject::Add(const char* key, std::int64_t value) {
  return AddRaw(key, std::to_string(value));
}

JsonObject& JsonObject::AddNull(const char* key) {
  return AddRaw(key, "null");
}

namespace {

const char* g_json_command = nullptr;  // the command of this run's JSON lines
bool g_json_printed = false;

}  // namespace

JsonObject JsonRecord(const char* command) {
  JsonObject o;
  o.Add("schema", static_cast<std::int64_t>(kJsonSchema)).Add("command", command);
  return o;
}

void BeginJsonRun(const char* command) {
  g_json_command = command;
}

bool InJsonRun() {
  return g_json_command != nullptr;
}

void PrintJson(const JsonObject& object) {
  std::printf("%s\n", object.Text().c_str());
  g_json_printed = true;
}

int EndJsonRun(int code) {
  if (g_json_command == nullptr || g_json_printed || code == kExitOk) return code;
  JsonObject o = JsonRecord(g_json_command);
  o.AddNull("file").Add("result", "error").Add("reason", FirstErrorMessage());
  PrintJson(o);
  return code;
}

}  // namespace cli
