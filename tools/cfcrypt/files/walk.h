// Folder walks of the command line: the files under a folder, in an order
// that depends only on their names.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct WalkProblem {
  std::string path;  // the folder (or entry) that could not be read
  std::string what;  // in words
};

// An entry the walk leaves out on purpose: a link to a folder, a link that
// leads nowhere, a device, pipe or socket.
struct WalkSkip {
  std::string path;
  std::string what;  // in words, e.g. "link to a folder, not followed"
};

// Appends to *files every regular file under folder and its subfolders (a
// link to a file counts as one), depth first with each folder's entries
// sorted by name, bytewise; a subfolder's files come where its name sorts.
// Links to folders are not followed, so a walk always ends; entries that are
// neither files nor folders (devices, pipes, sockets), links to them and
// links that lead nowhere are left out, each named in *skipped when it is
// given. A file named as the temporaries of the commands that write files
// are (common::IsTemporaryName: sign-file, strip, pubkey, keygen) is left
// out, and named in *skipped, while a live run holds it; with unheld given,
// one that no run holds (left behind by a killed run, or planted) is taken
// as a file and named in *unheld too, so that the caller can refuse it
// (without unheld, every such file is left out). Names are folder + "/" +
// the path below it, with "/" between the parts on every system. A folder
// that cannot be listed, or an entry that cannot be examined, goes to
// *problems, and the walk goes on with the rest.
void WalkFolder(const std::string& folder, std::vector<std::string>* files,
                std::vector<WalkProblem>* problems, std::vector<WalkSkip>* skipped = nullptr,
                std::vector<std::string>* unheld = nullptr);

}  // namespace cli
