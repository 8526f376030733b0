/*
 * Turns BVH text into joints and frame values, and those into poses. The text is first split into
 * tokens that remember their line; a single cursor then runs over them, through the hierarchy and
 * on to the motion values, stopping at the first error. The hierarchy fixes each joint's place in
 * the list, parents first, and where its channels start in a frame's row; the later stages rely on
 * both. From there a frame becomes local poses, two of these can be blended, and forward
 * kinematics chains them into world poses.
 */
#include "tools/simulation/mocap/bvh_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace quorvelin::mocap {

namespace {

using motions::Frame;
using motions::Rotation;
using motions::Vector;

// Far above any real rig, low enough that a hostile file cannot make the reader allocate without bound.
constexpr size_t kMaxJoints = 4096;
// As many as there are kinds of channel; since a joint may not name a channel twice, a longer list
// could not be valid.
constexpr size_t kMaxChannelsPerJoint = 6;

// The text is a view into the string being parsed, so that string has to outlive the tokens.
// Whatever is kept, such as a joint's name, is copied out.
struct Token {
    std::string_view text;
    size_t line;
};

// Only whitespace separates tokens, so a brace has to stand apart: "Hip {" gives two tokens,
// "Hip{" gives one. Carriage returns count as whitespace, which makes Windows line ends harmless.
// Empty or blank text gives an empty list.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    size_t line = 1;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Counted before the whitespace is skipped. A token cannot contain a newline, so the count
        // at its end is also the line it starts on.
        if (c == '\n') ++line;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n' &&
               text[i] != '\f' && text[i] != '\v') {
            ++i;
        }
        tokens.push_back(Token{text.substr(start, i - start), line});
    }
    return tokens;
}

// The whole token must be a number: "1.5x" fails because ptr stops before the end. from_chars also
// reads "inf" and "nan", which the isfinite test turns away.
bool parseNumber(std::string_view text, double& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

// Digits only: from_chars takes no minus sign for an unsigned type and no plus sign for any, and
// "3.0" leaves ".0" unread. A count too large for the type comes back as an error instead of
// wrapping.
bool parseCount(std::string_view text, size_t& out) {
    const char* end = text.data() + text.size();
    unsigned long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end || v > std::numeric_limits<size_t>::max()) return false;
    out = static_cast<size_t>(v);
    return true;
}

// The match is exact, case included: "XPOSITION" is not a channel. out is left alone when nothing
// matches.
bool channelOf(std::string_view name, BvhChannel& out) {
    static constexpr std::pair<std::string_view, BvhChannel> kNames[] = {
        {"Xposition", BvhChannel::XPosition}, {"Yposition", BvhChannel::YPosition},
        {"Zposition", BvhChannel::ZPosition}, {"Xrotation", BvhChannel::XRotation},
        {"Yrotation", BvhChannel::YRotation}, {"Zrotation", BvhChannel::ZRotation},
    };
    for (const auto& [text, channel] : kNames) {
        if (name == text) {
            out = channel;
            return true;
        }
    }
    return false;
}

// A cursor over the tokens. Methods that return bool put their message in error_ when they fail,
// and the callers return at once, so the first error is the one reported. A failed parse can leave
// out half filled; readBvh clears it. at_ is not rewound, so one object serves one parse.
class Parser {
public:
    explicit Parser(std::string_view text) : tokens_(tokenize(text)) {}

    bool parse(BvhFile& out, std::string& error) {
        const bool ok = parseHierarchy(out) && parseMotion(out);
        if (!ok) error = error_;
        return ok;
    }

private:
    // Names the token under the cursor, so a caller must fail while at_ still stands on the
    // offending token. Returning false lets callers write "return fail(...)".
    bool fail(const std::string& what) {
        if (at_ < tokens_.size()) {
            error_ = "line " + std::to_string(tokens_[at_].line) + ": " + what + " (found \"" +
                     std::string(tokens_[at_].text) + "\")";
        } else {
            error_ = "end of file: " + what;
        }
        return false;
    }

    bool done() const { return at_ >= tokens_.size(); }
    // Looks without consuming; false at the end of the tokens, so callers need no bounds check of
    // their own.
    bool next(std::string_view text) const { return !done() && tokens_[at_].text == text; }
    bool expect(std::string_view text) {
        if (!next(text)) return fail("expected \"" + std::string(text) + "\"");
        ++at_;
        return true;
    }

    bool number(double& out, const char* what) {
        if (done() || !parseNumber(tokens_[at_].text, out)) return fail(std::string("expected ") + what);
        ++at_;
        return true;
    }

    bool parseHierarchy(BvhFile& out) {
        if (!expect("HIERARCHY")) return false;
        if (!next("ROOT")) return fail("expected \"ROOT\"");
        // A file may hold several roots. The loop ends at the first token that is not ROOT, and
        // parseMotion then insists that it is MOTION.
        while (next("ROOT")) {
            if (!parseJoint(out, -1)) return false;
        }
        return true;
    }

    // One ROOT or JOINT block and everything under it, without recursion: a deep hierarchy is a list of
    // open blocks, not a deep stack.
    bool parseJoint(BvhFile& out, int parent) {
        std::vector<int> open;
        if (!openJoint(out, parent, false)) return false;
        open.push_back(static_cast<int>(out.joints.size()) - 1);
        bool hasOffset = false;
        while (!open.empty()) {
            // Fetched anew on every pass, because openJoint appends to out.joints and may move its
            // storage; a reference kept from before would dangle.
            BvhJoint& joint = out.joints[static_cast<size_t>(open.back())];
            if (next("OFFSET")) {
                if (hasOffset) return fail("a second OFFSET for \"" + joint.name + "\"");
                ++at_;
                Vector& o = joint.offset;
                if (!number(o.x, "an OFFSET value") || !number(o.y, "an OFFSET value") ||
                    !number(o.z, "an OFFSET value")) {
                    return false;
                }
                hasOffset = true;
            } else if (next("CHANNELS")) {
                if (joint.endSite) return fail("an End Site has no channels");
                // An empty list can stand for "no CHANNELS yet" because a count of zero is
                // refused.
                if (!joint.channels.empty()) return fail("a second CHANNELS for \"" + joint.name + "\"");
                if (!parseChannels(out, joint)) return false;
            } else if (next("JOINT") || next("End")) {
                // With the offset required before a child opens, one flag is enough for the whole
                // stack of open blocks: each parent still waiting on it is known to have its
                // offset.
                if (!hasOffset) return fail("\"" + joint.name + "\" has no OFFSET before its children");
                if (joint.endSite) return fail("an End Site has no children");
                const bool end = next("End");
                if (!openJoint(out, open.back(), end)) return false;
                open.push_back(static_cast<int>(out.joints.size()) - 1);
                hasOffset = false;
            } else if (next("}")) {
                if (!hasOffset) return fail("\"" + joint.name + "\" has no OFFSET");
                ++at_;
                open.pop_back();
                // The parent's offset came before this child.
                hasOffset = true;
            } else {
                return fail("expected OFFSET, CHANNELS, JOINT, End Site or \"}\" in \"" + joint.name + "\"");
            }
        }
        return true;
    }

    bool openJoint(BvhFile& out, int parent, bool endSite) {
        // End Sites count towards the limit too, as they are joints in the list.
        if (out.joints.size() >= kMaxJoints) return fail("more than " + std::to_string(kMaxJoints) + " joints");
        BvhJoint joint;
        joint.parent = parent;
        joint.endSite = endSite;
        ++at_;  // ROOT, JOINT or End
        if (endSite) {
            if (!expect("Site")) return false;
            // The added space keeps this name apart from every ROOT and JOINT name, since a token
            // holds no whitespace. Two End Sites under one parent do share a name, and find gives
            // the first of them.
            joint.name = out.joints[static_cast<size_t>(parent)].name + " end";
        } else {
            if (done() || next("{")) return fail("expected a joint name");
            joint.name = std::string(tokens_[at_].text);
            if (out.find(joint.name) >= 0) return fail("a second joint named \"" + joint.name + "\"");
            ++at_;
        }
        if (!expect("{")) return false;
        // Appended only once its opening brace is read, and after its parent, which keeps parents
        // ahead of children in the list.
        out.joints.push_back(std::move(joint));
        return true;
    }

    bool parseChannels(BvhFile& out, BvhJoint& joint) {
        ++at_;
        size_t n = 0;
        if (done() || !parseCount(tokens_[at_].text, n) || n == 0 || n > kMaxChannelsPerJoint) {
            return fail("expected a channel count from 1 to " + std::to_string(kMaxChannelsPerJoint));
        }
        ++at_;
        // Channels are numbered in the order the file declares them. With a root of 6 channels
        // followed by a joint of 3, the root starts at 0, the joint at 6, and channelCount ends at
        // 9.
        joint.firstChannel = out.channelCount;
        for (size_t i = 0; i < n; ++i) {
            BvhChannel c;
            if (done() || !channelOf(tokens_[at_].text, c)) {
                return fail("expected a channel (Xposition ... Zrotation) of \"" + joint.name + "\"");
            }
            for (const BvhChannel seen : joint.channels) {
                if (seen == c) return fail("a channel named twice for \"" + joint.name + "\"");
            }
            joint.channels.push_back(c);
            ++at_;
        }
        out.channelCount += n;
        return true;
    }

    bool parseMotion(BvhFile& out) {
        if (!expect("MOTION") || !expect("Frames:")) return false;
        size_t frames = 0;
        if (done() || !parseCount(tokens_[at_].text, frames)) return fail("expected the number of frames");
        if (frames == 0) return fail("the file holds no frames");
        ++at_;
        if (!expect("Frame") || !expect("Time:")) return false;
        if (!number(out.frameTimeS, "the frame time")) return false;
        // number() has already stepped past the value, so the cursor goes back one for the message
        // to show it.
        if (!(out.frameTimeS > 0.0)) {
            --at_;
            return fail("the frame time must be a positive number of seconds");
        }
        // Must come before the divisions by channelCount below.
        if (out.channelCount == 0) return fail("no joint has a channel");
        // The count of values is checked before anything is allocated for them.
        const size_t remaining = tokens_.size() - at_;
        // The division is tested first so that the product cannot overflow. With 3 channels and
        // 100 values, 34 frames fail since 100 / 3 is 33, and 33 frames fail since 99 is not 100.
        // Text after the last frame counts as values and is refused here as well.
        if (frames > remaining / out.channelCount || frames * out.channelCount != remaining) {
            const size_t whole = remaining / out.channelCount;
            error_ = "the header says " + std::to_string(frames) + " frames of " + std::to_string(out.channelCount) +
                     " values, the file holds " + std::to_string(remaining) + " values (" + std::to_string(whole) +
                     " whole frames)";
            return false;
        }
        out.frameCount = frames;
        out.values.resize(frames * out.channelCount);
        for (double& v : out.values) {
            if (!number(v, "a finite number in the frames")) return false;
        }
        return true;
    }

    std::vector<Token> tokens_;
    size_t at_ = 0;
    std::string error_;
};

// Takes a rotation channel; poseOf handles the position channels itself, so the default case is
// reached by ZRotation alone.
Rotation axisTurn(BvhChannel channel, double degrees) {
    // turn() takes the body model's roll and pitch with their sign corrections: about x and y it turns by
    // minus its argument, about z by the argument.
    switch (channel) {
        case BvhChannel::XRotation:
            return motions::turn(-degrees, 0.0, 0.0);
        case BvhChannel::YRotation:
            return motions::turn(0.0, -degrees, 0.0);
        default:
            return motions::turn(0.0, 0.0, degrees);
    }
}

}  // namespace

// A linear search that returns the first match, case-sensitive.
int BvhFile::find(std::string_view name) const {
    for (size_t i = 0; i < joints.size(); ++i) {
        if (joints[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

bool readBvh(std::string_view text, BvhFile& out, std::string& error) {
    // The parser appends joints and adds to channelCount, so it must start from an empty file;
    // what an earlier call left would shift every firstChannel.
    out = BvhFile{};
    Parser parser(text);
    if (parser.parse(out, error)) return true;
    out = BvhFile{};
    return false;
}

bool loadBvh(const std::string& path, BvhFile& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out = BvhFile{};
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        out = BvhFile{};
        error = "cannot read " + path;
        return false;
    }
    // The temporary string lives until the call returns, which is long enough for the tokens that
    // view it.
    if (!readBvh(text.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// frame must be below frameCount; it is not checked here. An End Site has no channels, so its
// position is simply its offset.
BvhPose poseOf(const BvhFile& file, size_t frame) {
    BvhPose pose;
    pose.local.resize(file.joints.size());
    const double* values = file.frame(frame);
    for (size_t j = 0; j < file.joints.size(); ++j) {
        const BvhJoint& joint = file.joints[j];
        Frame& local = pose.local[j];
        local.position = joint.offset;
        for (size_t c = 0; c < joint.channels.size(); ++c) {
            const double v = values[joint.firstChannel + c];
            switch (joint.channels[c]) {
                case BvhChannel::XPosition:
                    local.position.x += v;
                    break;
                case BvhChannel::YPosition:
                    local.position.y += v;
                    break;
                case BvhChannel::ZPosition:
                    local.position.z += v;
                    break;
                default:
                    // Each turn is multiplied on the right, so channels listed Z, X, Y give Rz *
                    // Rx * Ry. Reordering them changes the pose, whereas the position channels may
                    // come in any order.
                    local.rotation = local.rotation * axisTurn(joint.channels[c], v);
                    break;
            }
        }
    }
    return pose;
}

// Both poses must come from the same hierarchy, as joints are paired by index. A u outside 0 to 1
// is held at the nearer end, and the ends return their pose without any arithmetic.
BvhPose blendPoses(const BvhPose& a, const BvhPose& b, double u) {
    if (u <= 0.0) return a;
    if (u >= 1.0) return b;
    BvhPose r;
    r.local.resize(a.local.size());
    for (size_t j = 0; j < a.local.size(); ++j) {
        r.local[j].position = motions::lerp(a.local[j].position, b.local[j].position, u);
        r.local[j].rotation = motions::slerp(a.local[j].rotation, b.local[j].rotation, u);
    }
    return r;
}

// One pass is enough because a parent's world pose is complete before any child asks for it; a
// list with a child ahead of its parent would read a stale or blank entry.
void forwardKinematics(const BvhFile& file, const BvhPose& pose, std::vector<Frame>& world) {
    world.resize(file.joints.size());
    for (size_t j = 0; j < file.joints.size(); ++j) {
        const int parent = file.joints[j].parent;
        world[j] = parent < 0 ? pose.local[j] : world[static_cast<size_t>(parent)].compose(pose.local[j]);
    }
}

}  // namespace quorvelin::mocap
