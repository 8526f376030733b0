// "settings.json" as any text: the load takes it or resets to the defaults, the save that follows always
// writes, the written file loads again, and the values it gave ease in the estimator's settings without
// undefined behaviour even over a long frame.
#include <fstream>

#include "estimation/estimator/body_estimator.h"
#include "settings/setting_targets.h"
#include "settings/settings_manager.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    const std::string path = fuzz::scratch().file("settings.json");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    SettingsManager settings(path);
    (void)settings.load();
    fuzz::require(settings.save());
    SettingsManager again(path);
    fuzz::require(again.load());

    BodyEstimator estimator;
    copySettingsToTargets(settings, estimator.floatTargets, estimator.intTargets, estimator.boolSettings,
                          estimator.stringSettings);
    for (const float dt : {0.5f, 0.0f, 0.5f, 1.0f / 120.0f}) estimator.easeLiveSettings(dt, 10.0f);
    return 0;
}
