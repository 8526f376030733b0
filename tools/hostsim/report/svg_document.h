// A picture written as plain SVG text: shapes and labels appended in drawing order, numbers in pixels
// with one decimal, text escaped for XML. A shape with a coordinate that is not finite is left out, so a
// NaN in the data leaves a gap in the picture instead of an unreadable file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvelin::hostsim {

class SvgDocument {
public:
    SvgDocument(double widthPx, double heightPx);

    // style: the SVG presentation attributes as written ("stroke=\"#333\" stroke-width=\"2\"").
    void line(double x1, double y1, double x2, double y2, const std::string& style);
    // Points that are not finite split the line into pieces.
    void polyline(const std::vector<std::pair<double, double>>& points, const std::string& style);
    void circle(double x, double y, double radius, const std::string& style);
    void rect(double x, double y, double width, double height, const std::string& style);
    // anchor: "start", "middle" or "end".
    void text(double x, double y, const std::string& content, double sizePx, const std::string& anchor = "start",
              const std::string& style = "");
    // Groups nest; cssClass names the group for readers of the file (and its tests).
    void beginGroup(const std::string& cssClass);
    void endGroup();

    // The whole document; open groups are closed.
    std::string str() const;

    static std::string escape(const std::string& text);

private:
    double width_;
    double height_;
    std::string body_;
    int openGroups_ = 0;
};

}  // namespace quorvelin::hostsim
