// CF_CFS until verification lands: opens the call frame and refuses.
#include "cfcrypt.h"
#include "frame/frame.h"

extern "C" CF_API int CF_CALL CF_CFS(const char* path) {
  cf::AFX_MAINTAIN_STATE2 frame(cf::FrameModuleState());
  (void)path;
  return 0;
}
