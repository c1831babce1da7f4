// Signed data checked as a stream (standard input, a text and its signature)
// must come out as VerifySignedData over the same bytes in memory: the same
// status and content length for every cut of the stream into pieces, and the
// records it ends with counted as a scan from the end counts them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/signed_stream.h"
#include "issuer/sign_file.h"
#include "sign/record.h"
#include "sign/verify.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Filler(std::size_t n, unsigned seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 131 + seed) >> 3);
  return out;
}

Bytes Shaped() {  // a record-shaped block that no key made
  Bytes r(cf::kRecordSize, 'B');
  std::memcpy(r.data(), cf::kOpeningMarker, 4);
  r[62] = r[63] = 0xAD;
  return r;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Times(const Bytes& b, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out = out + b;
  return out;
}

Bytes Signed(const Bytes& data) {
  Bytes blob(cf::kContainerSize);
  std::FILE* f = std::fopen(CF_DEV_KEY_PATH, "rb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return {};
  EXPECT_EQ(std::fread(blob.data(), 1, blob.size(), f), blob.size());
  std::fclose(f);
  issuer::SigningKeyPtr key;
  EXPECT_EQ(issuer::LoadSigningKey(blob.data(), blob.size(), &key), 0);
  Bytes out;
  EXPECT_EQ(issuer::ResignData(key.get(), data, &out), issuer::SignFileStatus::kOk);
  return out;
}

// The records a scan from the end finds without a limit.
std::uint64_t RecordsAtEnd(const Bytes& d) {
  std::int32_t content = static_cast<std::int32_t>(d.size());
  if (d.empty()) return 0;
  cf::ScanTrailer(d.data(), content, nullptr, nullptr, &content);
  return (d.size() - static_cast<std::size_t>(content)) / cf::kRecordSize;
}

TEST(SignedStream, DecidesAsVerifySignedDataForEveryCut) {
  const Bytes small = Signed(Filler(700, 1));
  const Bytes big = Signed(Filler(3 * (1u << 20) + 123, 2));  // more than a piece
  const Bytes rec = Shaped();
  const std::vector<Bytes> cases = {
      {},
      Filler(1, 3),
      rec,               // a record and no content
      Bytes{'x'} + rec,  // one record of no key
      small,
      big,
      small + Bytes{'\n'},                    // a byte after the record hides it
      Signed(Filler(5, 4) + Times(rec, 19)),  // 20 records
      Bytes{'y'} + Times(rec, 25) + Bytes(small.end() - 64, small.end()),  // 26: beyond 20
      Times(rec, 30),                                                      // records alone
      Signed(Filler(2000, 5)) + Times(rec, 3),
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Bytes& d = cases[c];
    std::int32_t want_content = -7;
    const std::int32_t want =
        cf::VerifySignedData(d.data(), static_cast<std::int32_t>(d.size()), &want_content, true,
                             nullptr, 0, cf::kVerifyAnyKey);
    for (const std::size_t cut :
         {std::size_t{1}, std::size_t{63}, std::size_t{1281}, std::size_t{65536}, d.size() + 1}) {
      cli::SignedStream s;
      for (std::size_t at = 0; at < d.size(); at += cut)
        s.Feed(d.data() + at, std::min(cut, d.size() - at));
      s.Finish();
      std::int32_t content = -7;
      EXPECT_EQ(s.Check(true, nullptr, 0, cf::kVerifyAnyKey, &content), want)
          << "case " << c << ", pieces of " << cut;
      EXPECT_EQ(content, want_content) << "case " << c << ", pieces of " << cut;
      EXPECT_EQ(s.size(), d.size());
      EXPECT_EQ(s.records_at_end(), RecordsAtEnd(d)) << "case " << c << ", pieces of " << cut;
    }
  }
}

}  // namespace
