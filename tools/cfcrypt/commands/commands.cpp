/*
 * Keeps the one table through which callers enumerate the subcommands.
 */
#include "commands/commands.h"

namespace cli {

std::span<const CommandDecl* const> Commands() {
  // Must outlive the call: the span copies nothing.
  static const CommandDecl* const kAll[] = {
      &kDigestCommand,   &kKeygenCommand, &kPubkeyCommand, &kSignCommand,
      &kSignFileCommand, &kStripCommand,  &kVerifyCommand, &kInspectCommand,
  };
  // The span takes its length from the array type.
  return kAll;
}

}  // namespace cli
