// The bounded HTTP/1.x request-head reader of the web door.
#include "net/http_request.h"

#include <algorithm>
#include <cctype>

namespace vexo::net {

namespace {

char Lower(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// RFC 9110 token characters.
bool IsTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool ParseRequestLine(std::string_view line, HttpRequest& out) {
    const size_t a = line.find(' ');
    const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) {
        return false;
    }
    std::string_view method = line.substr(0, a);
    std::string_view target = line.substr(a + 1, b - a - 1);
    std::string_view version = line.substr(b + 1);
    if (method.empty() || !std::all_of(method.begin(), method.end(), IsTokenChar)) {
        return false;
    }
    if (target.empty() || target.front() != '/') {
        return false;
    }
    for (char c : target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return false;  // controls, spaces and NUL never belong in a target
        }
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return false;
    }
    out.method.assign(method);
    out.target.assign(target.substr(0, target.find('?')));
    out.minorVersion = version.back() - '0';
    return true;
}

}  // namespace

const std::string* HttpRequest::Field(std::string_view name) const {
    for (const auto& [n, v] : fields) {
        if (n == name) {
            return &v;
        }
    }
    return nullptr;
}

bool HttpRequest::FieldHasToken(std::string_view name, std::string_view token) const {
    for (const auto& [n, v] : fields) {
        if (n != name) {
            continue;
        }
        std::string_view rest = v;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            if (EqualNoCase(Trim(rest.substr(0, comma)), token)) {
                return true;
            }
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return false;
}

HttpParse ParseHttpRequest(std::string_view in, const HttpLimits& limits, HttpRequest& out,
                           size_t& consumed) {
    const size_t end = in.find("\r\n\r\n");
    const size_t firstLine = in.find("\r\n");
    if (firstLine == std::string_view::npos ? in.size() > limits.maxLineBytes
                                            : firstLine > limits.maxLineBytes) {
        return HttpParse::kUriTooLong;
    }
    if (end == std::string_view::npos) {
        return in.size() > limits.maxHeadBytes ? HttpParse::kTooLarge : HttpParse::kNeedMore;
    }
    if (end + 4 > limits.maxHeadBytes) {
        return HttpParse::kTooLarge;
    }
    out = HttpRequest{};
    if (!ParseRequestLine(in.substr(0, firstLine), out)) {
        return HttpParse::kBad;
    }
    std::string_view rest = in.substr(firstLine + 2, end + 2 - (firstLine + 2));
    while (!rest.empty()) {
        const size_t eol = rest.find("\r\n");
        std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol + 2);
        const size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) {
            return HttpParse::kBad;  // also a folded (obsolete) continuation line
        }
        std::string_view name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), IsTokenChar)) {
            return HttpParse::kBad;
        }
        std::string_view value = Trim(line.substr(colon + 1));
        for (char c : value) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
                return HttpParse::kBad;
            }
        }
        if (out.fields.size() >= limits.maxFields) {
            return HttpParse::kTooLarge;
        }
        std::string lowered(name);
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
        out.fields.emplace_back(std::move(lowered), std::string(value));
    }
    consumed = end + 4;
    return HttpParse::kDone;
}

}  // namespace vexo::net
