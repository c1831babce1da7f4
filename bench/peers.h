// The peers cfcrypt's signing and verification are timed beside: libsodium's
// Ed25519, OpenSSL's Ed25519 and libsecp256k1's BIP-340 Schnorr signatures.
// Each signs the short text CF_PTOP signs and verifies a 1 KiB message held
// in memory (CF_CFS verifies a 1 KiB file). libsecp256k1 signs 32 bytes, so
// its signing takes the text's SHA-256 first (with OpenSSL), as a caller
// would; its verification takes the 1 KiB message as it is.
#pragma once

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>
#include <sodium.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace peers {

inline constexpr const char* kText = "A text to sign";
inline constexpr std::size_t kMessage = 1024;

inline std::size_t TextLength() {
  return std::strlen(kText);
}
inline const unsigned char* Text() {
  return reinterpret_cast<const unsigned char*>(kText);
}

struct Sodium {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char msg[kMessage];
  unsigned char sig[crypto_sign_BYTES];
  unsigned char text_sig[crypto_sign_BYTES];
  Sodium() {
    crypto_sign_keypair(pk, sk);
    std::memset(msg, 'm', sizeof msg);
    crypto_sign_detached(sig, nullptr, msg, sizeof msg, sk);
  }
  int Sign() { return crypto_sign_detached(text_sig, nullptr, Text(), TextLength(), sk); }
  int Verify() { return crypto_sign_verify_detached(sig, msg, sizeof msg, pk) == 0 ? 1 : 0; }
};

struct OpenSsl {
  EVP_PKEY* pkey = nullptr;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  unsigned char msg[kMessage];
  unsigned char sig[64];
  std::size_t sig_len = sizeof sig;
  unsigned char text_sig[64];
  OpenSsl() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &pkey);
    EVP_PKEY_CTX_free(ctx);
    std::memset(msg, 'm', sizeof msg);
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pkey);
    EVP_DigestSign(md, sig, &sig_len, msg, sizeof msg);
  }
  ~OpenSsl() {
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(pkey);
  }
  OpenSsl(const OpenSsl&) = delete;
  OpenSsl& operator=(const OpenSsl&) = delete;
  int Sign() {
    std::size_t len = sizeof text_sig;
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pkey);
    return EVP_DigestSign(md, text_sig, &len, Text(), TextLength());
  }
  int Verify() {
    EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, pkey);
    return EVP_DigestVerify(md, sig, sig_len, msg, sizeof msg);
  }
};

struct Secp256k1 {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  secp256k1_keypair keypair{};
  secp256k1_xonly_pubkey pk{};
  unsigned char msg[kMessage];
  unsigned char sig[64];
  unsigned char text_sig[64];
  Secp256k1() {
    unsigned char seckey[32];
    do {
      randombytes_buf(seckey, sizeof seckey);
    } while (secp256k1_keypair_create(ctx, &keypair, seckey) != 1);
    sodium_memzero(seckey, sizeof seckey);
    std::memset(msg, 'm', sizeof msg);
    if (secp256k1_keypair_xonly_pub(ctx, &pk, nullptr, &keypair) != 1 ||
        secp256k1_schnorrsig_sign_custom(ctx, sig, msg, sizeof msg, &keypair, nullptr) != 1)
      std::abort();
  }
  ~Secp256k1() { secp256k1_context_destroy(ctx); }
  Secp256k1(const Secp256k1&) = delete;
  Secp256k1& operator=(const Secp256k1&) = delete;
  int Sign() {
    unsigned char hash[32];
    SHA256(Text(), TextLength(), hash);
    return secp256k1_schnorrsig_sign32(ctx, text_sig, hash, &keypair, nullptr);
  }
  int Verify() { return secp256k1_schnorrsig_verify(ctx, sig, msg, sizeof msg, &pk); }
};

}  // namespace peers
