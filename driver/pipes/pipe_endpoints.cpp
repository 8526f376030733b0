#include "driver/pipes/pipe_endpoints.h"

#include <utility>

#include "driver/pipes/pipe_send_results.h"

namespace quorvelin {

namespace {

constexpr int32_t kPipeWindowMs = 5000;
constexpr int32_t kPipeMaxDelayMs = 500;
// How long the end of Cleanup gives "SteamVR Shutting Down" to go out before the clients stop.
constexpr int32_t kShutdownNoticeWaitMs = 1000;

}  // namespace

void PipeEndpoints::setupPipes(PipeServer::Handler requestHandler) {
    std::unique_ptr<PipeServer> previousServer = std::move(pipeServer);
    pipeServer = std::make_unique<PipeServer>(pipeNames.inbound);
    if (previousServer) previousServer->stop();

    // Clients left by an earlier Init are stopped (and drained) here, on the host's thread, rather than
    // by their destructors.
    if (uiClient) uiClient->stop();
    uiClient = std::make_unique<PipeClient>(pipeNames.ui, kPipeWindowMs, kPipeMaxDelayMs);
    if (bridgeClient) bridgeClient->stop();
    bridgeClient = std::make_unique<PipeClient>(pipeNames.bridge, kPipeWindowMs, kPipeMaxDelayMs);

    uiClient->setOnResult(onUiSendResult);
    bridgeClient->setOnResult(onBridgeSendResult);
    pipeServer->setHandler(std::move(requestHandler));
    pipeServer->start();
}

std::shared_ptr<const PipeDelivery> PipeEndpoints::sendShutdownNotice() {
    return sendToUiTracked("SteamVR Shutting Down", false);
}

void PipeEndpoints::stopPipeServer() {
    if (pipeServer) pipeServer->stop();
}

void PipeEndpoints::stopPipeClients(const std::shared_ptr<const PipeDelivery>& shutdownNotice) {
    if (shutdownNotice) shutdownNotice->waitFor(kShutdownNoticeWaitMs);
    if (uiClient) uiClient->stop();
    if (bridgeClient) bridgeClient->stop();
}

void PipeEndpoints::sendToUi(const std::string& text, bool reliable) {
    if (uiClient) uiClient->send(text, reliable);
}

std::shared_ptr<const PipeDelivery> PipeEndpoints::sendToUiTracked(const std::string& text, bool reliable) {
    return uiClient ? uiClient->sendTracked(text, reliable) : nullptr;
}

bool PipeEndpoints::sendToBridge(const std::string& text, bool reliable) {
    return bridgeClient ? bridgeClient->send(text, reliable) : false;
}

}  // namespace quorvelin
