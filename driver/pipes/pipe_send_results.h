// What the driver logs about each outbound message: the result callbacks of the UI client and the
// bridge client. The frequent status texts are never logged, and a failed device list is not either.
#pragma once

#include <string>

namespace quorvelin {

void logUiSendResult(bool sent, const std::string& text);
// The result callback of the UI client.
void onUiSendResult(bool sent, const std::string& text);
// The result callback of the bridge client.
void onBridgeSendResult(bool sent, const std::string& text);

}  // namespace quorvelin
