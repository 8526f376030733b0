// The program's version: the driver names it when it starts, and the settings file is written with it
// (a file of another version is upgraded or downgraded to it). CMakeLists.txt reads the project's version
// from the line below, so the number is written here alone.
#pragma once

namespace quorvelin {

inline constexpr const char* kProgramVersion = "3.0.3";

}  // namespace quorvelin
