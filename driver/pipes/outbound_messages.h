// The outbound pipes as the driver's parts send on them: to the UI program and to the calibration bridge.
// The pipe endpoints implement it; the main loop, the request handler and the automatic calibration get
// it instead of the clients, so that none of them reaches the endpoints' start and stop. Every call only
// queues and returns at once; a call while an endpoint does not exist sends nothing.
#pragma once

#include <memory>
#include <string>

#include "driver/pipes/pipe_message.h"

namespace quorvelin {

class OutboundMessages {
public:
    virtual ~OutboundMessages() = default;
    virtual void sendToUi(const std::string& text, bool reliable) = 0;
    // As sendToUi, with the message's completion flag; null when there is no UI client.
    virtual std::shared_ptr<const PipeDelivery> sendToUiTracked(const std::string& text, bool reliable) = 0;
    // True once queued; false when there is no bridge client.
    virtual bool sendToBridge(const std::string& text, bool reliable) = 0;
};

}  // namespace quorvelin
