// The help text, the manual page and the bash completion name every option
// that each command declares, so none of them falls behind the code.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "args/options.h"
#include "commands/commands.h"

#ifndef CF_SOURCE_DIR
#error "CF_SOURCE_DIR names the source tree"
#endif

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The option as a word of its own in text ("-o" is not found in "--output").
bool Names(const std::string& text, const std::string& option) {
  for (std::size_t at = text.find(option); at != std::string::npos;
       at = text.find(option, at + 1)) {
    const bool before = at == 0 || !IsWordChar(text[at - 1]);
    const std::size_t end = at + option.size();
    if (before && (end == text.size() || !IsWordChar(text[end]))) return true;
  }
  return false;
}

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t a = text.find(from);
  if (a == std::string::npos) return std::string();
  const std::size_t b = text.find(to, a + from.size());
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// What the page says of a command: its section and its synopsis lines.
std::string ManPageOf(const std::string& page, const std::string& name) {
  std::string section = Between(page, "\n.SS " + name + "\n", "\n.S");
  const std::string synopsis = Between(page, "\n.SH SYNOPSIS\n", "\n.SH ");
  const std::string start = ".B cfcrypt " + name;
  for (std::size_t at = synopsis.find(start); at != std::string::npos;
       at = synopsis.find(start, at + 1)) {
    const std::size_t end = at + start.size();
    if (end < synopsis.size() && IsWordChar(synopsis[end])) continue;  // sign, not sign-file
    section += synopsis.substr(at, synopsis.find(".br", at) - at);
  }
  return section;
}

std::string Plain(std::string roff) {
  for (std::size_t at = roff.find("\\-"); at != std::string::npos; at = roff.find("\\-", at)) {
    roff.erase(at, 1);
  }
  return roff;
}

std::string Spelling(char short_name) {
  return std::string("-") + short_name;
}

TEST(OptionDocs, HelpManPageAndCompletionNameEveryDeclaredOption) {
  const std::string page = Plain(ReadText(std::string(CF_SOURCE_DIR) + "/doc/cfcrypt.1"));
  const std::string completion =
      ReadText(std::string(CF_SOURCE_DIR) + "/tools/cfcrypt/cfcrypt.bash-completion");
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(completion.empty());
  for (const cli::CommandDecl* c : cli::Commands()) {
    SCOPED_TRACE(c->name);
    const std::string man = ManPageOf(page, c->name);
    ASSERT_FALSE(man.empty()) << "no section in the man page";
    const std::string completes = Between(completion, "    " + std::string(c->name) + ")", ";;");
    ASSERT_FALSE(completes.empty()) << "no options in the completion";
    EXPECT_TRUE(Names(completes, "--help"));
    for (const cli::OptionDecl& o : c->options) {
      for (const std::string& spelling :
           {o.long_name ? std::string("--") + o.long_name : std::string(),
            o.short_name ? Spelling(o.short_name) : std::string()}) {
        if (spelling.empty()) continue;
        EXPECT_TRUE(Names(c->help, spelling)) << spelling << " is not in the help";
        EXPECT_TRUE(Names(man, spelling)) << spelling << " is not in the man page";
        EXPECT_TRUE(Names(completes, spelling)) << spelling << " is not in the completion";
      }
    }
  }
}

// Every option a usage line names is declared: the help promises nothing
// the parser refuses.
TEST(OptionDocs, UsageLinesNameOnlyDeclaredOptions) {
  for (const cli::CommandDecl* c : cli::Commands()) {
    SCOPED_TRACE(c->name);
    const std::string help = c->help;
    const std::string usage = help.substr(0, help.find("\n\n"));
    for (std::size_t at = usage.find('-'); at != std::string::npos; at = usage.find('-', at + 1)) {
      if (at > 0 && IsWordChar(usage[at - 1])) continue;
      std::size_t end = at;
      while (end < usage.size() && IsWordChar(usage[end])) ++end;
      const std::string word = usage.substr(at, end - at);
      if (word == "-" || word == "--" || word == "-h" || word == "--help") continue;
      bool declared = false;
      for (const cli::OptionDecl& o : c->options) {
        declared = declared || (o.long_name && word == std::string("--") + o.long_name) ||
                   (o.short_name && word == Spelling(o.short_name));
      }
      EXPECT_TRUE(declared) << word << " is in the usage lines and not declared";
      at = end;
    }
  }
}

}  // namespace
