// CF_PTOP until signing lands: opens the call frame and refuses.
#include "cfcrypt.h"
#include "frame/frame.h"

extern "C" CF_API int CF_CALL CF_PTOP(const void* container, const char* text, char** out) {
  cf::AFX_MAINTAIN_STATE2 frame(cf::FrameModuleState());
  (void)container;
  (void)text;
  (void)out;
  return 0;
}
