/*
 * Turns a posture's angles and foot targets into joint frames. buildBody chains the rotations from
 * hips to chest to head, writes the hip points and shoulders, and then lets buildArm and buildLeg
 * read those frames back from the same body, so the order of these steps matters. blend works on
 * postures before that, so in-between poses also get their bones from buildBody. placeBody and
 * toSkeleton take a finished body and return a new object.
 */
#include "tools/simulation/motions/posture.h"

#include <algorithm>
#include <cmath>

namespace quorvelin::motions {

namespace {

constexpr double kRadians = 3.14159265358979323846 / 180.0;

double side(int s) { return s == 0 ? -1.0 : 1.0; }

bool sameFoot(const LegPosture& a, const LegPosture& b) {
    return length(a.foot - b.foot) < 1e-9 && angleBetween(a.footRotation, b.footRotation) < 1e-9;
}

void buildArm(TrueBody& body, int s, const ArmPosture& arm, const Rotation& chest, const BodyProportions& p) {
    const double w = side(s);
    const Joint shoulderJoint = s == 0 ? Joint::ShoulderLeft : Joint::ShoulderRight;
    const Frame& shoulder = body[shoulderJoint];
    // Only the raise changes sign with the side. The swing turns about the sideways axis, so the
    // same sign carries both arms the same way.
    const Rotation upper = chest * turn(-w * arm.raiseDeg, arm.swingDeg, 0.0);
    const Vector elbow = shoulder.position - upper.z * static_cast<double>(p.upperArmLength);
    body[s == 0 ? Joint::ElbowLeft : Joint::ElbowRight] = Frame{elbow, upper};

    const double f = arm.elbowFlexDeg * kRadians;
    // Forearm and thumb direction turn together in the upper arm's x-z plane and stay
    // perpendicular: at 0 degrees they are -z and x, at 90 degrees x and z.
    const Vector forearm = -upper.z * std::cos(f) + upper.x * std::sin(f);
    const Vector thumb = upper.x * std::cos(f) + upper.z * std::sin(f);
    const double twist = w * arm.wristTwistDeg * kRadians;
    const Vector up = thumb * std::cos(twist) + cross(forearm, thumb) * std::sin(twist);
    const Vector hand = elbow + forearm * static_cast<double>(p.forearmLength);
    body[s == 0 ? Joint::HandLeft : Joint::HandRight] = Frame{hand, rotationFromForward(forearm, up)};
}

void buildLeg(TrueBody& body, int s, const LegPosture& leg, const Rotation& hips, const BodyProportions& p) {
    const Frame& hipPoint = body[s == 0 ? Joint::HipPointLeft : Joint::HipPointRight];
    const Vector ankle = leg.foot + leg.footRotation.z * static_cast<double>(p.ankleHeight);
    body[s == 0 ? Joint::FootLeft : Joint::FootRight] = Frame{leg.foot, leg.footRotation};
    body[s == 0 ? Joint::AnkleLeft : Joint::AnkleRight] = Frame{ankle, leg.footRotation};

    const double thigh = static_cast<double>(p.thighLength);
    const double shin = static_cast<double>(p.shinLength);
    const Vector line = ankle - hipPoint.position;
    const double d = length(line);
    const Vector along = d > 1e-9 ? line * (1.0 / d) : Vector{0.0, 0.0, -1.0};
    Vector bend = hips * leg.kneeDirection;
    bend = normalized(bend - along * dot(bend, along));
    if (length(bend) < 0.5) bend = normalized(hips.x - along * dot(hips.x, along));

    Vector knee;
    // The leg is laid out straight and the foot stays where it was scripted. With thigh 45, shin
    // 40 and d 88, the knee sits 45 along the line, 43 from the ankle, and the shortfall is 3; max
    // keeps the worse of the two legs.
    if (d >= thigh + shin) {
        body.reachShortfall = std::max(body.reachShortfall, d - (thigh + shin));
        knee = hipPoint.position + along * thigh;
    } else {
        // Law of cosines: the knee at the thigh's length from the hip point and the shin's from the ankle.
        const double x = (thigh * thigh - shin * shin + d * d) / (2.0 * d);
        // x is how far along the line the knee lies and h how far off it: thigh 5, shin 5 and d 6
        // give x 3 and h 4. The max keeps rounding near full stretch from handing sqrt a negative
        // number.
        const double h = std::sqrt(std::max(0.0, thigh * thigh - x * x));
        knee = hipPoint.position + along * x + bend * h;
    }
    body[s == 0 ? Joint::KneeLeft : Joint::KneeRight] =
        Frame{knee, rotationFromUp(normalized(hipPoint.position - knee), bend)};
}

}  // namespace

Posture blend(const Posture& a, const Posture& b, double u) {
    // Outside 0 to 1 an end posture is returned unchanged, with its own planted flags.
    if (u <= 0.0) return a;
    if (u >= 1.0) return b;
    Posture r;
    r.hips = lerp(a.hips, b.hips, u);
    r.hipsRotation = slerp(a.hipsRotation, b.hipsRotation, u);
    r.spineBend = slerp(a.spineBend, b.spineBend, u);
    r.headTurn = slerp(a.headTurn, b.headTurn, u);
    for (size_t s = 0; s < 2; ++s) {
        const LegPosture& la = a.legs[s];
        const LegPosture& lb = b.legs[s];
        LegPosture& l = r.legs[s];
        l.foot = lerp(la.foot, lb.foot, u);
        l.footRotation = slerp(la.footRotation, lb.footRotation, u);
        l.kneeDirection = normalized(lerp(normalized(la.kneeDirection), normalized(lb.kneeDirection), u));
        // A foot that moves between two planted postures is not planted on the way, though both
        // ends still report it as planted.
        l.planted = la.planted && lb.planted && sameFoot(la, lb);
        const ArmPosture& aa = a.arms[s];
        const ArmPosture& ab = b.arms[s];
        // Angles run straight from one number to the other without wrapping: 170 to -170 passes
        // through 0 at u = 0.5.
        r.arms[s] =
            ArmPosture{aa.raiseDeg + (ab.raiseDeg - aa.raiseDeg) * u, aa.swingDeg + (ab.swingDeg - aa.swingDeg) * u,
                       aa.elbowFlexDeg + (ab.elbowFlexDeg - aa.elbowFlexDeg) * u,
                       aa.wristTwistDeg + (ab.wristTwistDeg - aa.wristTwistDeg) * u};
    }
    return r;
}

TrueBody buildBody(const Posture& posture, const BodyProportions& p) {
    TrueBody body;
    const Rotation& hips = posture.hipsRotation;
    const Rotation chest = hips * posture.spineBend;
    const Rotation head = chest * posture.headTurn;
    const double torso = static_cast<double>(p.torsoLength);
    // The torso is one straight piece along the chest's z, so bending the spine moves the neck and
    // shoulders but not the hips.
    const Vector neck = posture.hips + chest.z * torso;

    body[Joint::Hips] = Frame{posture.hips, hips};
    body[Joint::Chest] = Frame{posture.hips + chest.z * (0.75 * torso), chest};
    body[Joint::Neck] = Frame{neck, slerp(chest, head, 0.5)};
    // The neck bends halfway with the head.
    body[Joint::Head] = Frame{neck + normalized(chest.z + head.z) * static_cast<double>(p.neckLength), head};

    for (int s = 0; s < 2; ++s) {
        const double w = side(s);
        body[s == 0 ? Joint::HipPointLeft : Joint::HipPointRight] =
            Frame{posture.hips + hips.y * (w * 0.5 * static_cast<double>(p.hipWidth)), hips};
        body[s == 0 ? Joint::ShoulderLeft : Joint::ShoulderRight] =
            Frame{neck + chest.y * (w * 0.5 * static_cast<double>(p.shoulderWidth)), chest};
        buildArm(body, s, posture.arms[static_cast<size_t>(s)], chest, p);
        buildLeg(body, s, posture.legs[static_cast<size_t>(s)], hips, p);
        body.footPlanted[static_cast<size_t>(s)] = posture.legs[static_cast<size_t>(s)].planted;
    }
    return body;
}

// The move is rigid, so the planted flags and the shortfall carry over with the copy.
TrueBody placeBody(const TrueBody& body, const Placement& placement) {
    const Frame place = placementFrame(placement);
    TrueBody placed = body;
    for (Frame& joint : placed.joints) joint = place.compose(joint);
    return placed;
}

// reachShortfall is not carried over; read it from the body.
Skeleton toSkeleton(const TrueBody& body) {
    Skeleton skeleton;
    for (size_t i = 0; i < body.joints.size(); ++i) skeleton.joints[i] = toPose6(body.joints[i]);
    skeleton.footPlanted = body.footPlanted;
    return skeleton;
}

}  // namespace quorvelin::motions
