// The JSON save store (device settings, bind offsets, custom poses): any text loads or is refused, every
// getter answers, what loaded saves and loads back as the same entries, and a store holding any bytes as
// text saves or refuses without harm. The input is the file's text, optionally followed by a NUL byte and
// a string value to save.
#include <cmath>
#include <variant>

#include "settings/save_file.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/scratch_folder.h"

namespace {

using quorvelin::SaveMap;
using quorvelin::SaveValue;

// JSON has no infinity: the writer puts null there, which reads back as int 0.
SaveValue asWritten(const SaveValue& value) {
    if (const float* f = std::get_if<float>(&value.base())) return std::isfinite(*f) ? value : SaveValue(int32_t{0});
    if (const SaveMap* map = std::get_if<SaveMap>(&value.base())) {
        SaveMap out;
        for (const auto& [key, inner] : *map) out[key] = asWritten(inner);
        return SaveValue(std::move(out));
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    const std::vector<std::string> parts = fuzz::split(fuzz::text(data, size), 2);
    const std::string path = fuzz::scratch().file("store.json");

    SaveFile file(path);
    if (file.loadText(parts[0])) {
        for (const auto& [key, value] : file.entries) {
            (void)file.getFloat(key, 0.0f);
            (void)file.getNestedInt(key, "role", 0);
            (void)file.getNestedFloat(key, "posX", 0.0f);
            (void)file.getNestedBool(key, "hidden", false);
        }
        fuzz::require(file.save());
        SaveFile again(path);
        fuzz::require(again.load());
        fuzz::require(again.entries.size() == file.entries.size());
        for (const auto& [key, value] : file.entries) {
            const auto found = again.entries.find(key);
            fuzz::require(found != again.entries.end() && found->second.base() == asWritten(value).base());
        }
    }
    if (parts.size() > 1) {
        SaveFile text(path);
        text.set("serial", SaveValue(parts[1]));
        text.set(parts[1], SaveValue(int32_t{1}));
        (void)text.save();
    }
    return 0;
}
