// An mpz_t that initialises and clears itself: the GMP oracles of the tests
// and paramgen use it. Passes for mpz_ptr / mpz_srcptr wherever GMP's C
// functions take one.
#pragma once

#include <gmp.h>

#include <cstddef>

namespace cftest {

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  explicit Mpz(unsigned long u) { mpz_init_set_ui(v, u); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  operator mpz_ptr() { return v; }
  operator mpz_srcptr() const { return v; }
  // Significant bits; 0 for zero.
  std::size_t Bits() const { return mpz_sgn(v) == 0 ? 0 : mpz_sizeinbase(v, 2); }
};

}  // namespace cftest
