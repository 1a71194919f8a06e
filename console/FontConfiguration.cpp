#include "FontConfiguration.h"

#include <fontconfig/fontconfig.h>

namespace {

bool namesCacheFolder(FcConfig *config)
{
    FcStrList *folders = FcConfigGetCacheDirs(config);
    if (folders == nullptr)
        return false;
    const bool any = FcStrListNext(folders) != nullptr;
    FcStrListDone(folders);
    return any;
}

} // namespace

FontConfigurationSource loadFontConfiguration()
{
    FontConfigurationSource source = FontConfigurationSource::Read;
    FcConfig *config = FcConfigCreate();
    // The main file (FONTCONFIG_FILE where set) and everything it includes, then the fonts' caches.
    if (config == nullptr || !FcConfigParseAndLoad(config, nullptr, FcTrue) || !namesCacheFolder(config)
        || !FcConfigBuildFonts(config)) {
        if (config != nullptr)
            FcConfigDestroy(config);
        source = FontConfigurationSource::Library;
        config = FcInitLoadConfigAndFonts();
        if (config == nullptr)
            return FontConfigurationSource::Unavailable;
    }
    const bool made = FcConfigSetCurrent(config);
    FcConfigDestroy(config); // fontconfig holds its own reference to the current configuration
    return made ? source : FontConfigurationSource::Unavailable;
}
