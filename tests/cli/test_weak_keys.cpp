// Weak keys as inspect reports them: a container whose private value stands
// for the exponent 0 modulo Q, and public key records whose public value is
// 1, 0 modulo P or not of order Q, or whose Y1 and Y2 are not its powers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands/inspect.h"
#include "formats/public_value.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "support/test_containers.h"

namespace {

// Runs the inspect command's InspectData over key bytes built in memory and checks the exit code
// and the printed report together. Inspect captures what is printed, so each case compares one
// Inspected value. The first test goes from a private value through a signer to its container and
// its public record; the second edits the numbers of a sound public key before encoding them as a
// record.
struct Inspected {
  int code;
  std::string out;
};

Inspected Inspect(const std::vector<std::uint8_t>& bytes) {
  // Capture has to begin before the call and end after it; the false below selects the plain text
  // report, so the JSON check at the end calls InspectData itself.
  testing::internal::CaptureStdout();
  const int code = cli::InspectData("k", bytes, false);
  return {code, testing::internal::GetCapturedStdout()};
}

std::vector<std::uint8_t> Q() {
  std::vector<std::uint8_t> q(18);
  cf::MpToBytes(cf::kGroupQ, 18, q.data());
  return q;
}

// k * x as 18 bytes (little-endian), for multiples of Q.
std::vector<std::uint8_t> Times(const std::vector<std::uint8_t>& x, unsigned k) {
  std::vector<std::uint8_t> out(18);
  unsigned carry = 0;
  for (std::size_t i = 0; i < 18; ++i) {
    // Schoolbook multiplication from the low byte up: 0xFF times 5 is 1275, or 0x4FB, which stores
    // 0xFB and carries 4.
    const unsigned v = x[i] * k + carry;
    out[i] = static_cast<std::uint8_t>(v);
    carry = v >> 8;
  }
  // A carry left here would mean the product was cut to 18 bytes and is no longer a multiple of Q.
  EXPECT_EQ(carry, 0u);
  return out;
}

constexpr const char* kHolder = "Weak key test holder name";

TEST(WeakKeys, ContainersWhoseExponentIsZero) {
  const std::vector<std::uint8_t> zero(18, 0);
  const std::vector<std::uint8_t> one = [] {
    std::vector<std::uint8_t> v(18, 0);
    v[0] = 1;
    return v;
  }();
  struct Case {
    const char* why;
    std::vector<std::uint8_t> x;
    // Drives the direct predicate, the exit codes for container and record, and the presence of
    // the problem text.
    bool weak;
  } cases[] = {
      {"x = 0", zero, true},
      {"x = Q", Q(), true},
      {"x = 5Q", Times(Q(), 5), true},
      {"x = 1", one, false},
      {"the development key", cftest::FromHex(cftest::kDevPrivateValue), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(cli::IsWeakPrivateValue(c.x.data()), c.weak);
    const cftest::TestSigner s = cftest::MakeSigner(c.x.data(), kHolder);
    const Inspected r = Inspect({s.container.begin(), s.container.end()});
    // Weakness is reported apart from loading: even a weak container must still load.
    EXPECT_NE(r.out.find("loads today: yes"), std::string::npos) << r.out;
    EXPECT_EQ(r.code, c.weak ? 1 : 0) << r.out;
    // Comparing the search result with the flag also checks that sound keys do not get this
    // message.
    EXPECT_EQ(r.out.find("problem: weak key: its public value y is 1") != std::string::npos, c.weak)
        << r.out;
    // The record of the same key says so too.
    const Inspected p = Inspect(s.public_record);
    EXPECT_EQ(p.code, c.weak ? 1 : 0) << p.out;
  }
}

TEST(WeakKeys, PublicRecordsThatVerificationCannotTrust) {
  const std::vector<std::uint8_t> dev = cftest::FromHex(cftest::kDevPrivateValue);
  const issuer::PublicNumbers good = issuer::PublicNumbersOf(dev.data());
  struct Case {
    const char* why;
    void (*change)(issuer::PublicNumbers*);
    const char* problem;  // nullptr: sound
  } cases[] = {
      {"the development key", [](issuer::PublicNumbers*) {}, nullptr},
      {"Y0 is 0", [](issuer::PublicNumbers* n) { std::memset(n->y[0], 0, 64); },
       "its public value y is 0 modulo P"},
      {"Y0 is P", [](issuer::PublicNumbers* n) { cf::MpToBytes(cf::kGroupP, 64, n->y[0]); },
       "its public value y is 0 modulo P"},
      {"Y0 is 2, not of order Q",
       [](issuer::PublicNumbers* n) {
         // The number is little-endian, so clearing all 64 bytes and setting the first to 2 gives
         // exactly 2.
         std::memset(n->y[0], 0, 64);
         n->y[0][0] = 2;
       },
       "not of order Q"},
      {"Y1 is Y0", [](issuer::PublicNumbers* n) { std::memcpy(n->y[1], n->y[0], 64); },
       "Y1 is not y^(2^24)"},
      {"Y2 is Y1", [](issuer::PublicNumbers* n) { std::memcpy(n->y[2], n->y[1], 64); },
       "Y2 is not y^(2^48)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case edits its own copy, so one change cannot leak into the next.
    issuer::PublicNumbers n = good;
    c.change(&n);
    const Inspected r = Inspect(issuer::BinaryPublicRecord(kHolder, n));
    EXPECT_NE(r.out.find("loads: yes"), std::string::npos) << r.out;
    if (c.problem == nullptr) {
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_EQ(r.out.find("problem"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.out.find(std::string("problem: weak key: ")), std::string::npos) << r.out;
      // Replacing Y0 leaves the old Y1 and Y2 in place, so this looks for the expected reason
      // without ruling out others.
      EXPECT_NE(r.out.find(c.problem), std::string::npos) << r.out;
    }
  }
  // The same fact in JSON.
  issuer::PublicNumbers one = issuer::PublicNumbersOf(std::vector<std::uint8_t>(18, 0).data());
  testing::internal::CaptureStdout();
  EXPECT_EQ(cli::InspectData("k", issuer::BinaryPublicRecord(kHolder, one), true), 1);
  const std::string json = testing::internal::GetCapturedStdout();
  EXPECT_NE(json.find("\"result\": \"failed\""), std::string::npos) << json;
  // The pattern has no closing quote after the 1, so the reason may continue.
  EXPECT_NE(json.find("\"reason\": \"weak key: its public value y is 1"), std::string::npos)
      << json;
}

}  // namespace
