// The signature record and the layout of signed data.
//
// A signature travels as a 64-byte SignatureRecord naming the signing key and
// carrying the 27-byte signature value (the 18-byte response s, then the
// 9-byte challenge e) as 36 characters of the 64-character text encoding.
// Signed data is a content of at least one byte followed by a trailer of
// records laid back to back at its very end. Each record signs the content
// alone, so records of several keys sit side by side and each can be added or
// replaced without disturbing the others. Appended to a text, a record starts
// a new line "; " + key id + signature text, and AD AD ends the data.
//
// The record carries no length, version or count: the two markers are its
// only framing. Everything here works on caller memory, allocates nothing,
// keeps no state and is re-entrant. All the data handled is public.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.h"

namespace cf {

inline constexpr std::int32_t kRecordSize = 64;
inline constexpr std::int32_t kKeyIdSize = 22;           // leading bytes of the holder name
inline constexpr std::int32_t kSignatureValueSize = 27;  // s (18 bytes) then e (9 bytes)
inline constexpr std::int32_t kSignatureTextSize = 36;   // encoded signature value
inline constexpr std::int32_t kMaxTrailerRecords = 20;   // records a verifier collects
// CR LF ";" " " (the little-endian word 203B0A0D), and the closing AD AD.
inline constexpr std::uint8_t kOpeningMarker[4] = {0x0D, 0x0A, 0x3B, 0x20};
inline constexpr std::uint8_t kClosingMarker[2] = {0xAD, 0xAD};

struct SignatureRecord {
  std::uint8_t opening_marker[4];  // kOpeningMarker
  std::uint8_t key_id[22];         // first 22 bytes of the holder name, raw
  char signature_text[36];         // encoded signature value, alphabet characters only
  std::uint8_t closing_marker[2];  // kClosingMarker
};

static_assert(sizeof(SignatureRecord) == kRecordSize);
static_assert(offsetof(SignatureRecord, opening_marker) == 0);
static_assert(offsetof(SignatureRecord, key_id) == 4);
static_assert(offsetof(SignatureRecord, signature_text) == 26);
static_assert(offsetof(SignatureRecord, closing_marker) == 62);
static_assert(sizeof(SignatureRecord::key_id) == kKeyIdSize);
static_assert(sizeof(SignatureRecord::signature_text) == kSignatureTextSize);

// Whether the 64 bytes at block have a record's two markers: kOpeningMarker
// at its start and kClosingMarker at its end. The key id and the text are
// not examined. Every reader of signed data tells a record by this alone.
bool IsRecordShaped(const std::uint8_t* block) noexcept;

// Whether a record-shaped block that ends at offset end of signed data is a
// record there: it must leave at least one byte of content before it.
constexpr bool LeavesContent(std::int64_t end) noexcept {
  return end > kRecordSize;
}

// Finds the trailer of length bytes of signed data, from the end backwards.
// A 64-byte block is a record when it is record-shaped and leaves content
// before it (LeavesContent). The scan stops at the first block that fails, so
// a single byte after the last record hides the whole trailer.
//
// positions and slots are given together or not at all. With them, *slots is
// the capacity of positions on entry and the number of records found on
// return; positions[0] is the record nearest the end, and each entry points
// into data (nothing is copied). Once the capacity is reached the scan stops,
// and records further from the end count as content. Without them there is
// no limit and nothing is recorded.
//
// *content_length, when given, receives the offset of the earliest record
// accepted (the bytes every record signs); it is left unchanged when no
// record is found, in which case *slots is 0 and the status is still kOk.
// kErrArgument for null data, a length of 0 or less, or only one of
// positions and slots.
Status ScanTrailer(const std::uint8_t* data, std::int32_t length, const std::uint8_t** positions,
                   std::int32_t* slots, std::int32_t* content_length) noexcept;

// Signature records at the end of data that goes by in pieces (a stream, or
// a file read from its start): the runs of records (record-shaped blocks
// that leave content before them) that end back to back, one run for each
// position modulo the record size, so that wherever the data turns out to
// end, the records it ends with are known without reading back. Zero-filled
// before the first piece.
struct RecordRuns {
  std::uint64_t end[kRecordSize];    // where each run's last record ended; 0: none yet
  std::uint64_t count[kRecordSize];  // how many records it has
};
static_assert(sizeof(RecordRuns) == 2 * kRecordSize * sizeof(std::uint64_t));

// Notes the records that end within the newest bytes: bytes[0..length) is
// the data from offset base on, of which bytes[from..length) came last; at
// least 63 bytes before bytes[from] are there, or all the data from its
// start (base 0).
void NoteRecordRuns(RecordRuns* runs, const std::uint8_t* bytes, std::size_t from,
                    std::size_t length, std::uint64_t base) noexcept;
// Records that end back to back at end (a position noted), however many.
std::uint64_t RecordsEndingAt(const RecordRuns& runs, std::uint64_t end) noexcept;
// The most records a trailer that ends at end or later can take from the
// bytes up to end: the longest run still open there.
std::uint64_t LongestOpenRun(const RecordRuns& runs, std::uint64_t end) noexcept;

// Writes a 64-byte record into dest: the opening marker, the first 22 bytes
// of holder_name (which must have at least that many), s and e encoded into
// the 36 characters at offset 26, and the closing marker at offset 62.
// *record_length, when given, receives 64. kErrArgument for a null dest,
// holder_name, s or e; kErrEncode if the encoder refuses the value (dest is
// then partly written). dest must not overlap the inputs.
Status WriteSignatureRecord(std::uint8_t* dest, const std::uint8_t* holder_name,
                            const std::uint8_t s[18], const std::uint8_t e[9],
                            std::int32_t* record_length) noexcept;

// Decodes the 36 characters at offset 26 of a 64-byte record into a
// zero-filled 29-byte buffer and copies bytes 0..17 to s and 18..26 to e.
// Returns the number of bytes decoded: 27 for a well-formed text; a character
// outside the alphabet decodes short, the missing bytes reading as 0, and
// callers treat any count but 27 as a failed check. Returns 0 and writes
// nothing when record, s or e is null.
std::uint32_t ReadSignatureValue(const std::uint8_t* record, std::uint8_t s[18],
                                 std::uint8_t e[9]) noexcept;

}  // namespace cf
