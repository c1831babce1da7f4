// Writes the seed corpus of the fuzz targets: valid and nearly valid inputs
// made from the development keys (devkeys/) with the issuer's library. The
// signing randomness is fixed; the random bytes of new containers (nonce
// material, free check bits) are not, so those seeds change from run to run.
//
//   make_seeds CORPUS_DIR     (tests/fuzz/corpus, which must exist; one folder
//                              per target)
//
// Not part of the tests: run it by hand after a format change, then check in
// what changed. Existing files of the same names are replaced; others stay.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "codec/encoding.h"
#include "fuzz_support.h"
#include "key_maker.h"
#include "mp/params.h"
#include "public_record.h"
#include "seal.h"
#include "secret_file.h"
#include "sign/record.h"
#include "sign/sign.h"

namespace {

namespace fs = std::filesystem;
using cffuzz::Bytes;

// Set once by main, after the folder check. Put joins its paths to it, so no seed may be written
// before that.
fs::path g_root;

// Makes the target's folder if needed and replaces the file whole. A failure ends the program with
// status 1, leaving the seeds already written in place. Empty bytes give an empty file.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::FILE* f = std::fopen((dir / name).string().c_str(), "wb");
  // The steps run left to right and stop at the first failure. The result of fclose counts too,
  // because buffered bytes may reach the disk only then.
  if (f == nullptr ||
      (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
    std::exit(1);
  }
}

// Copies by the string's length, so zero bytes inside it are kept and no terminator is added.
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
// Takes a by value, so the caller's bytes stay as they were and one piece can go into many seeds.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Reads the development seal secret on the first call and keeps the key for the rest of the run.
// The chain stops at the first step that fails, and the program then exits.
const issuer::SealKey& Seal() {
  static const issuer::SealKey seal = [] {
    issuer::SealKey key{};
    std::map<std::string, std::string> entries;
    std::string error;
    issuer::SealSecret secret{};
    if (!issuer::ReadKeyValueFile(CF_DEVKEYS_DIR "/seal-secret.txt", &entries, &error) ||
        !issuer::ParseSealSecret(entries, &secret, &error) ||
        !issuer::MakeSealKey(secret, &key, &error)) {
      std::fprintf(stderr, "seal secret: %s\n", error.c_str());
      std::exit(1);
    }
    return key;
  }();
  return seal;
}

// container is what RecordOf signs with, and record is the public side. x is filled by MakeKey
// alone; the development key in main goes without it.
struct Key {
  std::string holder;
  std::uint8_t x[18];
  Bytes container;
  Bytes record;
};

// Builds a container from the default fields after edit has changed them. The edit comes before
// the sealing, so an odd value is sealed in like a normal one instead of being patched into
// finished bytes.
template <typename Edit>
Bytes MakeContainer(const std::string& holder, const std::uint8_t x[18], Edit edit) {
  issuer::ContainerFields fields;
  if (!issuer::InitContainerFields(&fields, holder, x)) std::exit(1);
  edit(&fields);
  // issuer::MakeContainer writes through a bare pointer, so the block must have its full 313 bytes
  // beforehand.
  Bytes blob(313);
  std::string error;
  if (!issuer::MakeContainer(Seal(), fields, blob.data(), &error)) {
    std::fprintf(stderr, "container: %s\n", error.c_str());
    std::exit(1);
  }
  return blob;
}

// Derives both the container and the public record from the same x and holder, so that what the
// container signs can be verified with the record.
Key MakeKey(const std::string& holder, const std::uint8_t x[18]) {
  Key k;
  k.holder = holder;
  std::memcpy(k.x, x, 18);
  k.container = MakeContainer(holder, x, [](issuer::ContainerFields*) {});
  k.record = issuer::BinaryPublicRecord(holder, issuer::PublicNumbersOf(x));
  return k;
}

// The 64-byte record of key over content, by CF_PTOP's body.
Bytes RecordOf(const Key& key, const Bytes& content) {
  // SignText gets no length, only a C string, so content must not hold a zero byte: the signature
  // would cover just the part before it.
  std::string text(content.begin(), content.end());
  char sig[CF_SIGNATURE_TEXT_SIZE] = {};
  char* out = sig;
  // 60 characters are the 22 of the key id, 36 of signature text and the 2 closing bytes. With the
  // 4-byte opening marker they make the 64-byte record.
  if (cf::SignText(key.container.data(), text.c_str(), &out) != 1 || std::strlen(sig) != 60)
    std::exit(1);
  Bytes rec(cf::kOpeningMarker, cf::kOpeningMarker + 4);
  rec.insert(rec.end(), sig, sig + 60);
  return rec;
}

// A record-shaped block with key id id and a text that does not check out.
Bytes FakeRecord(const std::string& id) {
  // The layout adds up to a full record: 4 marker bytes + 22 of id + 36 of text + 2 closing bytes
  // = 64.
  Bytes rec(cf::kOpeningMarker, cf::kOpeningMarker + 4);
  std::string padded = id;
  // Pads or cuts to exactly 22. "Other key 7" gets 11 underscores, while the 24-character
  // development holder loses its last two and so becomes that key's id.
  padded.resize(22, '_');
  rec.insert(rec.end(), padded.begin(), padded.end());
  for (int i = 0; i < 36; ++i)
    rec.push_back(static_cast<std::uint8_t>("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij"[i]));
  rec.push_back(0xAD);
  rec.push_back(0xAD);
  return rec;
}

Bytes TextRecord(const Bytes& binary, const char* tag) {
  const std::string t = issuer::TextPublicRecord(binary, tag);
  return Text(t);
}

// Makes the checksum fit a record edited by hand, so that the edit itself is what is wrong with
// the seed and not a stale checksum.
void FixChecksum(Bytes* r) {
  issuer::FixRecordChecksum(r);
}

}  // namespace

// Checks the argument, fixes the seams, prepares the two keys and then writes the seeds target by
// target. Returns 2 for bad usage or a missing folder, 1 when a key or seed cannot be made.
int main(int argc, char** argv) {
  static const char kUsage[] =
      "usage: make_seeds CORPUS_DIR\n"
      "Rewrites the fuzz targets' seeds in CORPUS_DIR (tests/fuzz/corpus), one folder\n"
      "per target, from devkeys/. CORPUS_DIR must exist already.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    // Flushing here lets a failed write of the help text show in the exit status.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
  }
  // The count is tested first, so argv[1] is read only when it exists. A folder whose name begins
  // with a dash has to be given as ./-name.
  if (argc != 2 || argv[1][0] == '-') {
    if (argc == 2) std::fprintf(stderr, "make_seeds: unknown option %s\n", argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A mistyped folder is refused rather than made: only the target folders
  // inside it are created.
  std::error_code error;
  // With the error_code overload a failed lookup does not throw; it counts as not being a folder.
  if (!fs::is_directory(argv[1], error)) {
    std::fprintf(stderr, "make_seeds: %s is not a folder\n", argv[1]);
    return 2;
  }
  g_root = argv[1];
  // Must come before the first signature, or the records would differ from run to run.
  cffuzz::FixSeams();

  const Bytes dev_key = cffuzz::ReadFileBytes(CF_DEVKEYS_DIR "/dev.key");
  // ReadFileBytes gives an empty result for an unreadable file, so this catches a missing key as
  // well as a wrong size.
  if (dev_key.size() != 313) return 1;
  Key dev;
  dev.holder = "cfcrypt development 2026";
  dev.container = dev_key;
  dev.record = Bytes(cf::kBuiltinKey, cf::kBuiltinKey + cf::kBuiltinKeySize);
  // These bytes and the holder name below must match the second key in fuzz_signed_data.cpp;
  // otherwise list pick 2 no longer verifies the records made here.
  std::uint8_t x2[18];
  for (int i = 0; i < 18; ++i) x2[i] = static_cast<std::uint8_t>(i + 1);
  const Key second = MakeKey("Second signer of the fuzz seeds", x2);

  // ---- Public key records --------------------------------------------------
  Put("pubkey", "builtin.bin", dev.record);
  Put("pubkey", "builtin-0001.txt", TextRecord(dev.record, "0001"));
  Put("pubkey", "builtin-0002.txt", TextRecord(dev.record, "0002"));
  const issuer::PublicNumbers numbers = issuer::PublicNumbersOf(x2);
  // The shortest and longest names used in the valid records; name-22 and name-129 below lie one
  // outside them. The sizes in the seed names are 12 bytes before the name, the name, and the
  // number bytes: 12 + 23 + 0 = 35 and 12 + 128 + 256 = 396.
  const std::string name23 = "Holder of twenty-three!";
  const std::string name128(128, 'N');
  std::uint8_t fourth[64];
  for (int i = 0; i < 64; ++i) fourth[i] = static_cast<std::uint8_t>(0xF0 ^ i);
  Put("pubkey", "smallest-35.bin", issuer::BinaryPublicRecord(name23, numbers, 1, 0));
  Put("pubkey", "largest-396.bin", issuer::BinaryPublicRecord(name128, numbers, 1, 256, fourth));
  Put("pubkey", "largest-396.txt",
      TextRecord(issuer::BinaryPublicRecord(name128, numbers, 1, 256, fourth), "0001"));
  Put("pubkey", "y1-cut-30.bin", issuer::BinaryPublicRecord(name23, numbers, 1, 94));
  Put("pubkey", "version-2.bin", issuer::BinaryPublicRecord(name23, numbers, 2));
  {
    Bytes r = second.record;
    r[0] ^= 1;
    Put("pubkey", "checksum-off.bin", r);
    // Each case starts again from the good record, so the edits do not pile up.
    r = second.record;
    r[10] = 22;  // the name length, then the checksum made right
    FixChecksum(&r);
    Put("pubkey", "name-22.bin", r);
    r = second.record;
    r[10] = 129;
    FixChecksum(&r);
    Put("pubkey", "name-129.bin", r);
    r = second.record;
    // Bytes 4 and 5 are the record length, low byte first. 34 is one less than the smallest record
    // above.
    r[4] = 34;
    r[5] = 0;
    Put("pubkey", "length-34.bin", r);
    r = second.record;
    r[10] = 100;  // name past the record's end
    FixChecksum(&r);
    r.resize(r[4] | (r[5] << 8));
    Put("pubkey", "name-past-end.bin", r);
    Bytes t = TextRecord(dev.record, "0001");
    // A 396-byte record takes 528 characters at 4 for every 3 bytes, so 529 after the 4-character
    // tag is one more than the longest record needs.
    t.resize(4 + 529, 'A');
    Put("pubkey", "text-529.txt", t);
    t = TextRecord(dev.record, "0002");
    t[40] = '=';
    Put("pubkey", "text-stranger.txt", t);
  }

  // ---- Signed data ---------------------------------------------------------
  // Header: flags (bit 0 built-in, bit 1 every key, bits 2..3 list length),
  // then three list picks: 0 built-in, 1 built-in as text, 2 second key,
  // 3 the built-in key's twin id, 4 a refused record.
  const Bytes note = Text("Release notes, build 4711.\r\nAll checks passed.\r\n");
  // Both records sign the note alone, not each other. Content ends where the trailer begins, so
  // they stay valid in either order and with other records between them.
  const Bytes dev_rec = RecordOf(dev, note);
  const Bytes second_rec = RecordOf(second, note);
  const Bytes one = Cat(note, dev_rec);
  // The development record is last here, nearest the end; builtin-bad-nearest below depends on
  // that.
  const Bytes both = Cat(Cat(note, second_rec), dev_rec);
  auto header = [](std::uint8_t flags, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return Bytes{flags, a, b, c};
  };
  Put("signed_data", "builtin-any", Cat(header(0x01, 0, 0, 0), one));
  // 0x03 | (2 << 2) is 11: the built-in key, every-key mode and two list keys. Only the first two
  // picks are used, and each of these keys has a good record in the data.
  Put("signed_data", "builtin-every-list", Cat(header(0x03 | (2 << 2), 1, 2, 0), both));
  // The first list key passes, but the data has no record of the second, so every-key mode must
  // fail.
  Put("signed_data", "list-every-missing", Cat(header(0x02 | (2 << 2), 0, 2, 0), one));
  // The twin finds the development record by its id, but its numbers belong to the second key, so
  // that signature fails. Any-key mode must go on to the next pick, which passes.
  Put("signed_data", "list-any-twin", Cat(header(0x00 | (3 << 2), 3, 2, 1), both));
  // The refused record ends the call even though the built-in key after it would pass.
  Put("signed_data", "refused-key-first", Cat(header(0x00 | (2 << 2), 4, 0, 0), one));
  {
    Bytes bad = both;
    // Ten bytes from the end is offset 54 of the last record, inside its signature text at 26 to
    // 61. Swapping in A or B always changes the character and leaves the markers whole, so the
    // block still counts as a record.
    bad[bad.size() - 10] = bad[bad.size() - 10] == 'A' ? 'B' : 'A';
    Put("signed_data", "builtin-bad-nearest", Cat(header(0x01 | (1 << 2), 2, 0, 0), bad));
    // The made-up record carries the development key's id and sits nearer the end than the real
    // one, so two records compete for the same key.
    Bytes older_good = Cat(Cat(note, dev_rec), FakeRecord(dev.holder));
    Put("signed_data", "builtin-older-good", Cat(header(0x01, 0, 0, 0), older_good));
    Bytes many = note;
    for (int i = 0; i < 20; ++i) many = Cat(many, FakeRecord("Other key " + std::to_string(i)));
    // many begins with the note, which is cut off again here so that the 20 made-up records follow
    // dev_rec directly. The scan stops after 20, which leaves dev_rec as part of the content.
    Put("signed_data", "dev-then-20",
        Cat(header(0x01, 0, 0, 0),
            Cat(Cat(note, dev_rec),
                Bytes(many.begin() + static_cast<std::ptrdiff_t>(note.size()), many.end()))));
    // A record counts only with at least one byte before it, so these 64 bytes have no trailer.
    Put("signed_data", "only-a-record", Cat(header(0x01, 0, 0, 0), dev_rec));
    // One byte after the trailer moves the closing marker off the end, and no record is found.
    Put("signed_data", "byte-after", Cat(header(0x01, 0, 0, 0), Cat(one, Text("\n"))));
  }

  // ---- Re-signing ----------------------------------------------------------
  Put("resign", "plain", note);
  Put("resign", "signed-by-dev", one);
  Put("resign", "second-then-dev", both);
  Put("resign", "dev-then-second", Cat(Cat(note, dev_rec), second_rec));
  Put("resign", "records-only", dev_rec);
  Put("resign", "one-byte", Text("x"));
  {
    Bytes many = note;
    // 19 other records and the signer's own make 20, the most a trailer may have. One more in
    // 20-others leaves no room for the new record, and the re-signing is refused.
    for (int i = 0; i < 19; ++i) many = Cat(many, FakeRecord("Other key " + std::to_string(i)));
    Put("resign", "19-others", many);
    Put("resign", "20-others", Cat(many, FakeRecord("Other key 19")));
    // Re-signing must leave one development record and keep the second key's, so the trailer
    // shrinks from 192 bytes to 128.
    Put("resign", "dev-twice", Cat(Cat(Cat(note, dev_rec), second_rec), dev_rec));
  }

  // ---- Containers through the signing body ---------------------------------
  Put("container", "dev-hello", Cat(dev_key, Text("Hello, world")));
  Put("container", "dev-default", dev_key);
  Put("container", "second-text", Cat(second.container, note));
  const std::string dev_name = dev.holder;
  std::uint8_t dev_x[18];
  {
    const Bytes hex = [] {
      const char* h = "85A766F0E12247518BBC45D0DCD729B76CC0";
      Bytes out;
      for (int i = 0; i < 36; i += 2) {
        unsigned v = 0;
        // The width of 2 stops the scan after one pair, although the string runs on. 36 digits
        // give 18 bytes in the order written.
        std::sscanf(h + i, "%2x", &v);
        out.push_back(static_cast<std::uint8_t>(v));
      }
      return out;
    }();
    std::memcpy(dev_x, hex.data(), 18);
  }
  Put("container", "flags-1",
      MakeContainer(dev_name, dev_x, [](issuer::ContainerFields* f) { f->key_flags = 1; }));
  Put("container", "flags-2",
      MakeContainer(dev_name, dev_x, [](issuer::ContainerFields* f) { f->key_flags = 2; }));
  Put("container", "flags-4",
      Cat(MakeContainer(dev_name, dev_x, [](issuer::ContainerFields* f) { f->key_flags = 4; }),
          Text("flags")));
  Put("container", "check-value",
      MakeContainer(dev_name, dev_x, [](issuer::ContainerFields* f) { f->check_value = 1; }));
  Put("container", "private-33",
      MakeContainer(dev_name, dev_x, [](issuer::ContainerFields* f) { f->private_length = 33; }));
  // The dates here are set against the fixed date of FixSeams, 2026-06-15: this one is a day
  // before it, the next two 29 and 30 days after. Move them together with that date.
  Put("container", "expired", MakeContainer(dev_name, dev_x, [](issuer::ContainerFields* f) {
        f->valid_day = 14;
        f->valid_month = 6;
        f->valid_year = 2026;
      }));
  Put("container", "expires-soon", MakeContainer(dev_name, dev_x, [](issuer::ContainerFields* f) {
        f->valid_day = 14;
        f->valid_month = 7;
        f->valid_year = 2026;
      }));
  Put("container", "valid-a-month", MakeContainer(dev_name, dev_x, [](issuer::ContainerFields* f) {
        f->valid_day = 15;
        f->valid_month = 7;
        f->valid_year = 2026;
      }));
  Put("container", "crc-off",
      MakeContainer(dev_name, dev_x, [](issuer::ContainerFields* f) { f->crc_xor = 1; }));
  Put("container", "short-name", MakeContainer("Short", dev_x, [](issuer::ContainerFields*) {}));
  {
    // This edit is made on the finished bytes, so unlike the field edits above nothing is sealed
    // again after it.
    Bytes label = dev_key;
    label[24] ^= 0x01;
    Put("container", "label-off", label);
    Put("container", "zeros", Bytes(313, 0));
  }

  // ---- Text encoding -------------------------------------------------------
  Put("base64", "bytes-abc",
      Text("\x01"
           "abc"));
  // 27 bytes encode to 36 characters, the length of a record's signature text.
  Put("base64", "bytes-27", Cat(Bytes{1}, Bytes(dev_rec.begin() + 4, dev_rec.begin() + 31)));
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end.
  Put("base64", "text-X9sO", Text(std::string("\0X9sO", 5)));
  Put("base64", "text-X96", Text(std::string("\0X96", 4)));
  // Offsets 26 to 61 are the signature text, after the marker and key id and before the closing
  // bytes.
  Put("base64", "text-signature", Cat(Bytes{0}, Bytes(dev_rec.begin() + 26, dev_rec.begin() + 62)));
  Put("base64", "text-stops", Text(std::string("\0X9s=O X9", 10)));

  // ---- Key files of the command line ---------------------------------------
  Put("key_file", "builtin.pub", dev.record);
  Put("key_file", "second.txt", Cat(TextRecord(second.record, "0001"), Text("\n")));
  Put("key_file", "second-crlf.txt", Cat(TextRecord(second.record, "0002"), Text("\r\n")));
  Put("key_file", "second-nul.txt", Cat(TextRecord(second.record, "0001"), Bytes{0}));
  {
    Bytes r = dev.record;
    r.pop_back();
    Put("key_file", "truncated.pub", r);
    Put("key_file", "extra-byte.pub", Cat(dev.record, Bytes{0}));
    Bytes t = TextRecord(second.record, "0001");
    t[30] = '*';
    Put("key_file", "bad-char.txt", t);
    t = TextRecord(second.record, "0001");
    t.pop_back();
    Put("key_file", "short-text.txt", t);
  }

  // ---- Digest lists --------------------------------------------------------
  {
    char abc[CF_DIGEST_TEXT_SIZE];
    char bin[CF_DIGEST_TEXT_SIZE];
    // The zero byte, 0xFF and line break give a digest that comes out right only if the data is
    // taken as raw bytes with its length.
    const std::uint8_t b[] = {0, 1, 2, 0xFF, '\r', '\n'};
    if (CF_HB("abc", 3, abc) != 1 || CF_HB(b, sizeof b, bin) != 1) return 1;
    const std::string a_line = std::string(abc) + "  a.txt\n";
    const std::string b_line = std::string(bin) + " *b.bin\n";
    std::string lower = abc;
    // tolower is defined only for unsigned char values and EOF, hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Put("digest_list", "ok", Text(a_line + b_line));
    Put("digest_list", "lower-crlf", Text(lower + "  a.txt\r\n"));
    std::string wrong = abc;
    // Swaps in another valid digit, so the line still parses and only the comparison fails.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    Put("digest_list", "failed", Text(wrong + "  a.txt\n" + b_line));
    Put("digest_list", "missing-file", Text(std::string(abc) + "  gone.txt\n"));
    Put("digest_list", "malformed", Text("not a digest line\n\n" + a_line.substr(0, 65) + "\n"));
    // In the file the line starts with one backslash, which in the sha256sum format marks an
    // escaped name; the doubled one inside then stands for a single backslash.
    Put("digest_list", "escaped-name", Text("\\" + std::string(abc) + "  a\\\\.txt\n"));
  }

  // ---- The parameters file -------------------------------------------------
  Put("params", "public.txt", cffuzz::ReadFileBytes(CF_PARAMS_FILE));
  Put("params", "small",
      Text("# comment\ngroup_q = 0123abcd  # trailing\n\n  name\t=\tvalue with = sign \r\n"));
  Put("params", "repeated", Text("a = 1\na = 2\n"));
  Put("params", "no-equals", Text("a = 1\njust words\n"));
  Put("params", "odd-hex", Text("x = abc\ny = 0000000000000000000000001\n"));

  // ---- inspect -------------------------------------------------------------
  Put("inspect", "dev.key", dev_key);
  // Long past under the fixed date and the real clock alike.
  Put("inspect", "expired.key", MakeContainer(dev_name, dev_x, [](issuer::ContainerFields* f) {
        f->valid_day = 1;
        f->valid_month = 1;
        f->valid_year = 2020;
      }));
  Put("inspect", "builtin.pub", dev.record);
  Put("inspect", "second.txt", Cat(TextRecord(second.record, "0001"), Text("\n")));
  Put("inspect", "signed.txt", both);
  Put("inspect", "record-only", dev_rec);
  Put("inspect", "hidden-trailer", Cat(one, Text("\r\n")));
  {
    Bytes damaged = dev_key;
    damaged.pop_back();
    Put("inspect", "short.key", damaged);
    Bytes many = note;
    // One record more than the 20 the scan takes, so the first of them is left in the content.
    for (int i = 0; i < 21; ++i) many = Cat(many, FakeRecord("Other key " + std::to_string(i)));
    Put("inspect", "21-records", many);
    Bytes r = second.record;
    r[0] ^= 1;
    Put("inspect", "checksum-off.pub", r);
  }
  // Reached only when every seed was written, since Put exits on the first failure.
  std::printf("seeds written to %s\n", g_root.string().c_str());
  return 0;
}
