// Patterns that leave files out of a folder walk (verify -r --exclude), as
// rsync and tar take them: matched against a path relative to the folder
// given, with "/" between its parts.
//
//   *      any run of characters within one part (not "/")
//   **     any run of characters, "/" included
//   ?      one character other than "/"
//   [abc], [a-z], [!a-z] (or [^a-z])   one character of a set, or not of it
//   \c     the character c itself
//
// A pattern without "/" is matched against every part of the path, so
// "*.txt" leaves out such files at any depth and "build" a folder named so,
// wherever it is, with everything in it. A pattern with "/" is matched
// against the path from the folder given down: a leading "/" is optional,
// and "docs/*.md" or "/docs" name the folder's own docs. A trailing "/"
// matches folders only.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Whether text matches the glob pattern as a whole (no anchoring rules), in
// time that grows with the pattern's length times the text's, whatever the
// stars (every place a star's run may end is followed at once, none tried
// in turn).
bool GlobMatch(const std::string& pattern, const std::string& text);

// Whether relative, a file's path below the folder given (parts joined by
// "/"), is left out by any of the patterns: the file itself, or one of the
// folders it lies in.
bool Excluded(const std::vector<std::string>& patterns, const std::string& relative);

}  // namespace cli
