#include "formats/key_files.h"

#include <cstdio>
#include <cstring>

#include "codec/encoding.h"
#include "keys/pubkey.h"
#include "output/verify_words.h"
#include "sign/verify.h"

namespace cli {
namespace {

constexpr std::size_t kHeaderSize = 12;  // checksum, length, version, name length
constexpr std::size_t kMaxRecord = static_cast<std::size_t>(cf::kPublicRecordMaxSize);
constexpr std::size_t kMaxText = static_cast<std::size_t>(cf::kPublicTextMaxChars);

bool IsEncodingChar(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' ||
         c == '/';
}

std::uint32_t Read16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}

std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string ByteWords(std::uint8_t c) {
  if (c >= 0x21 && c <= 0x7E) return std::string("\"") + static_cast<char>(c) + "\"";
  if (c == 0) return "a zero byte";
  if (c == ' ') return "a space";
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
  return text;
}

bool LengthInRange(std::uint32_t length) {
  return length >= static_cast<std::uint32_t>(cf::kPublicRecordMinSize) && length <= kMaxRecord;
}

// Reads the header fields out of facts->binary (binary_size bytes).
void ReadHeader(PublicRecordFacts* f) {
  if (f->binary_size < 6) return;
  f->checksum_stored = Read32(f->binary);
  f->length_field = static_cast<std::uint16_t>(Read16(f->binary + 4));
  if (LengthInRange(f->length_field)) {
    f->checksum_computed = cf::ByteSum(f->binary + 4, f->length_field - 4u);
  }
  if (f->binary_size < kHeaderSize) return;
  f->have_header = true;
  f->version = static_cast<std::int32_t>(Read32(f->binary + 6));
  f->name_length = static_cast<std::int16_t>(Read16(f->binary + 10));
}

// A field's value in words: as a number while it is one a file could
// plausibly mean (0 to 1000), else as the field's bytes in hexadecimal.
std::string FieldValue(std::int32_t value, std::uint32_t field_bits) {
  if (value >= 0 && value <= 1000) return std::to_string(value);
  return field_bits == 16 ? Hex16(static_cast<std::uint32_t>(value))
                          : Hex32(static_cast<std::uint32_t>(value));
}

std::string LengthRangeWords(std::uint32_t length) {
  const std::string v = FieldValue(static_cast<std::int32_t>(length), 16);
  return (length <= 1000 ? "its length field says " + v + " bytes"
                         : "its length field reads " + v) +
         "; a record has " + std::to_string(cf::kPublicRecordMinSize) + " to " +
         std::to_string(kMaxRecord) + " bytes";
}

// Words for a status of cf::LoadPublicKeyRecord, made precise with the
// fields the record holds.
std::string LoaderWords(const PublicRecordFacts& f) {
  if (f.status == cf::kErrKeyVersion) {
    return "version " + FieldValue(f.version, 32) + "; records of version 1 and below are read";
  }
  if (f.status != cf::kErrKeyRecord) return VerifyStatusWords(f.status);
  if (!LengthInRange(f.length_field)) return LengthRangeWords(f.length_field);
  if (f.checksum_stored != f.checksum_computed) {
    return "checksum mismatch (stored " + Hex32(f.checksum_stored) + ", the bytes sum to " +
           Hex32(f.checksum_computed) + ")";
  }
  if (f.name_length < cf::kHolderNameMin || f.name_length > cf::kHolderNameMax) {
    return "holder name length " + FieldValue(f.name_length, 16) + "; a holder name has " +
           std::to_string(cf::kHolderNameMin) + " to " + std::to_string(cf::kHolderNameMax) +
           " bytes";
  }
  if (kHeaderSize + static_cast<std::size_t>(f.name_length) > f.length_field) {
    return "the holder name of " + std::to_string(f.name_length) +
           " bytes runs past the record's end (length field " + std::to_string(f.length_field) +
           ")";
  }
  return VerifyStatusWords(f.status);
}

// Where and why the decoding of count characters stops early, in words, or
// "" when all of them are characters of the encoding.
std::string StrangerWords(const std::uint8_t* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!IsEncodingChar(text[i])) {
      return ByteWords(text[i]) + " at offset " + std::to_string(4 + i) +
             ", which is not a character of the text encoding, ends the decoding";
    }
  }
  return "";
}

// The text form is judged by the loader alone: the file less one final line
// break (or zero byte), zero-terminated, is the record it reads. What the
// file holds beyond or short of the record it describes is told in notes.
void ExamineText(const std::vector<std::uint8_t>& file, PublicRecordFacts* f) {
  f->text_form = true;
  f->looks_like_record = true;
  std::size_t end = file.size();
  if (end >= 6 && file[end - 2] == '\r' && file[end - 1] == '\n') {
    end -= 2;
  } else if (end >= 5 && (file[end - 1] == '\n' || file[end - 1] == '\0')) {
    end -= 1;
  }
  f->record.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
  f->record.push_back(0);
  f->status = cf::LoadPublicKeyRecord(nullptr, f->record.data(), nullptr);

  // The characters the loader counts: up to the first zero byte.
  const std::uint8_t* text = file.data() + 4;
  std::size_t m = 0;
  while (4 + m < end && text[m] != 0) ++m;
  f->text_chars = m;
  if (4 + m < end) {
    f->notes.push_back("its text ends at the zero byte at offset " + std::to_string(4 + m) +
                       "; the " + Plural(end - 4 - m - 1, "byte", "bytes") +
                       " after it are not read");
  }
  // The count is a signed 16-bit number: 65,536 characters and more wrap.
  const std::int32_t count = static_cast<std::int16_t>(static_cast<std::uint16_t>(m));
  const std::string wrapped =
      m > 0xFFFF ? ", which the loader's 16-bit count reads as " + std::to_string(count) : "";
  if (count < 0 || static_cast<std::size_t>(count) > kMaxText) {
    f->fault = "its text has " + std::to_string(m) + " characters" + wrapped +
               "; a record's text has at most " + std::to_string(kMaxText);
    f->status = cf::kErrKeyRecord;
    return;
  }
  if (!wrapped.empty()) {
    f->notes.push_back("its text has " + std::to_string(m) + " characters" + wrapped +
                       (count == 0 ? ": the loader decodes none of them"
                                   : ": the loader decodes the first " + std::to_string(count)));
  }

  // Decoded as the loader decodes it, into a zero-filled buffer that the
  // fields are read from whatever the text supplies.
  const auto counted = static_cast<std::uint32_t>(count);
  f->decoded_size =
      cf::Base64Decode(reinterpret_cast<const char*>(text), counted, f->binary, kMaxRecord);
  f->binary_size = kMaxRecord;
  ReadHeader(f);

  const std::string stranger = StrangerWords(text, counted);
  const std::uint32_t length = f->length_field;
  if (LengthInRange(length) && f->decoded_size < length) {
    f->notes.push_back("shorter than the record: " + (stranger.empty() ? "" : stranger + "; ") +
                       "its text decodes to " + Plural(f->decoded_size, "byte", "bytes") +
                       " and its length field says " + std::to_string(length) + ", so the other " +
                       Plural(length - f->decoded_size, "byte reads", "bytes read") + " as zero");
  } else if (LengthInRange(length) && counted > cf::Base64EncodedLength(length)) {
    const std::uint32_t want = cf::Base64EncodedLength(length);
    f->notes.push_back("longer than the record: its text has " + std::to_string(counted) +
                       " characters, and a record of " + std::to_string(length) +
                       " bytes (its length field) takes " + std::to_string(want) + "; the other " +
                       std::to_string(counted - want) + " are not part of the record");
  } else if (!LengthInRange(length) && f->decoded_size < kHeaderSize) {
    f->notes.push_back((stranger.empty() ? "" : stranger + "; ") + "its text decodes to " +
                       Plural(f->decoded_size, "byte", "bytes") +
                       ", so the fields after them read as zero");
  }
  if (f->status != cf::kOk) f->fault = LoaderWords(*f);
}

void ExamineBinary(const std::vector<std::uint8_t>& file, PublicRecordFacts* f,
                   std::uint64_t file_size = 0) {
  const std::size_t n = file_size != 0 ? static_cast<std::size_t>(file_size) : file.size();
  f->binary_size = n < kMaxRecord ? n : kMaxRecord;
  if (f->binary_size != 0) std::memcpy(f->binary, file.data(), f->binary_size);
  // Zero-padded to the largest record: the loader reads L bytes once the
  // length field is in range, and never more than that.
  f->record.assign(f->binary, f->binary + kMaxRecord);
  ReadHeader(f);
  if (n < 6) {
    f->status = cf::kErrKeyRecord;
    f->fault = "too short for a public key record (" + Plural(n, "byte", "bytes") +
               "; a record has at least " + std::to_string(cf::kPublicRecordMinSize) + ")";
    return;
  }
  f->status = cf::LoadPublicKeyRecord(nullptr, f->record.data(), nullptr);
  const std::uint32_t length = f->length_field;
  if (!LengthInRange(length)) {
    f->fault = LengthRangeWords(length);
  } else if (n < length) {
    f->fault = "truncated: its length field says " + std::to_string(length) +
               " bytes, the file has " + std::to_string(n);
  } else if (n > length) {
    f->fault = Plural(n - length, "byte", "bytes") +
               " after the end of the record (its length field says " + std::to_string(length) +
               ")";
  } else if (f->status != cf::kOk) {
    f->fault = LoaderWords(*f);
  }
  if (!f->fault.empty() && f->status == cf::kOk) f->status = cf::kErrKeyRecord;

  // A length field that fits the file, or a record cut short whose name
  // length still reads right, or one followed by bytes whose checksum holds.
  const bool name_ok = f->have_header && f->name_length >= cf::kHolderNameMin &&
                       f->name_length <= cf::kHolderNameMax;
  f->looks_like_record = f->have_header && LengthInRange(length) &&
                         (n == length || (n < length && name_ok) ||
                          (n > length && f->checksum_stored == f->checksum_computed && name_ok));
}

}  // namespace

void ExaminePublicRecord(const std::vector<std::uint8_t>& file, PublicRecordFacts* facts) {
  *facts = PublicRecordFacts{};
  if (file.empty()) {
    facts->status = cf::kErrKeyRecord;
    facts->fault =
        "empty file (a public key record is binary, or text behind the tag 0001 or 0002)";
    return;
  }
  if (file.size() >= 4) {
    const std::int32_t tag = cf::FormTag(file.data());
    if (tag == 1 || tag == 2) {
      facts->tag = tag;
      ExamineText(file, facts);
      return;
    }
  }
  ExamineBinary(file, facts);
}

void ExamineBinaryHead(const std::vector<std::uint8_t>& file, std::uint64_t file_size,
                       PublicRecordFacts* facts) {
  *facts = PublicRecordFacts{};
  ExamineBinary(file, facts, file_size);
}

std::string QuoteBytes(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = bytes[i];
    if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out + "\"";
}

std::string QuoteText(const std::uint8_t* bytes, std::size_t n) {
  std::size_t len = 0;
  while (len < n && bytes[len] != 0) ++len;
  return QuoteBytes(bytes, len);
}

std::string Hex16(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFFu));
  return text;
}

std::string Hex32(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

}  // namespace cli
