// How the file tailer cuts appended bytes into lines: bytes only (no character-set conversion), split at
// CR and LF, a CR LF or LF CR pair ending one line, empty lines dropped. Host-free so that the rules are
// tested natively as well.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorvelin {

using LogLineHandler = std::function<void(std::string_view line)>;
using LogLineFilter = std::function<bool(std::string_view line)>;

// An unfinished line that grows past this is delivered as it stands, so that a file without line ends
// cannot make the tailer's buffer grow without bound.
inline constexpr std::size_t kMaxPendingLogBytes = 64 * 1024;

// Hands one line to the handler unless it is empty, there is no handler, or the filter refuses it.
void deliverLogLine(std::string_view line, const LogLineHandler& handler, const LogLineFilter& filter);

// Delivers every complete line at the front of pending and removes it; what stays is the unfinished
// last line (possibly empty). A terminator that ends pending is consumed at once: its partner, arriving
// with the next read, then makes an empty line, which is dropped.
void deliverCompleteLogLines(std::string& pending, const LogLineHandler& handler, const LogLineFilter& filter);

}  // namespace quorvelin
