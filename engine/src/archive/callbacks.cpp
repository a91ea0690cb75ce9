// The nine callback slots through which the engine talks to the application.
#include "vornex/callbacks.h"
#include "engine_state.h"

extern "C" {
SDKProgressCallback SDK_ProgressCallback = nullptr;
void* SDK_ProgressCookie = nullptr;
SDKContinueCallback SDK_ContinueCallback = nullptr;
void* SDK_ContinueCookie = nullptr;
SDKOverwriteCallback SDK_OverwriteCallback = nullptr;
void* SDK_OverwriteCookie = nullptr;
SDKVersionCallback SDK_VersionCallback = nullptr;
void* SDK_VersionCookie = nullptr;
SDKCompressFilenameCallback SDK_CompressFilenameCallback = nullptr;
void* SDK_CompressFilenameCookie = nullptr;
SDKResFilenameCallback SDK_ResFilenameCallback = nullptr;
void* SDK_ResFilenameCookie = nullptr;
SDKInFilenameCallback SDK_InFilenameCallback = nullptr;
void* SDK_InFilenameCookie = nullptr;
SDKOutFilenameCallback SDK_OutFilenameCallback = nullptr;
void* SDK_OutFilenameCookie = nullptr;
SDKAuxFileCallback SDK_AuxFileCallback = nullptr;
void* SDK_AuxFileCookie = nullptr;
}

#define VX_SLOT_SETTER(Name, Type)                                                                 \
    int32_t Set##Name##Callback(Type fn, void* cookie) {                                           \
        SDK_##Name##Callback = fn;                                                                 \
        SDK_##Name##Cookie = cookie;                                                               \
        return 0;                                                                                  \
    }

extern "C" {
VX_SLOT_SETTER(Progress, SDKProgressCallback)
VX_SLOT_SETTER(Continue, SDKContinueCallback)
VX_SLOT_SETTER(Overwrite, SDKOverwriteCallback)
VX_SLOT_SETTER(Version, SDKVersionCallback)
VX_SLOT_SETTER(CompressFilename, SDKCompressFilenameCallback)
VX_SLOT_SETTER(ResFilename, SDKResFilenameCallback)
VX_SLOT_SETTER(InFilename, SDKInFilenameCallback)
VX_SLOT_SETTER(OutFilename, SDKOutFilenameCallback)
VX_SLOT_SETTER(AuxFile, SDKAuxFileCallback)
}

namespace vx {

void clearCallbackSlots() {
    SetProgressCallback(nullptr, nullptr);
    SetContinueCallback(nullptr, nullptr);
    SetOverwriteCallback(nullptr, nullptr);
    SetVersionCallback(nullptr, nullptr);
    SetCompressFilenameCallback(nullptr, nullptr);
    SetResFilenameCallback(nullptr, nullptr);
    SetInFilenameCallback(nullptr, nullptr);
    SetOutFilenameCallback(nullptr, nullptr);
    SetAuxFileCallback(nullptr, nullptr);
}

bool shouldContinue() {
    return SDK_ContinueCallback == nullptr || SDK_ContinueCallback(SDK_ContinueCookie) != 0;
}

void reportProgress(int64_t done, int64_t total, const char* text) {
    if (SDK_ProgressCallback) SDK_ProgressCallback(done, total, text, SDK_ProgressCookie);
}

} // namespace vx

extern "C" int32_t ClearCallbacks(void) {
    vx::clearCallbackSlots();
    return 0;
}
