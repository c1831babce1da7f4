// What every export does around its body: the module's own state is current
// for the call and the caller's is given back on every path, and a module
// whose load was refused answers 0 without running the body.
#pragma once

#include "frame/frame.h"

namespace cf {

template <class Body>
int InModuleFrame(Body&& body) noexcept {
  AFX_MAINTAIN_STATE2 frame(FrameModuleState());
  if (FrameLoadRefused()) return 0;
  return body();
}

}  // namespace cf
