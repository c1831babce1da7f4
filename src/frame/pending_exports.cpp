// CF_PTOP and CF_CFS until signing and verification land: they open the call
// frame and refuse every call.
#include "cfcrypt.h"
#include "frame/frame.h"

extern "C" CF_API int CF_CALL CF_PTOP(const void* container, const char* text, char** out) {
  cf::AFX_MAINTAIN_STATE2 frame(cf::FrameModuleState());
  (void)container;
  (void)text;
  (void)out;
  return 0;
}

extern "C" CF_API int CF_CALL CF_CFS(const char* path) {
  cf::AFX_MAINTAIN_STATE2 frame(cf::FrameModuleState());
  (void)path;
  return 0;
}
