// The shipped render models against the render-model table: every path a proxy can name for the offered
// styles (and the empty style) is a model folder with a well-formed OBJ, its MTL and its texture; no
// other model folder is shipped; "0.5x" is half the size of "Standard"; each state has its own texture.
// The folder checked is resources/rendermodels of the source tree, or QUORVELIN_RENDERMODELS_DIR when
// set (scripts/build-driver points it at the installed folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/proxies/proxy_bones.h"
#include "driver/proxies/render_model.h"
#include "settings/setting.h"

namespace quorvelin {
namespace {

namespace fs = std::filesystem;

fs::path modelsRoot() {
    const char* installed = std::getenv("QUORVELIN_RENDERMODELS_DIR");
    // A variable that is set but empty counts as not set, so the source tree is used then.
    if (installed != nullptr && *installed != '\0') return fs::path(installed);
    return fs::path(QUORVELIN_SOURCE_DIR) / "resources" / "rendermodels";
}

std::vector<std::string> offeredStyles() {
    std::vector<std::string> styles = {""};
    // The styles come from the settings table itself, so a style added there is checked without a
    // change here, and fails until its models are shipped.
    for (const Setting& s : settingsTable()) {
        if (s.name == "Tracker Model Style") styles.insert(styles.end(), s.options.begin(), s.options.end());
    }
    return styles;
}

// Every folder the table gives, the empty one included: tracking types and statuses a little beyond
// the table's rows reach its "no folder" answer as well.
std::set<std::string> tableFolders() {
    std::set<std::string> folders;
    for (int32_t type = -1; type <= 6; ++type) {
        for (int32_t status = -1; status <= 5; ++status) folders.insert(chooseRenderModel(type, status).folder);
    }
    return folders;
}

std::set<std::string> tablePaths() {
    std::set<std::string> paths;
    for (const std::string& style : offeredStyles()) {
        for (const std::string& folder : tableFolders()) {
            // Every style is combined with every folder and every bone, so a new folder needs a
            // model for each bone in each style. The set drops paths that come out the same.
            for (const ProxyBone& bone : kProxyBones) paths.insert(renderModelPath(style, folder, bone.name));
        }
    }
    return paths;
}

std::string readBytes(const fs::path& path) {
    // Binary mode keeps the CR and LF bytes of the PNG signature unchanged on Windows. A file that
    // can't be opened gives an empty string, which the callers see as missing content.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Vertex {
    double x = 0, y = 0, z = 0;
};

// What parseObj collects from one file. Problems are gathered in errors instead of ending the
// parse, so one run reports them all; the counts and lists are complete just when errors is empty.
struct ObjModel {
    std::vector<std::string> errors;
    std::vector<std::string> mtllibs, objects, materialsUsed;
    std::vector<Vertex> positions, normals;
    size_t texCoordCount = 0, faceCount = 0;
    std::set<std::array<int, 3>> corners;  // distinct v/vt/vn triples: the vertices a renderer uploads
    // Starts inside out, so the first vertex sets both ends. With no vertices it stays that way,
    // and the extent is meaningless.
    Vertex low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
};

// Reads exactly count finite numbers. "1 2 3 4" fails for a count of 3 because of the leftover
// token, as a vertex line with colours would. On false, out may be partly filled.
bool readNumbers(std::istringstream& in, double* out, int count) {
    for (int i = 0; i < count; ++i) {
        if (!(in >> out[i]) || !std::isfinite(out[i])) return false;
    }
    std::string extra;
    return !(in >> extra);
}

ObjModel parseObj(const std::string& text) {
    ObjModel m;
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in a message is the line's place in
    // the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind) || kind[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        double n[3];
        if (kind == "v" || kind == "vn") {
            if (!readNumbers(in, n, 3)) {
                m.errors.push_back(where + "needs three finite numbers");
                // A bad position or normal is not stored, so the indexes of those after it shift
                // by one. Later index and winding results can't be relied on then, which is why
                // the winding check waits for an error-free parse.
                continue;
            }
            (kind == "v" ? m.positions : m.normals).push_back({n[0], n[1], n[2]});
            if (kind == "vn" && std::fabs(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) - 1.0) > 1e-3)
                m.errors.push_back(where + "normal is not of unit length");
            if (kind == "v") {
                m.low = {std::min(m.low.x, n[0]), std::min(m.low.y, n[1]), std::min(m.low.z, n[2])};
                m.high = {std::max(m.high.x, n[0]), std::max(m.high.y, n[1]), std::max(m.high.z, n[2])};
            }
        } else if (kind == "vt") {
            // readNumbers comes first: if it fails, the range tests are skipped and the unset
            // parts of n are not read. The line is counted even when bad, so one faulty coordinate
            // doesn't make later faces look out of range.
            if (!readNumbers(in, n, 2) || n[0] < 0 || n[0] > 1 || n[1] < 0 || n[1] > 1)
                m.errors.push_back(where + "needs two texture coordinates in [0, 1]");
            ++m.texCoordCount;
        } else if (kind == "f") {
            std::vector<std::array<int, 3>> face;
            std::string corner;
            while (in >> corner) {
                std::array<int, 3> idx{};
                char s1 = 0, s2 = 0;
                std::istringstream c(corner);
                std::string rest;
                // Counted as of this line, so a face may refer to what stands above it and not to
                // what follows.
                const size_t counts[3] = {m.positions.size(), m.texCoordCount, m.normals.size()};
                // All three indexes are required: "7//3" fails at the second slash, where a number
                // is expected, and "7/2/3/1" fails because "/1" is left over.
                if (!(c >> idx[0] >> s1 >> idx[1] >> s2 >> idx[2]) || s1 != '/' || s2 != '/' || (c >> rest)) {
                    m.errors.push_back(where + "corner '" + corner + "' is not v/vt/vn");
                } else {
                    for (int i = 0; i < 3; ++i) {
                        // OBJ indexes start at 1, so 1 to the count is valid. Negative indexes,
                        // which OBJ allows as relative ones, are refused; testing for them first
                        // keeps the cast to size_t from wrapping.
                        if (idx[i] < 1 || static_cast<size_t>(idx[i]) > counts[i])
                            m.errors.push_back(where + "corner '" + corner + "' indexes past what is defined");
                    }
                }
                // A bad corner is added as well, so the face keeps its corner count and isn't also
                // reported as no triangle.
                face.push_back(idx);
            }
            if (face.size() != 3) m.errors.push_back(where + "face is not a triangle");
            ++m.faceCount;
            // An error anywhere so far switches this block off for the rest of the file. The
            // lookups below depend on that, as they use the indexes without a further check.
            if (face.size() == 3 && m.errors.empty()) {
                for (const auto& k : face) m.corners.insert(k);
                // Counter-clockwise seen from the side its normals face, or the host culls it.
                const Vertex a = m.positions[face[0][0] - 1], b = m.positions[face[1][0] - 1],
                             c = m.positions[face[2][0] - 1];
                const Vertex e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
                // The cross product of two edges points to the side from which the corners run
                // counter-clockwise. For (0,0,0), (1,0,0), (0,1,0) it is (0,0,1); with three
                // normals of (0,0,1) facing adds up to 3, and with the corners reversed to -3.
                const Vertex cr{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
                double facing = 0;
                for (const auto& k : face) {
                    const Vertex nv = m.normals[k[2] - 1];
                    facing += cr.x * nv.x + cr.y * nv.y + cr.z * nv.z;
                }
                // Zero fails too, so a triangle without area is reported here.
                if (facing <= 0) m.errors.push_back(where + "face winds against its normals");
            }
        } else if (kind == "mtllib" || kind == "o" || kind == "usemtl") {
            std::string name;
            // Takes the rest of the line, so names may hold spaces. A carriage return would stay
            // in the name as well, and an mtllib line with one would then name a file that isn't
            // there.
            std::getline(in >> std::ws, name);
            (kind == "mtllib" ? m.mtllibs : kind == "o" ? m.objects : m.materialsUsed).push_back(name);
        } else if (kind == "g") {
            m.errors.push_back(where + "groups split the model");
        } else if (kind != "s") {
            m.errors.push_back(where + "unexpected statement '" + kind + "'");
        }
    }
    return m;
}

struct MtlFile {
    std::set<std::string> materials;
    std::vector<std::string> textures;
};

// Keeps material names and colour textures and skips other statements. Textures stay in a list,
// duplicates included, so two materials naming the same image count as two and fail the
// single-texture checks.
MtlFile parseMtl(const std::string& text) {
    MtlFile mtl;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind, name;
        if (!(in >> kind)) continue;
        std::getline(in >> std::ws, name);
        if (kind == "newmtl") mtl.materials.insert(name);
        if (kind == "map_Kd") mtl.textures.push_back(name);
    }
    return mtl;
}

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The failures of one model folder, empty when it is sound; obj receives the parsed OBJ.
std::vector<std::string> modelFolderFaults(const fs::path& folder, const std::string& name, ObjModel& obj) {
    const fs::path objPath = folder / (name + ".obj");
    // obj is left as the caller passed it in this case.
    if (!fs::is_regular_file(objPath)) return {"no " + name + ".obj"};
    obj = parseObj(readBytes(objPath));
    std::vector<std::string> faults = obj.errors;
    if (obj.objects.size() != 1) faults.push_back("holds " + std::to_string(obj.objects.size()) + " objects");
    if (obj.positions.empty() || obj.normals.empty() || obj.texCoordCount == 0 || obj.faceCount == 0)
        faults.push_back("lacks vertices, normals, texture coordinates or faces");
    if (obj.corners.size() >= 65000) faults.push_back("has too many vertices");
    if (obj.materialsUsed.empty()) faults.push_back("uses no material");
    // The size is tested first, so mtllibs[0] is read just when it exists. Without the MTL the
    // material and texture checks have nothing to work on, hence the early return.
    if (obj.mtllibs.size() != 1 || !fs::is_regular_file(folder / obj.mtllibs[0])) {
        faults.push_back("names no MTL that is there");
        return faults;
    }
    const MtlFile mtl = parseMtl(readBytes(folder / obj.mtllibs[0]));
    for (const std::string& used : obj.materialsUsed) {
        if (mtl.materials.count(used) == 0) faults.push_back("material " + used + " is not in the MTL");
    }
    if (mtl.textures.size() != 1) {
        faults.push_back("the MTL names no single texture");
        return faults;
    }
    const std::string texture = readBytes(folder / mtl.textures[0]);
    const std::string extension = fs::path(mtl.textures[0]).extension().string();
    // The extension must match in lower case. A PNG must start with its 8-byte signature and be
    // longer than that plus its first chunk, 8 + 25 = 33 bytes. TGA has no signature at its start,
    // so there the length past the 18-byte header has to do. A missing texture was read as empty
    // and fails both.
    const bool png = extension == ".png" && texture.size() > 33 && texture.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    const bool tga = extension == ".tga" && texture.size() > 18;
    if (!png && !tga) faults.push_back("texture " + mtl.textures[0] + " is missing or not a PNG or TGA file");
    return faults;
}

TEST(RenderModelFiles, EveryPathTheTableNamesIsASoundModel) {
    const fs::path root = modelsRoot();
    ASSERT_TRUE(fs::is_directory(root)) << root;
    // The part's (x, y, z) extent, keyed by the path below the style, to compare the sizes.
    std::map<std::string, std::map<std::string, Vertex>> extents;
    for (const std::string& path : tablePaths()) {
        const fs::path folder = root / fs::path(path);
        ObjModel obj;
        const std::vector<std::string> faults = modelFolderFaults(folder, lastComponent(path), obj);
        for (const std::string& fault : faults) ADD_FAILURE() << path << ": " << fault;
        // A faulty model's extent may be wrong, so it is kept out of the size comparison; its
        // faults are already reported.
        if (!faults.empty()) continue;
        const Vertex extent{obj.high.x - obj.low.x, obj.high.y - obj.low.y, obj.high.z - obj.low.z};
        // Metres in the host's axes: a model the size of a tracker, not centimetres or millimetres.
        const double largest = std::max({extent.x, extent.y, extent.z});
        EXPECT_TRUE(largest > 0.02 && largest < 0.3) << path << " spans " << largest;
        // The first path component is the style. Splitting there brings the same part in different
        // styles together under one outer key.
        const size_t slash = path.find('/');
        extents[path.substr(slash + 1)][path.substr(0, slash)] = extent;
    }
    for (const auto& [below, byStyle] : extents) {
        // Compares parts that came through in both styles. One missing from either was reported
        // above.
        if (byStyle.count("Standard") == 0 || byStyle.count("0.5x") == 0) continue;
        const Vertex full = byStyle.at("Standard"), half = byStyle.at("0.5x");
        // The margin of 0.00002 m leaves room for coordinates rounded when the file was written.
        EXPECT_NEAR(half.x, full.x / 2, 2e-5) << below;
        EXPECT_NEAR(half.y, full.y / 2, 2e-5) << below;
        EXPECT_NEAR(half.z, full.z / 2, 2e-5) << below;
    }
}

TEST(RenderModelFiles, NoModelFolderOutsideTheTable) {
    const fs::path root = modelsRoot();
    ASSERT_TRUE(fs::is_directory(root)) << root;
    std::set<std::string> shipped;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // A folder counts as shipped when it directly holds an .obj file. The generic form uses
        // forward slashes on Windows too, so the strings can match the table's paths.
        if (entry.path().extension() == ".obj")
            shipped.insert(entry.path().parent_path().lexically_relative(root).generic_string());
    }
    const std::set<std::string> named = tablePaths();
    // Checked in both directions, so each stray or missing folder is reported by its own path.
    for (const std::string& path : shipped) EXPECT_EQ(named.count(path), 1u) << path << " is shipped but never named";
    for (const std::string& path : named) EXPECT_EQ(shipped.count(path), 1u) << path << " is named but not shipped";
}

// The state shows as the colour: every model of one folder uses the same texture, and no two folders
// share one.
TEST(RenderModelFiles, OneTexturePerStateFolder) {
    const fs::path root = modelsRoot();
    std::map<std::string, std::set<std::string>> texturesByFolder;
    for (const std::string& path : tablePaths()) {
        const std::string name = lastComponent(path);
        // Here the MTL is looked up by the part's name, not through the OBJ's mtllib line. If it
        // is missing, the text is empty, no texture is found and the assertion ends the test.
        const MtlFile mtl = parseMtl(readBytes(root / fs::path(path) / (name + ".mtl")));
        ASSERT_EQ(mtl.textures.size(), 1u) << path;
        // Cuts off the style in front and the part's name behind. For a path "Standard/blue/Hips"
        // of 18 characters the cut starts at 9 and is 18 - 8 - 1 - 4 = 5 long, giving "blue/"; for
        // "Standard/Hips" it is empty.
        const std::string stateFolder = path.substr(path.find('/') + 1, path.size() - path.find('/') - 1 - name.size());
        // Stores the image's bytes, not its file name, so copies of one texture in several folders
        // count as the same and a differing image under the same name does not.
        texturesByFolder[stateFolder].insert(readBytes(root / fs::path(path) / mtl.textures[0]));
    }
    EXPECT_EQ(texturesByFolder.size(), tableFolders().size());
    std::set<std::string> seen;
    for (const auto& [stateFolder, textures] : texturesByFolder) {
        EXPECT_EQ(textures.size(), 1u) << "'" << stateFolder << "' has differing textures";
        if (textures.empty()) continue;
        // insert reports false when an earlier folder already brought the same bytes. Looking at
        // the first texture is enough, as a folder with several has failed the check above.
        EXPECT_TRUE(seen.insert(*textures.begin()).second) << "'" << stateFolder << "' shares another's texture";
    }
}

}  // namespace
}  // namespace quorvelin
