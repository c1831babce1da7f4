// cfcrypt inspect: says what a file is (a private key container, a public
// key record or signed data), what it holds, and what is wrong with it.
//
// A container is decoded with the library's own loader steps into a
// SigningKey on the stack, which is wiped before the command returns; its
// private value and nonce material are never printed.
#include "commands/inspect.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "args/options.h"
#include "commands/commands.h"
#include "common/file_io.h"
#include "core.h"
#include "files/files.h"
#include "formats/key_files.h"
#include "formats/public_value.h"
#include "issuer/fingerprint.h"
#include "issuer/key_maker.h"
#include "issuer/sign_file.h"
#include "keys/key_format.h"
#include "keys/pubkey.h"
#include "keys/signing_key.h"
#include "mp/params.h"
#include "output/diagnostics.h"
#include "output/json.h"
#include "output/names.h"
#include "output/streams.h"
#include "sign/record.h"
#include "sign/verify.h"

namespace cli {
namespace {

constexpr const char* kInspectHelp =
    "usage: cfcrypt inspect [--json] FILE...\n"
    "\n"
    "Says what each FILE is and what it holds:\n"
    "  a private key container (313 bytes): holder name, key id, issuer label,\n"
    "    key flags, end of validity, the key's fingerprint, and whether it\n"
    "    loads today (and why not); the private value is never shown\n"
    "  a public key record, binary or text form: form and tag, length field,\n"
    "    version, holder name, public numbers, fingerprint, and whether it loads\n"
    "  signed data: the content length and each signature record's key id,\n"
    "    nearest the end first, marking records beyond the 20 that verifiers\n"
    "    read\n"
    "and, when it is none of them, why not. - reads standard input. A field\n"
    "whose value no sound file can hold is shown as its bytes in hexadecimal\n"
    "with what is wrong, never as a number.\n"
    "\n"
    "  --json  one JSON object per FILE, on a line of its own (see cfcrypt(1),\n"
    "          JSON OUTPUT)\n"
    "\n"
    "Exit status: 0 every FILE is a sound file of one of these kinds, 1 a faulty\n"
    "one (a refused container, a malformed record) or none of them, 2 usage\n"
    "error or a file that could not be read (2 wins over 1).\n";

// What inspect says about one file: text lines, or one JSON object.
struct Report {
  bool json = false;
  JsonObject obj;
  std::string records;  // JSON array items of signed data's records
  void Line(const std::string& text) const {
    if (!json) std::printf("%s\n", text.c_str());
  }
};

std::string Bytes(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// What the signed-data and unknown-file reports read of a file: its size, its
// first bytes and its last ones (the whole trailer, however many records).
// For a file read whole both are the whole file.
struct DataView {
  std::size_t size = 0;
  const std::uint8_t* head = nullptr;
  std::size_t head_size = 0;
  const std::uint8_t* tail = nullptr;  // the last tail_size bytes of the file
  std::size_t tail_size = 0;
};

DataView WholeView(const std::vector<std::uint8_t>& bytes) {
  return DataView{bytes.size(), bytes.data(), bytes.size(), bytes.data(), bytes.size()};
}

// The built-in verification key, loaded, for naming its key id; false when
// the build has none.
bool BuiltinKey(cf::VerifyContext* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  if (cf::kBuiltinKeySize == 0) return false;
  return cf::LoadPublicKeyRecord(ctx, cf::kBuiltinKey, nullptr) == cf::kOk;
}

// ---- Key containers -----------------------------------------------------------

// The container label, unscrambled, at the start: a container, or a
// damaged one of another size.
bool HasContainerLabel(const std::uint8_t* bytes, std::size_t size) {
  if (size < cf::kContainerLabelSize) return false;
  for (std::size_t i = 0; i < cf::kContainerLabelSize; ++i) {
    if (static_cast<std::uint8_t>(bytes[i] ^ cf::kScrambleByte) !=
        static_cast<std::uint8_t>(cf::kContainerLabel[i])) {
      return false;
    }
  }
  return true;
}

std::string ValidityWords(const cf::SigningKey& key) {
  if (key.valid_until[0] == 0) return "none (valid without end)";
  const unsigned day = key.valid_until[0];
  const unsigned month = key.valid_until[1];
  if (day > 31 || month < 1 || month > 12 || key.valid_until[2] > 9999) {
    char bad[96];
    std::snprintf(bad, sizeof bad, "not a calendar date (day field %s, month field %s, year %s)",
                  Hex16(day).c_str(), Hex16(month).c_str(), Hex16(key.valid_until[2]).c_str());
    return bad;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(key.valid_until[2]),
                static_cast<unsigned>(key.valid_until[1]),
                static_cast<unsigned>(key.valid_until[0]));
  return text;
}

std::string NameText(const std::uint8_t* bytes, std::size_t n) {
  std::size_t len = 0;
  while (len < n && bytes[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(bytes), len);
}

int InspectContainer(const std::string& name, const std::vector<std::uint8_t>& bytes, Report* r) {
  cf::SigningKey key;
  std::memset(&key, 0, sizeof key);
  for (std::size_t i = 0; i < cf::kContainerSize; ++i) {
    key.container[i] = static_cast<std::uint8_t>(bytes[i] ^ cf::kScrambleByte);
  }
  const std::int16_t status = cf::DecodeKeyContainer(&key);
  // DecodeKeyContainer fills issuer_label once the issuer block checks out,
  // and the other fields once the private length is in range too.
  const bool issuer_ok = key.issuer_label[0] != 0;
  const bool fields_read = status != cf::kKeyLabel;
  // The private value is known intact once the check value holds, which is
  // tested before the end of validity.
  const bool value_ok = status == 0 || status == cf::kKeyExpired || status == cf::kKeyExpiresSoon;
  std::string fingerprint;
  std::string weak;
  if (value_ok) {
    std::uint8_t x[18];
    std::memcpy(x, key.private_value, sizeof x);
    const issuer::PublicNumbers numbers = issuer::PublicNumbersOf(x);
    cf::SecureWipe(x, sizeof x);
    fingerprint = issuer::Fingerprint(numbers);
    weak = PublicValueProblem(numbers.y[0], numbers.y[1], numbers.y[2]);
  }

  r->obj.Add("kind", "key container").Add("size", static_cast<std::int64_t>(bytes.size()));
  r->Line(EscapeName(name).text + ": key container (" + Bytes(bytes.size()) + ")");
  if (fields_read) {
    r->Line("  holder name: " + QuoteText(key.holder_name, sizeof key.holder_name));
    r->Line("  key id: " + QuoteBytes(key.holder_name, static_cast<std::size_t>(cf::kKeyIdSize)));
    const std::string holder = NameText(key.holder_name, sizeof key.holder_name);
    r->obj.Add("holder_name", holder).Add("key_id", holder.substr(0, 22));
  } else {
    r->obj.AddNull("holder_name").AddNull("key_id");
  }
  if (issuer_ok) {
    r->Line("  issuer label: " + QuoteBytes(reinterpret_cast<const std::uint8_t*>(key.issuer_label),
                                            cf::kIssuerLabelSize));
    r->obj.Add("issuer_label", std::string(key.issuer_label, cf::kIssuerLabelSize));
  } else {
    r->Line("  issuer label: none (the issuer seal or check block does not check out)");
    r->obj.AddNull("issuer_label");
  }
  if (fields_read) {
    r->Line("  key flags: " + Hex16(key.key_flags));
    r->Line("  end of validity: " + ValidityWords(key));
    r->obj.Add("key_flags", static_cast<std::int64_t>(key.key_flags));
    if (key.valid_until[0] == 0) {
      r->obj.AddNull("valid_until");
    } else {
      r->obj.Add("valid_until", ValidityWords(key));
    }
  } else {
    r->obj.AddNull("key_flags").AddNull("valid_until");
  }
  if (value_ok) {
    r->Line("  fingerprint: " + fingerprint);
    r->obj.Add("fingerprint", fingerprint);
  } else {
    r->obj.AddNull("fingerprint");
  }
  std::string why;
  if (status == cf::kKeyLabel) {
    why = issuer_ok ? "private length above 32"
                    : "not sealed by this module's issuer (issuer seal or check block wrong)";
  } else if (status != 0) {
    why = issuer::KeyStatusWords(status);
  }
  if (why.empty()) {
    r->Line("  loads today: yes");
  } else {
    r->Line("  loads today: no: " + why);
  }
  if (!weak.empty()) r->Line("  problem: " + weak);
  const std::string problem = why.empty() ? weak : why;
  r->obj.Add("result", problem.empty() ? "ok" : "failed");
  if (problem.empty()) {
    r->obj.AddNull("reason");
  } else {
    r->obj.Add("reason", problem);
  }
  if (issuer_ok && std::memcmp(key.issuer_label, cf::kIssuerLabel, cf::kIssuerLabelSize) != 0) {
    r->Line(std::string("  note: its issuer label is not \"") + cf::kIssuerLabel +
            "\", so its signatures do not verify");
  }
  cf::SecureWipe(&key, sizeof key);
  return status == 0 && weak.empty() ? kExitOk : kExitFailed;
}

// ---- Public key records -------------------------------------------------------

std::string NumbersWords(std::size_t bytes) {
  static const char* const kNames[4] = {"Y0", "Y1", "Y2", "a fourth number"};
  std::string out;
  std::size_t left = bytes;
  for (const char* n : kNames) {
    if (left == 0) break;
    if (!out.empty()) out += ", ";
    out += n;
    if (left < 64) {
      out += " (" + Bytes(left) + " of 64)";
      left = 0;
    } else {
      left -= 64;
    }
  }
  if (out.empty()) return "none";
  return out + " (" + Bytes(bytes) + ")";
}

int InspectPublicRecord(const std::string& name, const PublicRecordFacts& f, Report* r) {
  r->obj.Add("kind", "public key record").Add("form", f.text_form ? "text" : "binary");
  if (f.text_form) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "%04d", f.tag);
    r->Line(EscapeName(name).text + ": public key record, text form (tag \"" + tag + "\", " +
            std::to_string(f.text_chars) + " characters)");
  } else {
    r->Line(EscapeName(name).text + ": public key record, binary form (" + Bytes(f.binary_size) +
            ")");
  }
  const bool length_ok =
      f.length_field >= cf::kPublicRecordMinSize && f.length_field <= cf::kPublicRecordMaxSize;
  if (f.binary_size >= 6) {
    if (length_ok) {
      r->Line("  length field: " + std::to_string(f.length_field));
    } else {
      r->Line("  length field: " + Hex16(f.length_field) + " (out of range: a record has " +
              std::to_string(cf::kPublicRecordMinSize) + " to " +
              std::to_string(cf::kPublicRecordMaxSize) + " bytes)");
    }
  }
  std::string holder;
  if (f.have_header) {
    if (f.version <= 255) {
      r->Line("  version: " + std::to_string(f.version));
    } else {
      r->Line("  version: " + Hex32(static_cast<std::uint32_t>(f.version)) +
              " (records of version 1 and below are read)");
    }
    const std::size_t n = static_cast<std::size_t>(f.name_length);
    if (f.name_length >= cf::kHolderNameMin && f.name_length <= cf::kHolderNameMax &&
        12 + n <= f.binary_size) {
      holder.assign(reinterpret_cast<const char*>(f.binary + 12), n);
      r->Line("  holder name: " + QuoteBytes(f.binary + 12, n) + " (" + Bytes(n) + ")");
      r->Line("  key id: " + QuoteBytes(f.binary + 12, static_cast<std::size_t>(cf::kKeyIdSize)));
      if (f.fault.empty()) {
        r->Line("  public numbers: " + NumbersWords(f.length_field - 12 - n));
      }
    } else if (f.name_length >= cf::kHolderNameMin && f.name_length <= cf::kHolderNameMax) {
      r->Line("  holder name length: " + std::to_string(f.name_length) +
              " (the name runs past the record's end)");
    } else {
      r->Line("  holder name length: " + Hex16(static_cast<std::uint16_t>(f.name_length)) +
              " (out of range: a holder name has " + std::to_string(cf::kHolderNameMin) + " to " +
              std::to_string(cf::kHolderNameMax) + " bytes)");
    }
  }
  if (holder.empty()) {
    r->obj.AddNull("holder_name").AddNull("key_id");
  } else {
    r->obj.Add("holder_name", holder).Add("key_id", holder.substr(0, 22));
  }
  for (const std::string& note : f.notes) r->Line("  note: " + note);
  const bool builtin = f.fault.empty() && cf::kBuiltinKeySize == f.length_field &&
                       std::memcmp(f.binary, cf::kBuiltinKey, cf::kBuiltinKeySize) == 0;
  if (f.fault.empty()) {
    const std::string fingerprint = issuer::RecordFingerprint(f.binary, f.length_field);
    r->Line("  fingerprint: " + fingerprint);
    r->Line("  loads: yes");
    if (builtin) r->Line("  note: this is the library's built-in verification key");
    r->obj.Add("fingerprint", fingerprint).Add("builtin_key", builtin);
    // The numbers as the loader gives them to a cleared context: bytes the
    // record does not hold read as zero.
    std::uint8_t y[3][64] = {};
    const std::size_t name_bytes = static_cast<std::size_t>(f.name_length);
    const std::size_t held = f.length_field - 12 - name_bytes;
    std::memcpy(y, f.binary + 12 + name_bytes, held < sizeof y ? held : sizeof y);
    const std::string weak = PublicValueProblem(y[0], y[1], y[2]);
    if (weak.empty()) {
      r->obj.Add("result", "ok").AddNull("reason");
      return kExitOk;
    }
    r->Line("  problem: " + weak);
    r->obj.Add("result", "failed").Add("reason", weak);
    return kExitFailed;
  }
  r->Line("  loads: no: " + f.fault);
  r->obj.AddNull("fingerprint").Add("builtin_key", false);
  r->obj.Add("result", "failed").Add("reason", f.fault);
  return kExitFailed;
}

// ---- Signed data --------------------------------------------------------------

int InspectSignedData(const std::string& name, const DataView& bytes, std::int32_t content,
                      Report* r) {
  const auto size = static_cast<std::int32_t>(bytes.size);
  const std::int32_t records = (size - content) / cf::kRecordSize;
  const std::int32_t read = records < cf::kMaxTrailerRecords ? records : cf::kMaxTrailerRecords;
  r->obj.Add("kind", "signed data").Add("size", static_cast<std::int64_t>(bytes.size));
  r->obj.Add("content_length", static_cast<std::int64_t>(content));
  r->Line(EscapeName(name).text + ": signed data (" + Bytes(bytes.size) + ")");
  if (records > read) {
    r->Line("  content: " + Bytes(static_cast<std::size_t>(content)) + " (verifiers read the " +
            std::to_string(read) + " records nearest the end and take " +
            Bytes(static_cast<std::size_t>(size - read * cf::kRecordSize)) + " as content)");
  } else {
    r->Line("  content: " + Bytes(static_cast<std::size_t>(content)));
  }
  r->Line("  signature records: " + std::to_string(records) + ", nearest the end first");

  cf::VerifyContext builtin;
  const bool have_builtin = BuiltinKey(&builtin);
  bool bad_text = false;
  std::string list = "[";
  for (std::int32_t i = 0; i < records; ++i) {
    const std::uint8_t* rec =
        bytes.tail + bytes.tail_size - static_cast<std::size_t>(i + 1) * cf::kRecordSize;
    std::string notes;
    const bool is_builtin =
        have_builtin && std::memcmp(rec + 4, builtin.holder_name, cf::kKeyIdSize) == 0;
    if (is_builtin) notes += " (the built-in key's)";
    std::uint8_t sv[18];
    std::uint8_t ev[9];
    const bool malformed =
        cf::ReadSignatureValue(rec, sv, ev) != static_cast<std::uint32_t>(cf::kSignatureValueSize);
    if (malformed) {
      notes += " (signature text malformed: not 36 characters of the text encoding)";
      bad_text = true;
    }
    const bool beyond = i >= cf::kMaxTrailerRecords;
    if (beyond) {
      notes += " (beyond the ";
      notes += std::to_string(cf::kMaxTrailerRecords);
      notes += " that verifiers read: counts as content)";
    }
    char number[16];
    std::snprintf(number, sizeof number, "  %3ld. ", static_cast<long>(i + 1));
    r->Line(number + std::string("key id ") +
            QuoteBytes(rec + 4, static_cast<std::size_t>(cf::kKeyIdSize)) + notes);
    JsonObject j;
    j.Add("key_id", std::string(reinterpret_cast<const char*>(rec + 4), 22));
    j.Add("builtin_key", is_builtin).Add("malformed", malformed).Add("beyond_limit", beyond);
    if (list.size() > 1) list += ", ";
    list += j.Text();
  }
  r->obj.AddRaw("records", list + "]");
  r->obj.Add("result", bad_text ? "failed" : "ok");
  if (bad_text) {
    r->obj.Add("reason", "a signature text is malformed");
  } else {
    r->obj.AddNull("reason");
  }
  return bad_text ? kExitFailed : kExitOk;
}

// ---- None of them ---------------------------------------------------------------

bool StartsWith(const std::uint8_t* p, const std::uint8_t* marker, std::size_t n) {
  return std::memcmp(p, marker, n) == 0;
}

int Unknown(Report* r, const std::string& problem) {
  r->obj.Add("kind", "unknown").Add("result", "failed").Add("reason", problem);
  return kExitFailed;
}

int InspectUnknown(const std::string& name, const DataView& bytes, const PublicRecordFacts& facts,
                   Report* r) {
  const std::size_t size = bytes.size;
  const std::string shown = EscapeName(name).text;
  if (size == 0) {
    r->Line(shown + ": empty file (not a key container, public key record or signed data)");
    return Unknown(r, "empty file");
  }
  if (HasContainerLabel(bytes.head, bytes.head_size)) {
    r->Line(shown + ": damaged key container: " + Bytes(size) + "; a key container has " +
            std::to_string(cf::kContainerSize));
    r->obj.Add("kind", "key container").Add("size", static_cast<std::int64_t>(size));
    r->obj.Add("result", "failed").Add("reason", "damaged key container: " + Bytes(size));
    return kExitFailed;
  }
  if (facts.looks_like_record) {
    return InspectPublicRecord(name, facts, r);
  }
  r->Line(shown + ": not a key container, public key record or signed data");
  // For a file of a container's size the label is what tells, more than a
  // missing trailer.
  std::string label_words;
  if (size == cf::kContainerSize) {
    label_words =
        std::to_string(cf::kContainerSize) +
        " bytes, the size of a key container, but its unscrambled container label is not \"" +
        cf::kContainerLabel + "\"";
    r->Line("  " + label_words);
  }
  // The last bytes, as far as they are read (a large file's last 130 and more).
  const auto n = static_cast<std::int32_t>(bytes.tail_size);
  const std::uint8_t* const end = bytes.tail + bytes.tail_size;
  const std::size_t rec = static_cast<std::size_t>(cf::kRecordSize);
  if (size == rec && StartsWith(bytes.head, cf::kOpeningMarker, 4) &&
      StartsWith(bytes.head + rec - 2, cf::kClosingMarker, 2)) {
    const std::string w =
        "one signature record and no content before it: signed data has at least one byte of "
        "content";
    r->Line("  " + w);
    return Unknown(r, w);
  }
  r->Line("  no signature trailer: the file does not end with a signature record");
  for (std::int32_t extra = 1; extra <= 2 && extra < n; ++extra) {
    std::int32_t content = n - extra;
    cf::ScanTrailer(bytes.tail, n - extra, nullptr, nullptr, &content);
    if (content != n - extra) {
      const std::string w = "a signature record ends " + Bytes(static_cast<std::size_t>(extra)) +
                            " before the end of the file; what follows it hides the trailer";
      r->Line("  " + w);
      return Unknown(r, w);
    }
  }
  if (size > rec && StartsWith(end - rec, cf::kOpeningMarker, 4)) {
    r->Line("  the last 64 bytes begin like a signature record but do not end with AD AD");
  }
  return Unknown(r, label_words.empty()
                        ? "no signature trailer: the file does not end with a signature record"
                        : label_words);
}

int InspectBytes(const std::string& name, const std::vector<std::uint8_t>& bytes, Report* r) {
  if (bytes.size() == cf::kContainerSize && HasContainerLabel(bytes.data(), bytes.size())) {
    return InspectContainer(name, bytes, r);
  }
  PublicRecordFacts facts;
  ExaminePublicRecord(bytes, &facts);
  if (!bytes.empty() && facts.fault.empty()) return InspectPublicRecord(name, facts, r);
  if (bytes.size() <= 0x7FFFFFFFu && !bytes.empty()) {
    const auto n = static_cast<std::int32_t>(bytes.size());
    std::int32_t content = n;
    cf::ScanTrailer(bytes.data(), n, nullptr, nullptr, &content);
    if (content != n) return InspectSignedData(name, WholeView(bytes), content, r);
  }
  return InspectUnknown(name, WholeView(bytes), facts, r);
}

// Files up to this size are read whole; every key file is smaller.
constexpr std::uint64_t kReadWhole = std::uint64_t{1} << 20;
// What a larger file is judged by at its start: more than any public key
// record and any container label.
constexpr std::size_t kHeadSize = 4096;
constexpr std::uint64_t kRecord = static_cast<std::uint64_t>(cf::kRecordSize);

void PrintReadError(const std::string& path, bool json) {
  if (json) {
    JsonObject o = JsonRecord("inspect");
    o.Add("file", path).AddNull("kind").Add("result", "error").Add("reason", LastErrorWords());
    PrintJson(o);
  }
}

// The report of a large file in binary form from what was read of it: its
// first kHeadSize bytes, its size and what they make of it (facts); unless
// it is a public key record, where its content ends and its trailer (the
// size - content bytes after it) or, without one, its last kLastSize bytes.
constexpr std::size_t kLastSize = 2 * cf::kRecordSize + 2;
int ReportFromEnds(const std::string& path, const std::vector<std::uint8_t>& head,
                   std::uint64_t size, const PublicRecordFacts& facts, std::uint64_t content,
                   const std::uint8_t* end, bool json) {
  Report r;
  r.json = json;
  r.obj = JsonRecord("inspect");
  r.obj.Add("file", path);
  int code = 0;
  if (facts.fault.empty()) {
    code = InspectPublicRecord(path, facts, &r);
  } else if (content != size) {
    const DataView view{static_cast<std::size_t>(size), head.data(), head.size(), end,
                        static_cast<std::size_t>(size - content)};
    code = InspectSignedData(path, view, static_cast<std::int32_t>(content), &r);
  } else {
    const DataView view{static_cast<std::size_t>(size), head.data(), head.size(), end, kLastSize};
    code = InspectUnknown(path, view, facts, &r);
  }
  if (json) PrintJson(r.obj);
  return code;
}

// A large regular file in binary form, inspected from its first bytes and
// its trailer: the same report as for the file read whole. -1 when it must
// be read whole after all (it starts with a text form's tag).
int InspectLarge(const std::string& path, common::OpenedFile* file, bool json) {
  const std::uint64_t size = file->info.size;
  const auto read_at = [&](std::uint64_t at, std::uint8_t* buffer, std::size_t n) {
    bool shrank = false;
    const int e = common::ReadAt(*file, at, buffer, n, &shrank);
    if (e == 0) return true;
    Error("data", path, shrank ? std::string(kShrankWords) : DescribeErrno(e));
    return false;
  };
  std::vector<std::uint8_t> head(kHeadSize);
  if (!read_at(0, head.data(), head.size())) return kExitUsage;
  const std::int32_t tag = cf::FormTag(head.data());
  if (tag == 1 || tag == 2) return -1;

  PublicRecordFacts facts;
  ExamineBinaryHead(head, size, &facts);
  if (facts.fault.empty()) return ReportFromEnds(path, head, size, facts, size, nullptr, json);
  // The trailer, however many records it has, found from the end, then read
  // in one piece.
  std::vector<std::uint8_t> block(std::size_t{1} << 16);
  std::uint64_t content = size;
  {
    for (bool more = true; more && content > kRecord;) {
      const std::uint64_t count =
          std::min<std::uint64_t>(block.size() / kRecord, (content - 1) / kRecord);
      const auto n = static_cast<std::size_t>(count * kRecord);
      if (!read_at(content - n, block.data(), n)) return kExitUsage;
      for (std::size_t end = n; end != 0; end -= static_cast<std::size_t>(kRecord)) {
        if (!issuer::IsRecordShaped(block.data() + end - kRecord)) {
          more = false;
          break;
        }
        content -= kRecord;
      }
    }
  }
  // The trailer, or enough of the end for what is said of a file without one.
  std::vector<std::uint8_t> end(content != size ? static_cast<std::size_t>(size - content)
                                                : kLastSize);
  if (!read_at(size - end.size(), end.data(), end.size())) return kExitUsage;
  return ReportFromEnds(path, head, size, facts, content, end.data(), json);
}

// Standard input, as a file read whole is inspected: while it is small (and
// when it starts with a text form's tag) from all of it; beyond that from
// its first bytes and what may still be its trailer (ReadStreamTail), as a
// large file is from its ends.
int InspectStream(bool json) {
  const std::string path = "-";
  std::vector<std::uint8_t> head;    // its first kHeadSize bytes, once any went on
  std::vector<std::uint8_t> passed;  // all that went on, for a text form
  bool text_form = false;
  const auto pass_on = [&](const std::uint8_t* p, std::size_t n) {
    if (head.empty()) {
      head.assign(p, p + kHeadSize);
      const std::int32_t tag = cf::FormTag(p);
      text_form = tag == 1 || tag == 2;
    }
    if (text_form) passed.insert(passed.end(), p, p + n);
    return true;
  };
  StreamTail tail;
  int code = kExitUsage;
  if (!ReadStreamTail(pass_on, &tail)) {
    PrintReadError(path, json);
  } else if (head.empty() || text_form) {
    passed.insert(passed.end(), tail.held.begin(), tail.held.end());
    code = InspectData(path, passed, json);
  } else {
    PublicRecordFacts facts;
    ExamineBinaryHead(head, tail.size, &facts);
    const std::uint8_t* end = tail.content != tail.size
                                  ? tail.held.data() + (tail.content - tail.base)
                                  : tail.held.data() + tail.held.size() - kLastSize;
    code = ReportFromEnds(path, head, tail.size, facts, tail.content, end, json);
  }
  // The bytes may be a private key container.
  if (!tail.held.empty()) cf::SecureWipe(tail.held.data(), tail.held.size());
  if (!passed.empty()) cf::SecureWipe(passed.data(), passed.size());
  return code;
}

// Inspects one file; its exit code.
int InspectFile(const std::string& path, bool json) {
  if (path != "-") {
    common::OpenedFile file;
    if (common::OpenForReading(nullptr, path, common::OpenOptions{}, &file) == 0 &&
        file.info.kind == FileKind::kRegular && file.info.size > kReadWhole &&
        file.info.size <= kMaxFileSize) {
      const int code = InspectLarge(path, &file, json);
      common::CloseFile(&file);
      if (code == kExitUsage) PrintReadError(path, json);
      if (code >= 0) return code;
    }
    common::CloseFile(&file);
  }
  if (path == "-") return InspectStream(json);
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, "data", &bytes)) {
    if (!bytes.empty()) cf::SecureWipe(bytes.data(), bytes.size());
    PrintReadError(path, json);
    return kExitUsage;
  }
  const int code = InspectData(path, bytes, json);
  // The bytes may be a private key container.
  if (!bytes.empty()) cf::SecureWipe(bytes.data(), bytes.size());
  return code;
}

}  // namespace

int InspectData(const std::string& name, const std::vector<std::uint8_t>& bytes, bool json) {
  Report r;
  r.json = json;
  r.obj = JsonRecord("inspect");
  r.obj.Add("file", name);
  const int code = InspectBytes(name, bytes, &r);
  if (json) PrintJson(r.obj);
  return code;
}

namespace {

enum { kJson = 1 };

constexpr OptionDecl kInspectOptions[] = {
    {kJson, 0, "json", nullptr},
};

struct InspectOptions {
  std::vector<std::string> files;
  bool json = false;
};

using Rule = OptionRule<InspectOptions>;

// The cross-checks of the options, in the order they are made.
constexpr Rule kInspectRules[] = {
    {[](const InspectOptions& o) { return o.files.empty(); }, "inspect takes at least one FILE"},
    {[](const InspectOptions& o) { return std::count(o.files.begin(), o.files.end(), "-") > 1; },
     "standard input (-) can be read only once", HelpPointer::kBare},
};

}  // namespace

const CommandDecl kInspectCommand = {
    "inspect", "say what a file is: key container, public key record or signed data", kInspectHelp,
    kInspectOptions, CmdInspect};

namespace {

int ParseInspect(const std::vector<std::string>& args, InspectOptions* o) {
  ParsedArgs parsed;
  const int done = ParseArgs(args, kInspectCommand, &parsed);
  if (done >= 0) return done;
  o->files = std::move(parsed.operands);
  o->json = !parsed.options.empty();  // --json is its only option
  return CheckRules(kInspectCommand, *o, kInspectRules);
}

}  // namespace

int CmdInspect(const std::vector<std::string>& args) {
  if (AsksForJson(args)) BeginJsonRun("inspect");
  InspectOptions o;
  const int parsed = ParseInspect(args, &o);
  if (parsed >= 0) return parsed;
  SetStdinBinary();
  int code = kExitOk;
  for (const std::string& f : o.files) {
    const int one = InspectFile(f, o.json);
    if (one > code) code = one;
    std::fflush(stdout);
  }
  if (!StdoutFinished()) return kExitUsage;
  return code;
}

}  // namespace cli
