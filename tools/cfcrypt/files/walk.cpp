/*
 * Lists a folder tree into the caller's vectors in an order that does not depend on how the file
 * system returns entries. Walk first reads one folder to its end, sorting each entry into files
 * and folders to take, skips, or problems. It then orders what it took by name and either appends
 * the file or calls itself for the subfolder. The same Sink is handed down through the recursion,
 * so results from all levels gather in the same vectors.
 */
#include "files/walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/file_errors.h"
#include "common/file_io.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string ListWords(const std::error_code& ec) {
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    return "cannot be listed (permission denied)";
  }
  if (ec == std::errc::no_such_file_or_directory) return "cannot be listed (no such folder)";
  return "cannot be listed (" + common::FileErrorWords(ec) + ")";
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
  return folder + "/" + name;
}

struct Entry {
  std::string name;
  bool folder;
  bool unheld;  // a temporary's name, and no live run holds it
};

// Where results go. files and problems must be set; skipped and unheld may be null, and a null
// unheld also changes which temporaries are taken.
struct Sink {
  std::vector<std::string>* files;
  std::vector<WalkProblem>* problems;
  std::vector<WalkSkip>* skipped;
  std::vector<std::string>* unheld;
};

std::string KindWords(const fs::file_status& s) {
  switch (s.type()) {
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device, not a regular file";
    case fs::file_type::fifo:
      return "a pipe (FIFO), not a regular file";
    case fs::file_type::socket:
      return "a socket, not a regular file";
    default:
      return "not a regular file";
  }
}

void Walk(const std::string& folder, const Sink& sink, int depth) {
  std::vector<std::string>* files = sink.files;
  std::vector<WalkProblem>* problems = sink.problems;
  // Deeper than any real tree: a file system that loops without links.
  if (depth > 256) {
    problems->push_back({folder, "folders nested too deeply"});
    return;
  }
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), ec);
  if (ec) {
    problems->push_back({folder, ListWords(ec)});
    return;
  }
  std::vector<Entry> entries;
  std::vector<WalkSkip> skipped;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error while advancing ends the listing but not the walk: it is reported after the loop,
    // and the entries collected until then are still walked.
    if (ec) break;
    std::string name;
    try {
      name = it->path().filename().string();
    } catch (const std::exception&) {
      problems->push_back({folder, "holds a name that cannot be spelled here"});
      continue;
    }
    std::error_code sec;
    // Describes the entry itself and not what it points to, so a link to a folder cannot pass the
    // is_directory test below and be entered.
    const fs::file_status own = it->symlink_status(sec);
    const std::string path = Join(folder, name);
    if (sec) {
      problems->push_back({path, "cannot be examined (" + common::FileErrorWords(sec) + ")"});
      continue;
    }
    if (fs::is_symlink(own)) {
      // A link is taken when it leads to a file, never followed into a folder.
      const fs::file_status target = it->status(sec);
      if (!sec && fs::is_regular_file(target)) {
        entries.push_back({name, false, false});
      } else {
        skipped.push_back({path, sec || !fs::exists(target) ? "link that leads nowhere, left out"
                                 : fs::is_directory(target)
                                     ? "link to a folder, not followed"
                                     : "link to " + KindWords(target) + ", left out"});
      }
    } else if (fs::is_directory(own)) {
      entries.push_back({name, true, false});
    } else if (fs::is_regular_file(own) && common::IsTemporaryName(name) &&
               (sink.unheld == nullptr || common::TemporaryHeld(path))) {
      // A live run's file in the making: never verified.
      skipped.push_back({path, "temporary file of an unfinished cfcrypt run, left out"});
    } else if (fs::is_regular_file(own)) {
      entries.push_back({name, false, common::IsTemporaryName(name)});
    } else {
      skipped.push_back({path, KindWords(own) + ", left out"});
    }
  }
  if (sink.skipped != nullptr) {
    // Sorted per folder, so a folder's own skips come before those of its subfolders, which are
    // walked later.
    std::sort(skipped.begin(), skipped.end(),
              [](const WalkSkip& a, const WalkSkip& b) { return a.path < b.path; });
    sink.skipped->insert(sink.skipped->end(), skipped.begin(), skipped.end());
  }
  if (ec) problems->push_back({folder, ListWords(ec)});
  // Sorts names within one folder, not whole paths. A folder "a" holding "x" beside a file "a.txt"
  // gives "a/x" and then "a.txt", although as full paths "a.txt" would sort first, "." being less
  // than "/".
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& e : entries) {
    const std::string path = Join(folder, e.name);
    if (e.folder) {
      Walk(path, sink, depth + 1);
    } else {
      files->push_back(path);
      if (e.unheld) sink.unheld->push_back(path);
    }
  }
}

}  // namespace

void WalkFolder(const std::string& folder, std::vector<std::string>* files,
                std::vector<WalkProblem>* problems, std::vector<WalkSkip>* skipped,
                std::vector<std::string>* unheld) {
  Walk(folder, Sink{files, problems, skipped, unheld}, 0);
}

}  // namespace cli
