// The hands (from their controllers, or hanging at the side) and the shoulders (shrug and swing).
#pragma once

namespace quorvelin {

struct HandsState {
    bool crossBehindLeft = false;  // the hand was behind the neck point when it last did not cross the body
    bool crossBehindRight = false;
};

}  // namespace quorvelin
