// Public key record files as the command line reads them, with what is wrong
// with one in words, and the quoting of raw name bytes for reports.
//
// A public key record file holds one record (keys/pubkey.h):
//   binary form  exactly the record's bytes, as many as its length field says;
//   text form    the tag "0001" or "0002" and the encoded record, optionally
//                followed by one line break ("\n" or "\r\n") or one zero
//                byte, which are stripped.
// The file's bytes are made into what cf::LoadPublicKeyRecord takes (the text
// form zero-terminated in memory, the binary form zero-padded to the largest
// record so the loader never reads past the buffer) and checked with it.
// A text form is judged by the loader alone, as every other reader of such
// records judges it: characters beyond those its length field needs are
// ignored, and a text that stops short (at its end or at a character outside
// the encoding) reads zero bytes for the rest. Such differences are told as
// notes, not faults. A binary file must hold exactly its record: one shorter
// or longer than its length field is a fault, since the loader would read
// past or stop short of what the file holds.
// All the data is public; nothing here is secret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "keys/pubkey.h"

namespace cli {

struct PublicRecordFacts {
  bool text_form = false;
  int tag = 0;                 // 1 for "0001", 2 for "0002", 0 for the binary form
  std::size_t text_chars = 0;  // text form: encoded characters after the tag
  // The record as the loader takes it: the text form with its zero byte, or
  // the binary bytes zero-padded to at least kPublicRecordMaxSize.
  std::vector<std::uint8_t> record;
  // The binary record (decoded, for the text form), zero after binary_size.
  std::uint8_t binary[cf::kPublicRecordMaxSize] = {};
  // Bytes the fields are read from: those the binary file holds (at most
  // 396), or the loader's whole 396-byte buffer for a text it decodes (0
  // for a text refused by its character count).
  std::size_t binary_size = 0;
  std::size_t decoded_size = 0;  // text form: bytes its characters decode to
  bool have_header = false;      // binary_size >= 12: the fields below were read
  std::uint32_t checksum_stored = 0;
  std::uint32_t checksum_computed = 0;  // ByteSum of bytes 4..L-1 (when L is in range)
  std::uint16_t length_field = 0;
  std::int32_t version = 0;
  std::int16_t name_length = 0;
  // cf::LoadPublicKeyRecord's status on record, or kErrKeyRecord when only
  // the command line's own checks of the file failed; kOk when sound.
  cf::Status status = cf::kOk;
  std::string fault;  // what is wrong, in words; empty when sound
  // Information, not faults: a text longer or shorter than its record, or
  // one whose count wraps, or bytes after its zero byte.
  std::vector<std::string> notes;
  // The bytes look like a public key record even if it is faulty: a text
  // form tag, or a binary length field that fits the file.
  bool looks_like_record = false;
};

// Examines the bytes of a public key record file (see the top of this file).
// Never reads past file's end. facts->fault is empty exactly when the record
// is sound and the loader accepts it.
void ExaminePublicRecord(const std::vector<std::uint8_t>& file, PublicRecordFacts* facts);
// The same for a file in binary form (no text tag) of file_size bytes, of
// which file holds only the first ones, at least the largest record and a
// byte: what it says depends on no other byte.
void ExamineBinaryHead(const std::vector<std::uint8_t>& file, std::uint64_t file_size,
                       PublicRecordFacts* facts);

// The bytes in double quotes, with printable ASCII as it is and every other
// byte, the quote and the backslash as \xHH.
std::string QuoteBytes(const std::uint8_t* bytes, std::size_t n);

// Bytes up to the first zero byte (at most n), quoted.
std::string QuoteText(const std::uint8_t* bytes, std::size_t n);

// "0x" and four upper-case hexadecimal digits; eight with Hex32.
std::string Hex16(std::uint32_t value);
std::string Hex32(std::uint32_t value);

}  // namespace cli
