/*
 * Collects the regular files under a folder, depth first, into one list and what went wrong into
 * another. WalkFolder starts Walk at depth 0; Walk lists a folder in full, sorts its entries and
 * only then recurses, so the order does not depend on the file system. A folder that fails adds a
 * problem, and its siblings are still walked.
 */
#include "walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string ListWords(const std::error_code& ec) {
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    return "cannot be listed (permission denied)";
  }
  if (ec == std::errc::no_such_file_or_directory) return "cannot be listed (no such folder)";
  return "cannot be listed (error " + std::to_string(ec.value()) + ")";
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
  return folder + "/" + name;
}

struct Entry {
  std::string name;
  bool folder;
};

void Walk(const std::string& folder, std::vector<std::string>* files,
          std::vector<WalkProblem>* problems, int depth) {
  // Deeper than any real tree: a file system that loops without links.
  if (depth > 256) {
    // The start folder is depth 0, so a folder at depth 256 is still listed and one at 257 is
    // reported here.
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
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name;
    try {
      name = it->path().filename().string();
    } catch (const std::exception&) {
      problems->push_back({folder, "holds a name that cannot be spelled here"});
      continue;
    }
    std::error_code sec;
    const fs::file_status own = it->symlink_status(sec);
    if (sec) continue;
    if (fs::is_symlink(own)) {
      // A link is taken when it leads to a file, never followed into a folder.
      const fs::file_status target = it->status(sec);
      // A link to a folder, or one that leads nowhere, adds nothing.
      if (!sec && fs::is_regular_file(target)) entries.push_back({name, false});
    } else if (fs::is_directory(own)) {
      entries.push_back({name, true});
    } else if (fs::is_regular_file(own)) {
      entries.push_back({name, false});
    }
  }
  // A failed increment leaves the end iterator, which can stop the loop before its own check, so
  // the error is reported here. Entries read until then are still walked.
  if (ec) problems->push_back({folder, ListWords(ec)});
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // Files and folders are sorted together: a.txt, folder b and c.txt give a.txt, then what is
  // under b, then c.txt.
  for (const Entry& e : entries) {
    const std::string path = Join(folder, e.name);
    if (e.folder) {
      Walk(path, files, problems, depth + 1);
    } else {
      files->push_back(path);
    }
  }
}

}  // namespace

void WalkFolder(const std::string& folder, std::vector<std::string>* files,
                std::vector<WalkProblem>* problems) {
  Walk(folder, files, problems, 0);
}

}  // namespace cli
