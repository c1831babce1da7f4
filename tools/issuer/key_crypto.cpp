// The primitives of key_crypto.h over libgcrypt.
#include "key_crypto.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core.h"

namespace issuer {
namespace {

// The library wants one set-up before any other call. Its secure memory
// pool is not used: the callers keep their secrets in locked memory of
// their own (common/secret_memory.h), and the pool would warn on every run
// where it cannot be locked.
bool Ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}

std::string ErrorWords(gcry_error_t e) {
  return std::string(gcry_strsource(e)) + ": " + gcry_strerror(e);
}

// A ChaCha20-Poly1305 handle keyed, with its nonce and associated data
// taken; closed (and so wiped by the library) when it goes.
struct Aead {
  gcry_cipher_hd_t handle = nullptr;
  bool ok = false;
  Aead(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* aad,
       std::size_t aad_size) {
    if (!Ready()) return;
    if (gcry_cipher_open(&handle, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0) != 0) {
      handle = nullptr;
      return;
    }
    ok = gcry_cipher_setkey(handle, key, kKdfKeySize) == 0 &&
         gcry_cipher_setiv(handle, nonce, kAeadNonceSize) == 0 &&
         (aad_size == 0 || gcry_cipher_authenticate(handle, aad, aad_size) == 0);
  }
  ~Aead() {
    if (handle != nullptr) gcry_cipher_close(handle);
  }
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;
};

// Runs the KDF's jobs (one a lane, between two of its sync points) on
// threads of their own, so that the lanes of one pass fill at once; a job
// that gets no thread runs where it was handed over.
struct LaneThreads {
  std::vector<std::thread> threads;
  static int Dispatch(void* context, gcry_kdf_job_fn_t job, void* argument) {
    auto* self = static_cast<LaneThreads*>(context);
    try {
      self->threads.emplace_back(job, argument);
    } catch (const std::system_error&) {
      job(argument);
    }
    return 0;
  }
  static int WaitAll(void* context) {
    auto* self = static_cast<LaneThreads*>(context);
    for (std::thread& t : self->threads) t.join();
    self->threads.clear();
    return 0;
  }
};

}  // namespace

bool Argon2id(const std::uint8_t* passphrase, std::size_t passphrase_size, const std::uint8_t* salt,
              std::size_t salt_size, const Argon2Params& params, std::uint8_t* out,
              std::size_t out_size, std::string* error, const std::uint8_t* secret,
              std::size_t secret_size, const std::uint8_t* associated_data,
              std::size_t associated_size, bool threads) {
  if (!Ready()) {
    *error = "the cryptographic library could not be set up";
    return false;
  }
  // Argon2's own bounds (RFC 9106, section 3.1), which the library would
  // otherwise bend (it takes less memory than 8 KiB a lane as 8 KiB a lane).
  if (params.passes < 1 || params.lanes < 1 || params.lanes > 0xFFFFFF ||
      params.memory_kib < 8 * std::uint64_t{params.lanes} || out_size < 4) {
    cf::SecureWipe(out, out_size);
    *error = "the key could not be derived (parameters out of Argon2's range)";
    return false;
  }
  // Tag length, passes, memory in KiB, lanes: the order the library takes.
  const unsigned long numbers[4] = {static_cast<unsigned long>(out_size), params.passes,
                                    params.memory_kib, params.lanes};
  gcry_kdf_hd_t kdf = nullptr;
  gcry_error_t e = gcry_kdf_open(&kdf, GCRY_KDF_ARGON2, GCRY_KDF_ARGON2ID, numbers, 4, passphrase,
                                 passphrase_size, salt, salt_size, secret, secret_size,
                                 associated_data, associated_size);
  if (e == 0) {
    LaneThreads lanes;
    const gcry_kdf_thread_ops_t ops = {&lanes, LaneThreads::Dispatch, LaneThreads::WaitAll};
    e = gcry_kdf_compute(kdf, params.lanes > 1 && threads ? &ops : nullptr);
    LaneThreads::WaitAll(&lanes);
    if (e == 0) e = gcry_kdf_final(kdf, out_size, out);
    gcry_kdf_close(kdf);
  }
  if (e != 0) {
    cf::SecureWipe(out, out_size);
    *error = "the key could not be derived (" + ErrorWords(e) + ")";
    return false;
  }
  return true;
}

bool AeadEncrypt(const std::uint8_t key[kKdfKeySize], const std::uint8_t nonce[kAeadNonceSize],
                 const std::uint8_t* aad, std::size_t aad_size, const std::uint8_t* plain,
                 std::size_t n, std::uint8_t* out) {
  Aead aead(key, nonce, aad, aad_size);
  // The whole text comes in one call: said so first, as the mode wants.
  if (aead.ok) gcry_cipher_final(aead.handle);
  const bool ok = aead.ok && gcry_cipher_encrypt(aead.handle, out, n, plain, n) == 0 &&
                  gcry_cipher_gettag(aead.handle, out + n, kAeadTagSize) == 0;
  if (!ok) cf::SecureWipe(out, n + kAeadTagSize);
  return ok;
}

bool AeadDecrypt(const std::uint8_t key[kKdfKeySize], const std::uint8_t nonce[kAeadNonceSize],
                 const std::uint8_t* aad, std::size_t aad_size, const std::uint8_t* in,
                 std::size_t n, std::uint8_t* plain) {
  Aead aead(key, nonce, aad, aad_size);
  if (aead.ok) gcry_cipher_final(aead.handle);
  const bool ok = aead.ok && gcry_cipher_decrypt(aead.handle, plain, n, in, n) == 0 &&
                  gcry_cipher_checktag(aead.handle, in + n, kAeadTagSize) == 0;
  if (!ok) cf::SecureWipe(plain, n);
  return ok;
}

std::string CryptoLibraryVersion() {
  const char* version = Ready() ? gcry_check_version(nullptr) : nullptr;
  return std::string("libgcrypt ") + (version != nullptr ? version : "(not set up)");
}

}  // namespace issuer
