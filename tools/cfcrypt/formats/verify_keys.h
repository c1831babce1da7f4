// The public keys that signed data is verified against (verify --key, digest
// -c --signed --key), read and checked once before any data is read, and the
// check of one piece of signed data against them, with the words for what
// fails: what verify and digest -c --signed share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "formats/key_files.h"
#include "formats/signed_stream.h"
#include "sign/verify.h"

namespace cli {

// The keys a file is checked against, as VerifySignedData takes them. No
// key files: the built-in key.
struct KeySet {
  std::vector<PublicRecordFacts> records;  // own the loader's input bytes
  std::vector<std::string> paths;
  std::vector<std::string> fingerprints;
  std::vector<const void*> list;
  std::int32_t mode = cf::kVerifyAnyKey;
};

// The largest public key record file read. A record takes at most a tag,
// 528 characters and a CR LF, but the loader counts a text's characters in
// 16 bits, so a text of 65,536 + k characters reads as one of k: files up to
// 1 MiB are read and judged as the loader judges them.
inline constexpr std::size_t kMaxPublicKeyFile = std::size_t{1} << 20;

// Reads and checks every public key file once (every-key mode with all),
// before any data is read: false after naming each one refused.
bool LoadKeys(const std::vector<std::string>& key_paths, bool all, KeySet* keys);

// A key's name inside a result line's reason, escaped as the line's own name
// is: a key file named with a line break cannot start a line of its own.
std::string KeyName(const KeySet& keys, std::size_t i);

// Where an item's signed data is: a stream already digested (standard input,
// a text with its signature, a list held in memory) or a file that the
// library streams, so that nothing is held whole and -j N holds N read
// buffers, not N files.
struct Source {
  const char* path;  // a file, or null for the stream below
  const SignedStream* stream;
  const cf::VerifyProgress* progress = nullptr;  // of the first check of a file

  // VerifySignedData over the bytes, streamed from the file or the stream.
  cf::Status Check(bool builtin, const void* const* list, std::size_t count, std::int32_t mode,
                   std::int32_t* content) const;
};

// What the check of one piece of signed data found.
struct CheckResult {
  cf::Status status = cf::kOk;
  std::string words;                 // why it failed, when it did
  std::vector<std::size_t> matched;  // with want_match: the keys whose record verifies
  bool no_trailer = false;           // a failure: no signature record at all, or empty
  std::int32_t content_length = -1;  // what the check found before the trailer
};

// A file that was read and is not validly signed, as opposed to one that
// could not be read or checked at all.
bool IsSignatureFailure(cf::Status status);

// Checks size bytes of signed data at source against keys: the status, and
// for a failure the words that name the key missing or bad where the status
// alone does not tell; with want_match, for a success, the keys that signed.
void CheckData(CheckResult* result, Source source, std::int64_t size, const KeySet& keys,
               bool want_match);

}  // namespace cli
