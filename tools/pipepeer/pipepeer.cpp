// A console stand-in for the driver's companion programs, for trying the driver's pipes by hand or from
// a script:
//   pipepeer serve [seconds]   serve the UI and bridge pipes and print every message received
//   pipepeer send REQUEST      write one request to the driver's inbound pipe ("\n" in it is a newline)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/simulation/pipes/pipe_peer.h"

namespace {

const wchar_t* const kInbound = L"\\\\.\\pipe\\DorezURU";
const wchar_t* const kUi = L"\\\\.\\pipe\\ZarodOV";
const wchar_t* const kBridge = L"\\\\.\\pipe\\VozuRidadOzazir";

std::string unescape(const char* arg) {
    std::string out;
    for (const char* c = arg; *c; ++c) {
        if (c[0] == '\\' && c[1] == 'n') {
            out += '\n';
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

void printNew(const char* tag, const quorvelin::testing::PipePeer& peer, std::size_t& printed) {
    const auto messages = peer.messages();
    for (; printed < messages.size(); ++printed) {
        std::printf("[%s] %s\n", tag, messages[printed].text.c_str());
    }
    std::fflush(stdout);
}

int serve(int seconds) {
    quorvelin::testing::PipePeer ui(kUi);
    quorvelin::testing::PipePeer bridge(kBridge);
    std::size_t uiPrinted = 0;
    std::size_t bridgePrinted = 0;
    const int64_t end = quorvelin::testing::peerClockMs() + static_cast<int64_t>(seconds) * 1000;
    while (quorvelin::testing::peerClockMs() < end) {
        Sleep(20);
        printNew("ui", ui, uiPrinted);
        printNew("bridge", bridge, bridgePrinted);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
        return serve(argc >= 3 ? std::atoi(argv[2]) : 30);
    }
    if (argc == 3 && std::strcmp(argv[1], "send") == 0) {
        if (quorvelin::testing::writeRequest(kInbound, unescape(argv[2]), 5000)) return 0;
        std::fprintf(stderr, "the driver's inbound pipe did not take the request\n");
        return 1;
    }
    std::fprintf(stderr, "usage: pipepeer serve [seconds] | pipepeer send REQUEST\n");
    return 2;
}
