// The estimator's settings: the frame's bound settings, reads by name from its own maps (a missing name
// is added), and the frame's easing of the live float and int values toward the targets that the driver
// writes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/approach.h"

namespace quorvelin {

namespace {

// Truncated toward zero and held inside the int32 range: a hand-edited settings file may hold an int
// setting at its limit, and a long frame then eases to a float of exactly 2^31.
int32_t saturatingInt(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (x < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

float finiteOr(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

}  // namespace

const FrameSettings& BodyEstimator::frameSettings() {
    SettingsReader reader(floatSettings, intSettings, boolSettings, stringSettings, settingKey_);
    if (!settingsBound_ || reader.generations() != settingsBoundAt_) {
        // Binding only adds entries, which leaves the generations as they are.
        settings_.bind(reader);
        settingsBoundAt_ = reader.generations();
        settingsBound_ = true;
    }
    return settings_;
}

float BodyEstimator::floatSetting(std::string_view name) {
    return SettingsReader(floatSettings, intSettings, boolSettings, stringSettings, settingKey_).floatSetting(name);
}

int32_t BodyEstimator::intSetting(std::string_view name) {
    return SettingsReader(floatSettings, intSettings, boolSettings, stringSettings, settingKey_).intSetting(name);
}

bool BodyEstimator::boolSetting(std::string_view name) {
    return SettingsReader(floatSettings, intSettings, boolSettings, stringSettings, settingKey_).boolSetting(name);
}

const std::string& BodyEstimator::stringSetting(std::string_view name) {
    return SettingsReader(floatSettings, intSettings, boolSettings, stringSettings, settingKey_)
        .stringSetting(name)
        .value();
}

float BodyEstimator::statedFloatSetting(std::string_view name) {
    settingKey_.assign(name.data(), name.size());
    const auto it = floatTargets.find(settingKey_);
    if (it == floatTargets.end()) return floatSetting(name);
    return it->second;
}

void BodyEstimator::easeLiveSettings(float dt, float rate) {
    if (persistent_->easeFirstCall) {
        floatSettings = floatTargets;
        intSettings = intTargets;
        persistent_->easeFirstCall = false;
        easedTargets_.valid = false;
    }
    if (targetsAsEased()) return;
    bool settled = true;
    for (const auto& [name, target] : floatTargets) {
        auto it = floatSettings.find(name);
        if (it == floatSettings.end()) {
            floatSettings.emplace(name, finiteOr(target, 0.0f));
        } else if (it->second != target || !std::isfinite(target)) {
            // A value on its target stays there (expApproach would return the target): skip the exponential.
            // A step that leaves the floats (one extreme target after the other of the opposite sign) lands on
            // the target instead: a NaN would never ease out again.
            it->second = finiteOr(expApproach(it->second, target, dt, rate), finiteOr(target, 0.0f));
            settled = settled && it->second == target;
        }
    }
    for (const auto& [name, target] : intTargets) {
        auto it = intSettings.find(name);
        // A live value that is missing when its target arrives takes the target at once.
        if (it == intSettings.end()) {
            intSettings.emplace(name, target);
            continue;
        }
        const int32_t c = it->second;
        const float cf = static_cast<float>(c);
        const float t = static_cast<float>(target);
        if (cf == t) continue;
        int32_t n = saturatingInt(expApproach(cf, t, dt, rate));
        // At least one step per frame toward the target, even with dt 0 (cf differs from t, so the step
        // stays in range). Beyond 2^24 a float cannot tell neighbouring ints apart, and the rounded
        // approach may land behind c: it still takes the one step.
        if (t > cf) {
            n = std::max(n, c + 1);
        } else {
            n = std::min(n, c - 1);
        }
        it->second = n;
        settled = settled && static_cast<float>(n) == t;
    }
    if (settled) {
        rememberEasedTargets();
    } else {
        easedTargets_.valid = false;
    }
}

bool BodyEstimator::targetsAsEased() const {
    const EasedTargets& eased = easedTargets_;
    if (!eased.valid || eased.floats.size() != floatTargets.size() || eased.ints.size() != intTargets.size()) {
        return false;
    }
    const bool sameFloatNames =
        eased.floatGeneration == floatTargets.generation() && eased.floatBuckets == floatTargets.bucket_count();
    const bool sameIntNames =
        eased.intGeneration == intTargets.generation() && eased.intBuckets == intTargets.bucket_count();
    size_t i = 0;
    for (const auto& [name, target] : floatTargets) {
        const auto& seen = eased.floats[i++];
        if (!(seen.second == target) || (!sameFloatNames && seen.first != name)) return false;
    }
    i = 0;
    for (const auto& [name, target] : intTargets) {
        const auto& seen = eased.ints[i++];
        if (seen.second != target || (!sameIntNames && seen.first != name)) return false;
    }
    return true;
}

void BodyEstimator::rememberEasedTargets() {
    EasedTargets& eased = easedTargets_;
    eased.floats.resize(floatTargets.size());
    eased.ints.resize(intTargets.size());
    size_t i = 0;
    for (const auto& [name, target] : floatTargets) {
        eased.floats[i].first.assign(name);
        eased.floats[i++].second = target;
    }
    i = 0;
    for (const auto& [name, target] : intTargets) {
        eased.ints[i].first.assign(name);
        eased.ints[i++].second = target;
    }
    eased.floatGeneration = floatTargets.generation();
    eased.intGeneration = intTargets.generation();
    eased.floatBuckets = floatTargets.bucket_count();
    eased.intBuckets = intTargets.bucket_count();
    eased.valid = true;
}

}  // namespace quorvelin
