/*
 * Cuts buffered text into lines and passes the non-empty ones that the filter accepts to the
 * handler. Lines are views into pending, whose used front is erased once after the last delivery,
 * so a handler must copy what it wants to keep.
 */
#include "driver/vrchat/log_line_splitter.h"

namespace quorvelin {

namespace {

bool isTerminator(char c) { return c == '\r' || c == '\n'; }

}  // namespace

void deliverLogLine(std::string_view line, const LogLineHandler& handler, const LogLineFilter& filter) {
    if (line.empty() || !handler) return;
    if (filter && !filter(line)) return;
    handler(line);
}

void deliverCompleteLogLines(std::string& pending, const LogLineHandler& handler, const LogLineFilter& filter) {
    const std::string_view text(pending);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) break;
        deliverLogLine(text.substr(start, end - start), handler, filter);
        start = end + 1;
        if (start >= text.size()) break;
        // Only two different terminators make a pair: "\r\n" is skipped whole, while "\n\n" is two
        // line ends with an empty line between.
        if (isTerminator(text[start]) && text[start] != text[end]) {
            start = end + 2;
            if (start >= text.size()) break;
        }
    }
    pending.erase(0, start);
}

}  // namespace quorvelin
