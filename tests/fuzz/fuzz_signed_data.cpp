// Signed data through ScanTrailer and VerifySignedData, with the built-in key
// and key lists, in both modes.
//
// Input: byte 0 holds the flags (bit 0 the built-in key, bit 1 every-key
// mode, bits 2..3 the number of list keys), bytes 1..3 pick the list keys
// from the table below, and the rest is the signed data, in a block of
// exactly its size. Checked on every input:
//   - the content length out is set exactly when a trailer is found, to the
//     offset a scan written here from the layout gives;
//   - the result of several keys is made of the results of each key alone:
//     in every-key mode the first key that fails decides, so success means
//     each key passes alone; in any-key mode the first key that passes wins;
//     a key record the loader refuses ends the call where it stands;
//   - the built-in key gives the same result as its record in text form and
//     as the built-in flag;
//   - the data is only read.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "fuzz_support.h"
#include "keys/pubkey.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "public_record.h"
#include "sign/record.h"
#include "sign/verify.h"

namespace {

using cffuzz::Bytes;

// Keys of the list: the built-in key in both forms, a second key, a key whose
// key id is the built-in key's but whose numbers are the second key's, and a
// record the loader refuses (its checksum is off by one).
struct KeyTable {
  std::vector<Bytes> records;  // zero-terminated where text
};

const KeyTable& Keys() {
  static const KeyTable table = [] {
    KeyTable t;
    const Bytes builtin(cf::kBuiltinKey, cf::kBuiltinKey + cf::kBuiltinKeySize);
    t.records.push_back(builtin);
    const std::string text = issuer::TextPublicRecord(builtin, "0002");
    t.records.emplace_back(text.begin(), text.end());
    t.records.back().push_back(0);
    // The second key: private value 01 02 .. 12 (the seed files sign with it).
    std::uint8_t x[18];
    for (int i = 0; i < 18; ++i) x[i] = static_cast<std::uint8_t>(i + 1);
    issuer::PublicNumbers numbers{};
    cf::SchnorrPublicNumbers(x, numbers.y[0], numbers.y[1], numbers.y[2]);
    t.records.push_back(issuer::BinaryPublicRecord("Second signer of the fuzz seeds", numbers));
    std::string twin(reinterpret_cast<const char*>(cf::kBuiltinKey) + 12, 22);
    twin += " twin";
    t.records.push_back(issuer::BinaryPublicRecord(twin, numbers));
    Bytes bad = t.records[2];
    bad[0] = static_cast<std::uint8_t>(bad[0] + 1);
    t.records.push_back(bad);
    return t;
  }();
  return table;
}

// The content length of the trailer: records from the end, each leaving a
// byte before it, at most 20; -1 when there is none.
std::int32_t ContentOf(const std::uint8_t* d, std::int32_t n) {
  std::int32_t end = n;
  int found = 0;
  while (found < 20 && end - 64 >= 1 && d[end - 64] == 0x0D && d[end - 63] == 0x0A &&
         d[end - 62] == 0x3B && d[end - 61] == 0x20 && d[end - 2] == 0xAD && d[end - 1] == 0xAD) {
    end -= 64;
    ++found;
  }
  return found == 0 ? -1 : end;
}

cf::Status Verify(const cffuzz::ExactBuffer& data, bool builtin,
                  const std::vector<const void*>& list, std::int32_t mode, std::int32_t* content) {
  return cf::VerifySignedData(data.data(), static_cast<std::int32_t>(data.size()), content, builtin,
                              list.empty() ? nullptr : list.data(),
                              static_cast<std::int32_t>(list.size()), mode);
}

bool Loads(const void* record) {
  return cf::LoadPublicKeyRecord(nullptr, record, nullptr) == cf::kOk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 5 || size > 0x7FFFFFFF) return 0;
  const std::uint8_t flags = input[0];
  const bool builtin = (flags & 1) != 0;
  const std::int32_t mode = (flags & 2) != 0 ? cf::kVerifyEveryKey : cf::kVerifyAnyKey;
  const std::size_t count = (flags >> 2) & 3;
  const KeyTable& keys = Keys();
  std::vector<const void*> list;
  for (std::size_t i = 0; i < count; ++i)
    list.push_back(keys.records[input[1 + i] % keys.records.size()].data());
  if (!builtin && list.empty()) return 0;

  const cffuzz::ExactBuffer data(input + 4, size - 4, size - 4);
  const Bytes copy(data.data(), data.data() + data.size());
  const auto n = static_cast<std::int32_t>(data.size());
  const std::int32_t content = ContentOf(copy.data(), n);

  std::int32_t content_out = -7;
  const cf::Status got = Verify(data, builtin, list, mode, &content_out);
  FUZZ_CHECK(std::memcmp(copy.data(), data.data(), copy.size()) == 0);
  FUZZ_CHECK(content_out == (content < 0 ? -7 : content));
  if (content < 0) {
    FUZZ_CHECK(got == cf::kErrNoRecord);
    return 0;
  }

  // Each key alone, in the order they are tried.
  std::vector<const void*> order;
  if (builtin) order.push_back(cf::kBuiltinKey);
  order.insert(order.end(), list.begin(), list.end());
  std::vector<cf::Status> alone;
  for (const void* key : order) {
    const cf::Status s = Verify(data, false, {key}, cf::kVerifyAnyKey, nullptr);
    FUZZ_CHECK(Verify(data, false, {key}, cf::kVerifyEveryKey, nullptr) == s);
    if (!Loads(key))
      FUZZ_CHECK(s == cf::LoadPublicKeyRecord(nullptr, key, nullptr));
    else
      FUZZ_CHECK(s == cf::kOk || s == cf::kErrBadSignature || s == cf::kErrNoRecord);
    alone.push_back(s);
  }
  // The built-in key is the same key in every form.
  const cf::Status builtin_alone = Verify(data, true, {}, cf::kVerifyAnyKey, nullptr);
  FUZZ_CHECK(builtin_alone == Verify(data, false, {keys.records[0].data()}, mode, nullptr));
  FUZZ_CHECK(builtin_alone == Verify(data, false, {keys.records[1].data()}, mode, nullptr));

  cf::Status want = mode == cf::kVerifyEveryKey ? cf::kOk : cf::kErrNoRecord;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const cf::Status s = alone[i];
    const bool load_failed = !Loads(order[i]);
    if (load_failed) {
      want = s;
      break;
    }
    if (mode == cf::kVerifyEveryKey) {
      if (s != cf::kOk) {
        want = s;
        break;
      }
    } else if (s == cf::kOk) {
      want = cf::kOk;
      break;
    } else if (s == cf::kErrBadSignature) {
      want = cf::kErrBadSignature;
    }
  }
  FUZZ_CHECK(got == want);
  if (got == cf::kOk && mode == cf::kVerifyEveryKey) {
    for (cf::Status s : alone) FUZZ_CHECK(s == cf::kOk);
  }
  return 0;
}
