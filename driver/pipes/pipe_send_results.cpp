// The log lines of the two pipe clients' result callbacks.
#include "driver/pipes/pipe_send_results.h"

#include "settings/driver_log.h"

namespace quorvelin {

namespace {

// The part may stand anywhere in the text, not just at its start.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

void logUiSendResult(bool sent, const std::string& text) {
    // Returns before the outcome is looked at, so a failed send of one of these texts leaves no
    // line either.
    if (contains(text, "ConfigsDebug") || contains(text, "QrvlProxyStatus") || contains(text, "Quorv DEBUG")) return;
    if (sent) {
        DriverLogger::log("[DeviceProvider PipeClient] Sent: ", text);
        return;
    }
    // Reached only by failed sends: a text containing "DM_" is logged when it went out and passed
    // over when it did not.
    if (contains(text, "DM_")) return;
    DriverLogger::log("[DeviceProvider PipeClient] Failed to send message: ", text);
}

void onUiSendResult(bool sent, const std::string& text) { logUiSendResult(sent, text); }

void onBridgeSendResult(bool sent, const std::string& text) {
    DriverLogger::log(
        sent ? "[VozuRidadOzazir PipeClient] Sent: " : "[VozuRidadOzazir PipeClient] Failed to send message: ", text);
}

}  // namespace quorvelin
