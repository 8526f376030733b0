/*
 * Builds an SVG picture by string appending: each drawing call formats its numbers, adds one
 * element to a shared body, and str() wraps that body in the XML header, root element and white
 * background. Nothing is kept as objects, so call order is paint order and an element cannot be
 * changed once added. A counter of open groups is the only other state that changes while drawing;
 * it keeps the group tags balanced.
 */
#include "tools/hostsim/report/svg_document.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace quorvelin::hostsim {

namespace {

// Both NaN and the infinities fail here; printf would write them as words such as "nan", which are
// not SVG numbers.
bool finite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

}  // namespace

SvgDocument::SvgDocument(double widthPx, double heightPx) : width_(widthPx), height_(heightPx) {}

// Works in one pass over the input, so the ampersands it inserts are not escaped again. Quotes are
// replaced because the result also goes inside attribute values, as in beginGroup.
std::string SvgDocument::escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void SvgDocument::line(double x1, double y1, double x2, double y2, const std::string& style) {
    if (!finite({x1, y1, x2, y2})) return;
    body_ += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
             "\" " + style + "/>\n";
}

void SvgDocument::polyline(const std::vector<std::pair<double, double>>& points, const std::string& style) {
    std::string piece;
    size_t count = 0;
    // Ends the current piece. A piece of one point has no segment to draw and is dropped: A, NaN,
    // B, C gives a single polyline from B to C.
    const auto flush = [&] {
        if (count >= 2) body_ += "<polyline fill=\"none\" points=\"" + piece + "\" " + style + "/>\n";
        piece.clear();
        count = 0;
    };
    for (const auto& [x, y] : points) {
        if (!finite({x, y})) {
            flush();
            continue;
        }
        if (count > 0) piece += ' ';
        piece += number(x) + "," + number(y);
        ++count;
    }
    // The last piece has no bad point after it to end it.
    flush();
}

void SvgDocument::circle(double x, double y, double radius, const std::string& style) {
    if (!finite({x, y, radius})) return;
    body_ += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" + number(radius) + "\" " + style + "/>\n";
}

void SvgDocument::rect(double x, double y, double width, double height, const std::string& style) {
    if (!finite({x, y, width, height})) return;
    body_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) + "\" height=\"" +
             number(height) + "\" " + style + "/>\n";
}

void SvgDocument::text(double x, double y, const std::string& content, double sizePx, const std::string& anchor,
                       const std::string& style) {
    if (!finite({x, y, sizePx})) return;
    // Only the content is escaped; anchor and style go in as written, so style must be complete
    // attributes.
    body_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" + number(sizePx) +
             "\" text-anchor=\"" + anchor + "\"" + (style.empty() ? "" : " " + style) + ">" + escape(content) +
             "</text>\n";
}

void SvgDocument::beginGroup(const std::string& cssClass) {
    body_ += "<g class=\"" + escape(cssClass) + "\">\n";
    ++openGroups_;
}

void SvgDocument::endGroup() {
    // An endGroup without an open group is ignored, so no stray closing tag is written.
    if (openGroups_ == 0) return;
    body_ += "</g>\n";
    --openGroups_;
}

std::string SvgDocument::str() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width_) + "\" height=\"" + number(height_) +
           "\" viewBox=\"0 0 " + number(width_) + " " + number(height_) +
           "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
    // Comes before the body so that it lies behind the shapes.
    out +=
        "<rect x=\"0\" y=\"0\" width=\"" + number(width_) + "\" height=\"" + number(height_) + "\" fill=\"white\"/>\n";
    out += body_;
    // Closes the groups in the returned copy only; body_ and the counter stay as they are, so
    // drawing can go on afterwards.
    for (int i = 0; i < openGroups_; ++i) out += "</g>\n";
    out += "</svg>\n";
    return out;
}

}  // namespace quorvelin::hostsim
