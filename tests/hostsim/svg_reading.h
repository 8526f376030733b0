// Reading back the SVG text that hostsim writes, for its tests: a strict little reader of the XML it
// uses (a declaration, elements with quoted attributes, escaped text), which checks that every element
// is closed in order and gives each element with its attributes and the classes of the groups around it.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace quorvelin::test {

struct SvgElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<std::string> groups;  // the class of each enclosing <g>, outermost first
    std::string text;                 // of a <text> element, unescaped

    double number(const std::string& attribute) const {
        const auto found = attributes.find(attribute);
        return found == attributes.end() ? 0.0 : std::strtod(found->second.c_str(), nullptr);
    }
    bool inGroup(const std::string& cssClass) const {
        for (const std::string& g : groups) {
            if (g == cssClass) return true;
        }
        return false;
    }
    bool hasClass(const std::string& cssClass) const {
        const auto found = attributes.find("class");
        if (found == attributes.end()) return false;
        const std::string padded = " " + found->second + " ";
        return padded.find(" " + cssClass + " ") != std::string::npos;
    }
};

// False, with error set, at the first fault: an unclosed or mismatched element, an attribute without
// quotes, a '<' or '&' in text that is not escaped.
inline bool readSvg(const std::string& xml, std::vector<SvgElement>& out, std::string& error) {
    std::vector<std::string> open;
    std::vector<std::string> groups;
    size_t i = 0;
    const auto fail = [&](const std::string& why) {
        error = why + " at byte " + std::to_string(i);
        return false;
    };
    const auto unescape = [&](const std::string& s, std::string& result) {
        result.clear();
        for (size_t k = 0; k < s.size(); ++k) {
            if (s[k] == '<') return false;
            if (s[k] != '&') {
                result += s[k];
                continue;
            }
            const size_t end = s.find(';', k);
            if (end == std::string::npos) return false;
            const std::string entity = s.substr(k, end - k + 1);
            if (entity == "&amp;")
                result += '&';
            else if (entity == "&lt;")
                result += '<';
            else if (entity == "&gt;")
                result += '>';
            else if (entity == "&quot;")
                result += '"';
            else
                return false;
            k = end;
        }
        return true;
    };
    while (i < xml.size()) {
        const size_t lt = xml.find('<', i);
        std::string between;
        if (!unescape(xml.substr(i, (lt == std::string::npos ? xml.size() : lt) - i), between)) {
            return fail("unescaped text");
        }
        if (!out.empty() && !open.empty() && open.back() == "text") out.back().text += between;
        if (lt == std::string::npos) break;
        i = lt;
        const size_t gt = xml.find('>', lt);
        if (gt == std::string::npos) return fail("unterminated tag");
        const std::string tag = xml.substr(lt + 1, gt - lt - 1);
        i = gt + 1;
        if (tag.rfind("?", 0) == 0) continue;
        if (tag.rfind("/", 0) == 0) {
            const std::string name = tag.substr(1);
            if (open.empty() || open.back() != name) return fail("mismatched </" + name + ">");
            open.pop_back();
            if (name == "g") groups.pop_back();
            continue;
        }
        const bool selfClosing = !tag.empty() && tag.back() == '/';
        const std::string body = selfClosing ? tag.substr(0, tag.size() - 1) : tag;
        SvgElement e;
        size_t k = body.find_first_of(" \n");
        e.name = body.substr(0, k);
        while (k != std::string::npos && k < body.size()) {
            k = body.find_first_not_of(" \n", k);
            if (k == std::string::npos) break;
            const size_t eq = body.find('=', k);
            if (eq == std::string::npos || eq + 1 >= body.size() || body[eq + 1] != '"') {
                return fail("attribute without quotes in <" + e.name + ">");
            }
            const size_t close = body.find('"', eq + 2);
            if (close == std::string::npos) return fail("unterminated attribute");
            std::string value;
            if (!unescape(body.substr(eq + 2, close - eq - 2), value)) return fail("unescaped attribute");
            e.attributes[body.substr(k, eq - k)] = value;
            k = close + 1;
        }
        e.groups = groups;
        out.push_back(e);
        if (!selfClosing) {
            open.push_back(e.name);
            if (e.name == "g") groups.push_back(e.attributes["class"]);
        }
    }
    if (!open.empty()) {
        error = "<" + open.back() + "> never closed";
        return false;
    }
    return true;
}

}  // namespace quorvelin::test
