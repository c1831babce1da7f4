// Shared definitions of the cfcrypt core: status codes and the secure wipe.
//
// Internal operations report a 32-bit signed status code, 0 meaning success.
// Exports turn every status into 1 (success) or 0 (failure); no status code
// ever reaches a host program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cf {

using Status = std::int32_t;

inline constexpr Status kOk = 0;

// Verification and file access.
inline constexpr Status kErrOpen = -1000;          // file cannot be opened (other reason)
inline constexpr Status kErrBadSignature = -1001;  // a record of the key fails its check
inline constexpr Status kErrKeyRecord = -1002;     // malformed public key record
inline constexpr Status kErrNoContext = -1003;     // no memory for the verification context
inline constexpr Status kErrKeyVersion = -1004;    // public key record version above 1
inline constexpr Status kErrEncode = -1005;        // the text encoder refused a signature value
inline constexpr Status kErrArgument = -1006;      // missing pointer, length <= 0, missing key
inline constexpr Status kErrAccess = -1007;        // access denied, read failed or came up short
inline constexpr Status kErrNotFound = -1011;      // the file does not exist
inline constexpr Status kErrNoRecord = -1014;      // no trailer, or no record of the key
inline constexpr Status kErrNoMemory = 8;          // no memory for the whole-file buffer
inline constexpr Status kCheckFailed = -100;       // CheckSignature only; never leaves verification

// Key container checks (16-bit values, never leave the container loader).
inline constexpr std::int16_t kKeyCheckValue = -2;    // check value is not 0
inline constexpr std::int16_t kKeyLabel = -5;         // container label or issuer block wrong
inline constexpr std::int16_t kKeyFlagBit0 = -21;     // key flags bit 0 set
inline constexpr std::int16_t kKeyFlagBit1 = -22;     // key flags bit 1 set
inline constexpr std::int16_t kKeyExpired = -26;      // end of validity before today
inline constexpr std::int16_t kKeyExpiresSoon = -27;  // end of validity within a month

// Overwrites n bytes at p with zeros, behind a compiler barrier, so the
// compiler cannot drop the stores even when the memory is freed right after.
void SecureWipe(void* p, std::size_t n) noexcept;

// dst[i] := dst[i] XOR src[i] for i below n, a machine word at a time. dst
// and src are the same buffer or do not overlap. Constant time: no branch
// and no address depends on the bytes.
void XorBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) noexcept;

// dst[i] := src[i] XOR mask for i below n, a machine word at a time; dst and
// src as for XorBytes.
void XorBytesWith(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t mask,
                  std::size_t n) noexcept;

}  // namespace cf
