// How a proxy tracker shows the way its bone is tracked: the render-model folder and category chosen
// from the bone's tracking type and status, and the path under "{quorvelin}/rendermodels/". Free of
// the host, so it also builds and tests natively.
#pragma once

#include <cstdint>
#include <string>

namespace quorvelin {

// Sent to the UI program as a number in the proxy status message.
enum RenderCategory : int32_t {
    RenderEstimated = 0,
    RenderSixDof = 1,
    RenderImu = 2,
    RenderFallback = 3,
    RenderError = 4,
    RenderPositional = 5,
};

inline constexpr const char* kRenderModelRoot = "{quorvelin}/rendermodels/";

struct RenderModelChoice {
    std::string folder;  // with its trailing "/", empty when the combination has no folder
    bool known = false;  // false: the folder is empty and the category stays as it was
    RenderCategory category = RenderEstimated;
};

RenderModelChoice chooseRenderModel(int32_t trackingType, int32_t status);

// "Elbow", "Knee" or "Foot" when the name contains it (in that order of tests), else the name itself.
std::string renderModelPartWord(const std::string& boneName);

// style + "/" + folder + part word, an empty style read as "Standard"; the style "Debug" (exactly)
// shows "Debug" in place of the part word. Relative to kRenderModelRoot.
std::string renderModelPath(const std::string& style, const std::string& folder, const std::string& boneName);

}  // namespace quorvelin
