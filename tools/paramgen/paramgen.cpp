// paramgen: makes cfcrypt's public parameters file and the development secrets
// that belong to it, reproducibly from a seed.
//
// Every random choice comes from GMP's Mersenne Twister (gmp_randinit_mt)
// seeded with --seed, drawn in the fixed order of Generate() below, and every
// prime is found by a deterministic search upwards from a random start, so one
// seed always gives the same three files.
//
// Outputs:
//   public file  the group (P, Q, g), the fixed-base table, the Montgomery
//                constants, the seal modulus, the fixed bytes of the key
//                container and the signing key, and the built-in verification
//                key as a binary public key record
//   seal secret  the two prime factors of the seal modulus
//   dev private  the private value and holder name of the development key
//
// Nothing secret is ever written to standard output.

#include <gmp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_errors.h"
#include "common/file_group.h"
#include "common/file_io.h"
#include "common/interrupts.h"
#include "common/passphrase.h"
#include "common/secret_memory.h"
#include "fingerprint.h"
#include "protected_file.h"
#include "support/gmp_value.h"

namespace {

constexpr unsigned kPBits = 510;       // significant bits of P
constexpr unsigned kQBits = 142;       // significant bits of Q
constexpr unsigned kSealBits = 160;    // significant bits of M_S
constexpr unsigned kRBits = 512;       // R = 2^512, Montgomery radix modulo P
constexpr unsigned kQRadixBits = 144;  // Montgomery radix modulo Q
constexpr int kPrimeReps = 50;         // Miller-Rabin rounds beyond GMP's BPSW

constexpr char kHolderName[] = "cfcrypt development 2026";
constexpr std::size_t kNameLength = sizeof(kHolderName) - 1;  // 24
constexpr std::size_t kNumberBytes = 64;
constexpr std::size_t kRecordSize = 12 + kNameLength + 3 * kNumberBytes;  // 228
constexpr std::size_t kPrivateBytes = 18;
static_assert(kNameLength == 24 && kRecordSize == 228);

using Z = cftest::Mpz;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "paramgen: %s\n", what.c_str());
  std::exit(1);
}

std::size_t Bits(mpz_srcptr z) {
  return mpz_sgn(z) == 0 ? 0 : mpz_sizeinbase(z, 2);
}

// 2^bits.
void PowerOfTwo(mpz_ptr out, unsigned bits) {
  mpz_set_ui(out, 0);
  mpz_setbit(out, bits);
}

unsigned RandomByte(gmp_randstate_t rs) {
  Z b;
  mpz_urandomb(b, rs, 8);
  return static_cast<unsigned>(mpz_get_ui(b));
}

// A prime of exactly `bits` bits whose top `top_bits` bits are set and which
// is 2 mod 3 when `two_mod_three` is asked for: the first prime after a random
// start with those top bits; the start is drawn again in the rare case that
// the search runs past `bits` bits.
void RandomPrime(mpz_ptr out, gmp_randstate_t rs, unsigned bits, unsigned top_bits,
                 bool two_mod_three) {
  for (;;) {
    mpz_urandomb(out, rs, bits);
    for (unsigned t = 0; t < top_bits; ++t) mpz_setbit(out, bits - 1 - t);
    for (;;) {
      mpz_nextprime(out, out);
      if (Bits(out) != bits) break;
      if (!two_mod_three || mpz_fdiv_ui(out, 3) == 2) return;
    }
  }
}

// P = 2kQ + 1 with exactly kPBits bits: the first prime of that form at or
// above a random start in [2^(kPBits-1), 2^kPBits).
void GroupPrime(mpz_ptr p, gmp_randstate_t rs, mpz_srcptr q) {
  Z step, start;
  mpz_mul_2exp(step, q, 1);
  for (;;) {
    mpz_urandomb(start, rs, kPBits);
    mpz_setbit(start, kPBits - 1);
    // Smallest 2kQ + 1 >= start.
    mpz_sub_ui(p, start, 1);
    mpz_cdiv_q(p, p, step);
    mpz_mul(p, p, step);
    mpz_add_ui(p, p, 1);
    while (Bits(p) == kPBits) {
      if (mpz_probab_prime_p(p, kPrimeReps) > 0) return;
      mpz_add(p, p, step);
    }
  }
}

// -m^-1 mod 2^16 for odd m.
unsigned MontConstant(mpz_srcptr m) {
  Z radix(65536), inv;
  if (mpz_invert(inv, m, radix) == 0) Fail("internal error: even modulus");
  mpz_sub(inv, radix, inv);
  mpz_fdiv_r(inv, inv, radix);
  return static_cast<unsigned>(mpz_get_ui(inv));
}

// Little-endian bytes of z, zero-filled to `len`; z must fit.
void ToLittleEndian(mpz_srcptr z, std::uint8_t* out, std::size_t len) {
  if (Bits(z) > 8 * len) Fail("internal error: number does not fit its field");
  std::memset(out, 0, len);
  std::size_t count = 0;
  mpz_export(out, &count, -1, 1, 0, 0, z);
}

// (a * R) mod P, the Montgomery form of a.
void ToMont(mpz_ptr out, mpz_srcptr a, mpz_srcptr p) {
  mpz_mul_2exp(out, a, kRBits);
  mpz_mod(out, out, p);
}

std::string Hex(mpz_srcptr z) {
  char* s = mpz_get_str(nullptr, 16, z);
  std::string out(s);
  void (*free_fn)(void*, std::size_t) = nullptr;
  mp_get_memory_functions(nullptr, nullptr, &free_fn);
  free_fn(s, std::strlen(s) + 1);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string HexBytes(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string Hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
  return buf;
}

std::string Hex2(unsigned v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
  return buf;
}

struct Params {
  Z p, q, g;
  Z table[6][8];
  Z seal_p, seal_q, seal_m;
  unsigned p_mont = 0, q_mont = 0, seal_mont = 0;
  unsigned scramble_byte = 0, check_byte = 0;
  std::array<std::uint8_t, 20> nonce_seed{};
  std::array<std::uint8_t, kPrivateBytes> private_value{};
  std::array<std::uint8_t, kRecordSize> record{};
};

// Draw order (part of the reproducibility contract, do not reorder):
// Q, P, seal factors, scramble byte, check byte, nonce seed, private value.
// seed_bytes, when not empty, seeds the generator instead of seed (--random).
void Generate(Params& out, unsigned long seed, const std::vector<std::uint8_t>& seed_bytes,
              const std::string& holder) {
  gmp_randstate_t rs;
  gmp_randinit_mt(rs);
  if (seed_bytes.empty()) {
    gmp_randseed_ui(rs, seed);
  } else {
    Z big;
    mpz_import(big, seed_bytes.size(), 1, 1, 0, 0, seed_bytes.data());
    gmp_randseed(rs, big);
  }

  // Group: Q, then P = 2kQ + 1, then g = h^((P-1)/Q) for h = 2, 3, ... until
  // g != 1. As P is prime and Q prime, such a g has order exactly Q.
  RandomPrime(out.q, rs, kQBits, 1, false);
  GroupPrime(out.p, rs, out.q);
  {
    Z cofactor, h(2);
    mpz_sub_ui(cofactor, out.p, 1);
    mpz_divexact(cofactor, cofactor, out.q);
    for (;; mpz_add_ui(h, h, 1)) {
      mpz_powm(out.g, h, cofactor, out.p);
      if (mpz_cmp_ui(out.g.v, 1) != 0) break;
    }
  }
  out.p_mont = MontConstant(out.p);
  out.q_mont = MontConstant(out.q);

  // Fixed-base table: part j serves B_j = g^(2^(24j)); entry [j][i] holds
  // B_j^(2i+1) in Montgomery form, reduced below P.
  {
    Z base, square, power, e;
    for (unsigned j = 0; j < 6; ++j) {
      PowerOfTwo(e, 24 * j);
      mpz_powm(base, out.g, e, out.p);
      mpz_mul(square, base, base);
      mpz_mod(square, square, out.p);
      mpz_set(power, base);
      for (unsigned i = 0; i < 8; ++i) {
        ToMont(out.table[j][i], power, out.p);
        mpz_mul(power, power, square);
        mpz_mod(power, power, out.p);
      }
    }
  }

  // Seal modulus: two distinct 80-bit primes, each 2 mod 3 so that 3 is prime
  // to (p-1)(q-1) and cubing has an inverse exponent. Their top two bits are
  // set, so the product lies in [9 * 2^156, 2^160) and has exactly 160 bits.
  do {
    RandomPrime(out.seal_p, rs, kSealBits / 2, 2, true);
    RandomPrime(out.seal_q, rs, kSealBits / 2, 2, true);
  } while (mpz_cmp(out.seal_p, out.seal_q) == 0);
  mpz_mul(out.seal_m, out.seal_p, out.seal_q);
  if (Bits(out.seal_m) != kSealBits) Fail("internal error: seal modulus has the wrong size");
  out.seal_mont = MontConstant(out.seal_m);

  // Fixed bytes. A scramble byte of 0 would leave containers in the clear.
  do {
    out.scramble_byte = RandomByte(rs);
  } while (out.scramble_byte == 0);
  out.check_byte = RandomByte(rs);
  for (auto& b : out.nonce_seed) b = static_cast<std::uint8_t>(RandomByte(rs));

  // Development key: x is the Montgomery form (radix 2^144) of the exponent
  // x' = x * 2^-144 mod Q; x' = 0 (x a multiple of Q) would be a useless key.
  Z x, xprime, radix_inv, y;
  do {
    for (auto& b : out.private_value) b = static_cast<std::uint8_t>(RandomByte(rs));
    mpz_import(x, kPrivateBytes, -1, 1, 0, 0, out.private_value.data());
    PowerOfTwo(radix_inv, kQRadixBits);
    if (mpz_invert(radix_inv, radix_inv, out.q) == 0) Fail("internal error: 2^144 not invertible");
    mpz_mul(xprime, x, radix_inv);
    mpz_mod(xprime, xprime, out.q);
  } while (mpz_sgn(xprime.v) == 0);

  // y = g^(-x') = g^(Q - x') mod P; the record holds y, y^(2^24) and y^(2^48)
  // in Montgomery form.
  {
    Z e;
    mpz_sub(e, out.q, xprime);
    mpz_powm(y, out.g, e, out.p);
  }
  std::uint8_t* r = out.record.data();
  r[4] = static_cast<std::uint8_t>(kRecordSize & 0xFF);
  r[5] = static_cast<std::uint8_t>(kRecordSize >> 8);
  r[6] = 1;                                        // version 1, signed 32-bit
  r[10] = static_cast<std::uint8_t>(kNameLength);  // name length, signed 16-bit
  std::memcpy(r + 12, holder.data(), kNameLength);
  {
    Z power, mont, e;
    for (unsigned k = 0; k < 3; ++k) {
      PowerOfTwo(e, 24 * k);
      mpz_powm(power, y, e, out.p);
      ToMont(mont, power, out.p);
      ToLittleEndian(mont, r + 12 + kNameLength + kNumberBytes * k, kNumberBytes);
    }
  }
  std::uint32_t sum = 0;
  for (std::size_t i = 4; i < kRecordSize; ++i) sum += r[i];
  for (unsigned i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(sum >> (8 * i));

  gmp_randclear(rs);
}

struct Options {
  unsigned long seed = 0;
  bool have_seed = false;
  bool random = false;  // seed from the system's generator, not recorded anywhere
  std::string holder = kHolderName;
  std::string public_path = "params/public.txt";
  std::string seal_path = "devkeys/seal-secret.txt";
  std::string private_path = "devkeys/dev-private.txt";
  bool force = false;  // replace files that exist
  // The secrets of --random are protected unless --no-passphrase; those of
  // --seed are as published as the seed, and written bare.
  bool no_passphrase = false;
  std::string passphrase_file;
};

void Usage(std::FILE* to) {
  std::fputs(
      "usage: paramgen --seed N [--public FILE] [--seal-secret FILE] [--dev-private FILE]\n"
      "       paramgen --random [--holder NAME] --public FILE --seal-secret FILE --dev-private "
      "FILE\n"
      "\n"
      "Generates cfcrypt's public parameters and the matching secrets: the seal's\n"
      "factors and the private value of the built-in verification key.\n"
      "With --seed, reproducibly: the same seed always gives the same files, which\n"
      "is what the committed development set is. With --random, from a 256-bit seed\n"
      "drawn from the system's generator and recorded nowhere, for a production set:\n"
      "run it on a machine you trust, keep the two secret files off the repository,\n"
      "and build with -DCF_PUBLIC_PARAMS=FILE.\n"
      "\n"
      "  --seed N             seed of the random generator (decimal)\n"
      "  --random             seed from the system's generator instead\n"
      "  --holder NAME        holder name of the built-in key, exactly 24 printable\n"
      "                       characters (default \"cfcrypt development 2026\")\n"
      "  --public FILE        public parameters file      (default params/public.txt)\n"
      "  --seal-secret FILE   factors of the seal modulus (default devkeys/seal-secret.txt)\n"
      "  --dev-private FILE   development private key     (default devkeys/dev-private.txt)\n"
      "  --force              replace the files if they exist\n"
      "  --passphrase-file FILE  with --random: protect the two secret files with\n"
      "                       the first line of FILE (without it the passphrase is\n"
      "                       asked on the terminal, twice)\n"
      "  --no-passphrase      with --random: write the two secret files bare, as\n"
      "                       --seed does; whoever reads them holds the seal\n"
      "  --help               show this text\n"
      "\n"
      "With --random the two secret files are protected key files (see\n"
      "doc/protected-key-file.md: Argon2id, 64 MiB, and ChaCha20-Poly1305) that\n"
      "cfcrypt keygen reads with the passphrase and cfcrypt unprotect turns back\n"
      "into the text files; with --seed they are the text files, as reproducible\n"
      "from the seed as the seed is public.\n"
      "\n"
      "The files are created new; one that exists is refused unless --force, and\n"
      "then replaced whole (a link there is replaced, never followed). The three\n"
      "are written as one: all of them new, or all as they were, also when the\n"
      "run is interrupted (SIGINT, SIGTERM, SIGHUP), which says which. The two\n"
      "secret files are readable by their owner alone from their creation on.\n"
      "Nothing secret is printed.\n",
      to);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      std::exit(0);
    }
    if (arg == "--random") {
      o.random = true;
      continue;
    }
    if (arg == "--force") {
      o.force = true;
      continue;
    }
    if (arg == "--no-passphrase") {
      o.no_passphrase = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "paramgen: %s needs a value (or unknown option)\n", arg.c_str());
      Usage(stderr);
      std::exit(2);
    }
    std::string value = argv[++i];
    if (arg == "--seed") {
      char* end = nullptr;
      errno = 0;
      o.seed = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || value[0] == '-' || *end != '\0' || errno != 0) {
        std::fprintf(stderr, "paramgen: bad seed '%s'\n", value.c_str());
        std::exit(2);
      }
      o.have_seed = true;
    } else if (arg == "--holder") {
      bool printable = value.size() == kNameLength;
      for (char c : value) printable = printable && c >= 0x20 && c < 0x7F;
      if (!printable) {
        std::fputs("paramgen: --holder takes exactly 24 printable characters\n", stderr);
        std::exit(2);
      }
      o.holder = value;
    } else if (arg == "--public") {
      o.public_path = value;
    } else if (arg == "--seal-secret") {
      o.seal_path = value;
    } else if (arg == "--dev-private") {
      o.private_path = value;
    } else if (arg == "--passphrase-file") {
      o.passphrase_file = value;
    } else {
      std::fprintf(stderr, "paramgen: unknown option %s\n", arg.c_str());
      Usage(stderr);
      std::exit(2);
    }
  }
  if (o.have_seed == o.random) {
    std::fputs("paramgen: give either --seed N or --random\n", stderr);
    Usage(stderr);
    std::exit(2);
  }
  if (o.no_passphrase && !o.passphrase_file.empty()) {
    std::fputs("paramgen: --no-passphrase and --passphrase-file exclude each other\n", stderr);
    std::exit(2);
  }
  if (!o.random && (o.no_passphrase || !o.passphrase_file.empty())) {
    std::fputs(
        "paramgen: the secrets of --seed are written bare; --passphrase-file and "
        "--no-passphrase are for --random\n",
        stderr);
    std::exit(2);
  }
  return o;
}

// Refuses, before anything is made, a file that exists (without --force) or
// that cannot be written at all (a folder, a special file).
void CheckOutput(const std::string& path, bool force) {
  common::Writer w;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty() && !std::filesystem::exists(parent, ec)) return;  // made when written
  const int e = common::PrepareWrite(path, &w);
  if (e != 0) Fail("cannot write " + path + ": " + common::FileErrorWords(e));
  if (!w.target.exists) return;
  if (w.target.kind == common::FileKind::kFolder) Fail("cannot write " + path + ": is a folder");
  if (w.target.info.id.known && w.target.kind != common::FileKind::kRegular)
    Fail("cannot write " + path + ": " + common::kNotRegularWords);
  if (!force) {
    std::fprintf(stderr, "paramgen: %s exists already (use --force to replace it)\n", path.c_str());
    std::exit(2);
  }
}

// One of the three files, its temporary written whole; committed with the
// others (common/file_group.h). Secret files are readable by their owner
// alone from their creation on.
// Empty, or what went wrong in words.
std::string StageFile(common::Writer* w, const std::string& path, const void* data, std::size_t n,
                      bool secret, bool force) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  int e = common::PrepareWrite(path, w);
  if (e == 0 && w->target.exists && !force) e = EEXIST;
  common::WriteRules rules;
  rules.replace = force;
  rules.private_file = secret;
  if (e == 0) e = common::CreateTemporary(w, rules);
  if (e == 0) e = common::WriteBytes(w, data, n);
  return e == 0 ? std::string() : "cannot write " + path + ": " + common::FileErrorWords(e);
}

std::string Command(const Options& o) {
  std::string c = o.random ? "paramgen --random" : "paramgen --seed " + std::to_string(o.seed);
  if (o.holder != kHolderName) c += " --holder \"" + o.holder + "\"";
  return c + " --public " + o.public_path + " --seal-secret " + o.seal_path + " --dev-private " +
         o.private_path;
}

// "seed N" or "a random seed (recorded nowhere)", for the files' headers.
std::string SeedWords(const Options& o) {
  return o.random ? std::string("a random seed (recorded nowhere)")
                  : "seed " + std::to_string(o.seed);
}

// The first line of a secret file.
std::string SecretBanner(const Options& o) {
  return o.random
             ? "# SECRET - keep it off the repository and never compile it into the library.\n"
             : "# DEVELOPMENT SECRET - never for production, never compiled into the library.\n";
}

std::string PublicText(const Params& p, const Options& o) {
  std::string t;
  t += "# cfcrypt public parameters.\n";
  t += "# Made by tools/paramgen with " + SeedWords(o) + ", from the repository root:\n";
  t += "#   " + Command(o) + "\n";
  t += "# Do not edit by hand: the build turns this file into the module's constants,\n";
  t += "# and the secrets in the devkeys folder belong to these values.\n";
  t += "#\n";
  t += "# Format: `name = value` lines, `#` starts a comment. Every value is hexadecimal.\n";
  t += "# Integers are written most significant digit first; nonce_seed and builtin_key\n";
  t += "# are byte strings written in memory order.\n";
  t += "\n";
  t += "# Group: P prime (510 bits), Q prime (142 bits) dividing P - 1,\n";
  t += "# g = h^((P-1)/Q) mod P != 1, of order Q.\n";
  t += "group_p = " + Hex(p.p) + "\n";
  t += "group_q = " + Hex(p.q) + "\n";
  t += "group_g = " + Hex(p.g) + "\n";
  t += "# Montgomery constants -P^-1 mod 2^16 and -Q^-1 mod 2^16.\n";
  t += "group_p_mont = " + Hex4(p.p_mont) + "\n";
  t += "group_q_mont = " + Hex4(p.q_mont) + "\n";
  t += "\n";
  t += "# Fixed-base table, R = 2^512: fixed_base_J_I = g^((2I+1) * 2^(24J)) * R mod P.\n";
  for (unsigned j = 0; j < 6; ++j) {
    for (unsigned i = 0; i < 8; ++i) {
      t += "fixed_base_" + std::to_string(j) + "_" + std::to_string(i) + " = " +
           Hex(p.table[j][i]) + "\n";
    }
  }
  t += "\n";
  t += "# Seal modulus M_S (160 bits), the product of two primes each 2 mod 3, and\n";
  t += "# -M_S^-1 mod 2^16.\n";
  t += "seal_modulus = " + Hex(p.seal_m) + "\n";
  t += "seal_mont = " + Hex4(p.seal_mont) + "\n";
  t += "\n";
  t += "# Fixed bytes of the key container (scramble byte, check byte of the issuer\n";
  t += "# check block) and the chaining value every signing key's nonce digest starts from.\n";
  t += "scramble_byte = " + Hex2(p.scramble_byte) + "\n";
  t += "check_byte = " + Hex2(p.check_byte) + "\n";
  t += "nonce_seed = " + HexBytes(p.nonce_seed.data(), p.nonce_seed.size()) + "\n";
  t += "\n";
  t += "# Built-in verification key: public key record in binary form (228 bytes,\n";
  t += "# version 1, holder name \"" + o.holder + "\").\n";
  t += "builtin_key = " + HexBytes(p.record.data(), p.record.size()) + "\n";
  return t;
}

std::string SealText(const Params& p, const Options& o) {
  std::string t;
  t += SecretBanner(o);
  t += "# Prime factors of seal_modulus in " + o.public_path + " (made by paramgen with " +
       SeedWords(o) + ").\n";
  t += "seal_p = " + Hex(p.seal_p) + "\n";
  t += "seal_q = " + Hex(p.seal_q) + "\n";
  return t;
}

std::string PrivateText(const Params& p, const Options& o) {
  std::string t;
  t += SecretBanner(o);
  t += "# Private key of builtin_key in " + o.public_path + " (made by paramgen with " +
       SeedWords(o) + ").\n";
  t += "# private_value: 18 bytes in memory order (little-endian number x).\n";
  t += "private_value = " + HexBytes(p.private_value.data(), p.private_value.size()) + "\n";
  t += "holder_name = " + o.holder + "\n";
  return t;
}

// What the secret files say of themselves in a protected file's header:
// the new set's seal modulus, and the built-in key's holder name and public
// numbers in the new group (which this build's group cannot give).
issuer::SecretIdentity SealIdentity(const Params& p) {
  issuer::SecretIdentity id = {};
  ToLittleEndian(p.seal_m, id.seal_modulus, sizeof id.seal_modulus);
  return id;
}

issuer::SecretIdentity KeyIdentity(const Params& p, const Options& o) {
  issuer::SecretIdentity id = {};
  std::memcpy(id.holder_name, o.holder.data(), o.holder.size());
  std::memcpy(id.numbers.y, p.record.data() + 12 + kNameLength, sizeof id.numbers.y);
  issuer::FingerprintBytes(id.numbers, id.fingerprint);
  return id;
}

// The file's bytes: the text, or its protected form under passphrase.
std::vector<std::uint8_t> SecretFileBytes(const std::string& text, issuer::SecretKind kind,
                                          const issuer::SecretIdentity& identity,
                                          const common::SecretBytes& passphrase) {
  std::vector<std::uint8_t> bytes;
  if (passphrase.empty()) return std::vector<std::uint8_t>(text.begin(), text.end());
  std::string error;
  if (!issuer::ProtectSecret(kind, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                             passphrase.data(), passphrase.size(), issuer::kDefaultArgon2, &bytes,
                             &error, &identity)) {
    Fail("cannot protect the " + std::string(issuer::SecretKindWords(kind)) + ": " + error);
  }
  return bytes;
}

std::atomic<bool> g_written{false};

}  // namespace

int main(int argc, char** argv) {
  // Before any file: nothing may take standard output's number.
  if (!common::OpenStandardStreams()) return 2;
  Options o = ParseOptions(argc, argv);
  if (o.public_path == o.seal_path || o.public_path == o.private_path ||
      o.seal_path == o.private_path) {
    std::fputs("paramgen: --public, --seal-secret and --dev-private name three files\n", stderr);
    std::exit(2);
  }
  for (const std::string* path : {&o.public_path, &o.seal_path, &o.private_path})
    CheckOutput(*path, o.force);
  // Interrupts end the run cleanly from here on, and say whether the three
  // files are new or as they were.
  common::SetInterruptedProgram("paramgen");
  const std::string names = o.public_path + ", " + o.seal_path + " and " + o.private_path;
  common::CatchInterrupts([&names] {
    return g_written.load() ? "the three files were written whole: " + names
                            : "nothing was written: " + names + " are as they were";
  });
  // The passphrase before the work: without one, nothing is made.
  common::KeepSecretsOutOfDumps();
  common::SecretBytes passphrase;
  if (o.random && !o.no_passphrase) {
    common::PassphraseOptions from;
    from.file = o.passphrase_file;
    common::PassphraseFault fault;
    std::string error;
    if (!common::ObtainPassphrase(from, o.seal_path + " and " + o.private_path, true, &passphrase,
                                  &fault, &error)) {
      if (fault == common::PassphraseFault::kFile) error = o.passphrase_file + ": " + error;
      if (fault == common::PassphraseFault::kNoTerminal) error += " (or --no-passphrase)";
      std::fprintf(stderr, "paramgen: %s\n", error.c_str());
      std::exit(2);
    }
  }
  Params p;
  std::vector<std::uint8_t> seed_bytes;
  if (o.random) {
    seed_bytes.resize(32);
    std::FILE* urandom = std::fopen("/dev/urandom", "rb");
    const bool ok = urandom != nullptr && std::fread(seed_bytes.data(), 1, seed_bytes.size(),
                                                     urandom) == seed_bytes.size();
    if (urandom != nullptr) std::fclose(urandom);
    if (!ok) Fail("cannot read the system's generator /dev/urandom");
  }
  Generate(p, o.seed, seed_bytes, o.holder);
  std::fill(seed_bytes.begin(), seed_bytes.end(), 0);
  const std::string public_text = PublicText(p, o);
  const std::vector<std::uint8_t> seal =
      SecretFileBytes(SealText(p, o), issuer::SecretKind::kSealSecret, SealIdentity(p), passphrase);
  const std::vector<std::uint8_t> private_key = SecretFileBytes(
      PrivateText(p, o), issuer::SecretKind::kPrivateKey, KeyIdentity(p, o), passphrase);
  std::string failure;
  {
    // Gone before the interrupts end (a writer that goes takes their hold),
    // and before a failure ends the run (its temporary goes with it).
    common::Writer writers[3];
    failure = StageFile(&writers[0], o.public_path, public_text.data(), public_text.size(), false,
                        o.force);
    if (failure.empty())
      failure = StageFile(&writers[1], o.seal_path, seal.data(), seal.size(), true, o.force);
    if (failure.empty()) {
      failure = StageFile(&writers[2], o.private_path, private_key.data(), private_key.size(), true,
                          o.force);
    }
    for (common::Writer& w : writers) w.committed = &g_written;
    common::Writer* all[] = {&writers[0], &writers[1], &writers[2]};
    std::size_t failed = 0;
    const int e = failure.empty() ? common::CommitWrites(all, 3, &failed) : 0;
    if (e != 0) failure = "cannot write " + all[failed]->path + ": " + common::FileErrorWords(e);
  }
  if (!failure.empty()) Fail(failure + "; nothing was written (" + names + " are as they were)");
  common::EndInterrupts();
  std::printf("paramgen: %s: P %zu bits, Q %zu bits, M_S %zu bits\n", SeedWords(o).c_str(),
              Bits(p.p), Bits(p.q), Bits(p.seal_m));
  std::printf(!o.random ? "paramgen: wrote %s (public), %s and %s (development secrets)\n"
              : passphrase.empty()
                  ? "paramgen: wrote %s (public), %s and %s (secrets, owner-only, bare)\n"
                  : "paramgen: wrote %s (public), %s and %s (secrets, owner-only, protected)\n",
              o.public_path.c_str(), o.seal_path.c_str(), o.private_path.c_str());
  return 0;
}
