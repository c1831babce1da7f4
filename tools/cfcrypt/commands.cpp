/*
 * Gathers the subcommands' descriptors into one table and hands it out as a view.
 */
#include "commands.h"

namespace cli {

std::span<const CommandSpec* const> Commands() {
  // Static because the returned span borrows this array.
  static const CommandSpec* const kAll[] = {
      &kDigestCommand,   &kKeygenCommand, &kPubkeyCommand, &kSignCommand,
      &kSignFileCommand, &kStripCommand,  &kVerifyCommand, &kInspectCommand,
  };
  return kAll;
}

}  // namespace cli
