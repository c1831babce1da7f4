// Variants: interchangeable implementations of one job, and the choice among
// them.
//
// A family (the digest core, the Montgomery kernel set, the cipher's
// keystream, ...) lists the variants this build compiles in, the portable
// one first (it needs nothing and is the reference of the others) and the
// fastest last, each with the processor features it needs (platform/cpu.h).
// Every variant of a family gives the same output, bit for bit; they differ
// in speed only. The family keeps one row per variant (VariantRow: its name
// and needs beside its implementation, under one build condition), and the
// list is made from the rows, so the two cannot fall out of step.
//
// A variant is available when the processor has everything it needs. The
// one in use is picked once per process, on first use: the last available,
// or the first when the portable code is forced (cpu.h says how). Tests and
// benchmarks may choose another available one and restore the pick.
//
// No heap, no lock: a family is a constant list and one atomic index.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace cf {

struct VariantInfo {
  const char* name;
  unsigned needs;  // CpuNeed bits
};

struct VariantFamily {
  const char* name;  // e.g. "digest core"; --version prints it
  const VariantInfo* variants;
  std::size_t count;            // at least 1; variants[0] needs nothing
  std::atomic<int> in_use{-1};  // index of the variant in use, -1 until first use
};

// One row of a family's table: a variant and what it runs (a function, or a
// set of them).
template <class Impl>
struct VariantRow {
  VariantInfo info;
  Impl impl;
};

// The list of a family's rows, in their order, for its VariantFamily.
template <class Impl, std::size_t N>
constexpr std::array<VariantInfo, N> VariantInfos(const VariantRow<Impl> (&rows)[N]) noexcept {
  std::array<VariantInfo, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = rows[i].info;
  return out;
}

// True when variant i of family exists and the processor runs it.
bool VariantAvailable(const VariantFamily& family, std::size_t i) noexcept;

// The index the process picks: the last available, or 0 when the portable
// code is forced.
std::size_t VariantPicked(const VariantFamily& family) noexcept;

// The index in use (the pick unless a test chose another); on the hot path
// a single relaxed load.
inline std::size_t VariantInUse(VariantFamily& family) noexcept {
  const int i = family.in_use.load(std::memory_order_relaxed);
  if (i >= 0) return static_cast<std::size_t>(i);
  const std::size_t picked = VariantPicked(family);
  // Every thread computes the same pick, so a race stores one value.
  family.in_use.store(static_cast<int>(picked), std::memory_order_relaxed);
  return picked;
}

// Name of the variant in use.
const char* VariantInUseName(VariantFamily& family) noexcept;

// Test and benchmark hook: makes available variant i the one in use and
// returns true, or returns false and changes nothing. Not for use while
// another thread calls into the family.
bool UseVariant(VariantFamily& family, std::size_t i) noexcept;

// Back to the process's pick.
void RestoreVariant(VariantFamily& family) noexcept;

}  // namespace cf
