// The provider's side of the pipes: creating the three endpoints at start-up, the shut-down notice to
// the UI program, stopping the endpoints, and the entry point of inbound requests.
#include <memory>
#include <string>

#include "driver/device_provider.h"
#include "driver/pipes/pipe_client.h"
#include "driver/pipes/pipe_send_results.h"
#include "driver/pipes/pipe_server.h"
#include "settings/driver_log.h"

namespace quorvelin {

namespace {

constexpr int32_t kPipeWindowMs = 5000;
constexpr int32_t kPipeMaxDelayMs = 500;
// How long the end of Cleanup gives "SteamVR Shutting Down" to go out before the clients stop.
constexpr int32_t kShutdownNoticeWaitMs = 1000;

}  // namespace

void DeviceProvider::setupPipes() {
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
    pipeServer->setHandler([this](const std::string& text) { handlePipeRequest(text); });
    pipeServer->start();
}

std::shared_ptr<const PipeDelivery> DeviceProvider::sendShutdownNotice() {
    if (!uiClient) return nullptr;
    return uiClient->sendTracked("SteamVR Shutting Down", false);
}

void DeviceProvider::stopPipeServer() {
    if (pipeServer) pipeServer->stop();
}

void DeviceProvider::stopPipeClients(const std::shared_ptr<const PipeDelivery>& shutdownNotice) {
    if (shutdownNotice) shutdownNotice->waitFor(kShutdownNoticeWaitMs);
    if (uiClient) uiClient->stop();
    if (bridgeClient) bridgeClient->stop();
}

}  // namespace quorvelin
