// The driver's three pipe endpoints: the server of the inbound pipe (requests from the companion
// programs) and the clients of the UI program's and the calibration bridge's pipes. Init creates them,
// Cleanup stops the server and, last, the clients. Each endpoint runs a thread of its own with its own
// lock; the pointers themselves change only on the host's thread, in Init, while no worker runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/pipes/outbound_messages.h"
#include "driver/pipes/pipe_client.h"
#include "driver/pipes/pipe_names.h"
#include "driver/pipes/pipe_server.h"

namespace quorvelin {

class PipeEndpoints final : public OutboundMessages {
public:
    PipeEndpoints() = default;
    PipeEndpoints(const PipeEndpoints&) = delete;
    PipeEndpoints& operator=(const PipeEndpoints&) = delete;

    // Replaces the endpoints of an earlier Init (stopping them here, on the host's thread) and starts the
    // server with the request handler. A thread that cannot start raises std::system_error.
    void setupPipes(PipeServer::Handler requestHandler);
    // "SteamVR Shutting Down" to the UI program, once and without resend; null without a UI client.
    std::shared_ptr<const PipeDelivery> sendShutdownNotice();
    void stopPipeServer();
    // Waits up to a second for the shut-down notice, then stops both clients.
    void stopPipeClients(const std::shared_ptr<const PipeDelivery>& shutdownNotice);

    void sendToUi(const std::string& text, bool reliable) override;
    std::shared_ptr<const PipeDelivery> sendToUiTracked(const std::string& text, bool reliable) override;
    bool sendToBridge(const std::string& text, bool reliable) override;

    PipeNames pipeNames;  // set before Init to use other pipes (tests)
    std::unique_ptr<PipeServer> pipeServer;
    std::unique_ptr<PipeClient> uiClient;
    std::unique_ptr<PipeClient> bridgeClient;
};

}  // namespace quorvelin
