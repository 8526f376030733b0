/*
 * Turns a bone's tracking type and status into a model folder and category, and joins style,
 * folder and body part into a relative path. The functions keep no state; the caller passes the
 * chosen folder on to the path function.
 */
#include "driver/proxies/render_model.h"

#include "estimation/body/device_record.h"

namespace quorvelin {

RenderModelChoice chooseRenderModel(int32_t trackingType, int32_t status) {
    // These two types are settled before the status is looked at, so a virtual bone shows as
    // estimated even when its status is lost.
    if (trackingType == TrackingVirtual) return {"Estimated/", true, RenderEstimated};
    if (trackingType == 1) return {"ERROR/", true, RenderError};
    const bool real =
        trackingType == TrackingRotationOnly || trackingType == TrackingPositionOnly || trackingType == Tracking6Dof;
    if (!real) return {};
    switch (status) {
        case StatusTracked:
            if (trackingType == TrackingRotationOnly) return {"IMU/", true, RenderImu};
            if (trackingType == TrackingPositionOnly) return {"Positional/", true, RenderPositional};
            return {"SixDOF/", true, RenderSixDof};
        case StatusDegraded:
        case StatusFallback:
            return {"Fallback/", true, RenderFallback};
        case StatusLost:
            return {"ERROR/", true, RenderError};
        default:
            return {};
    }
}

std::string renderModelPartWord(const std::string& boneName) {
    for (const char* word : {"Elbow", "Knee", "Foot"}) {
        // The search is case-sensitive and drops the side: "LeftFoot" gives "Foot", while "Hips"
        // matches nothing and stays whole.
        if (boneName.find(word) != std::string::npos) return word;
    }
    return boneName;
}

std::string renderModelPath(const std::string& style, const std::string& folder, const std::string& boneName) {
    const std::string shownStyle = style.empty() ? std::string("Standard") : style;
    const std::string part = shownStyle == "Debug" ? std::string("Debug") : renderModelPartWord(boneName);
    return shownStyle + "/" + folder + part;
}

}  // namespace quorvelin
