// A small, bounded reader of one HTTP/1.x request head (request line and header fields),
// for the server's web door: it serves a fixed set of files and the WebSocket upgrade,
// so it reads only what those need and refuses the rest with a status code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::net {

struct HttpLimits {
    size_t maxHeadBytes = 8192;  // request line and header fields together
    size_t maxLineBytes = 2048;  // the request line
    unsigned maxFields = 64;
};

struct HttpRequest {
    std::string method;
    std::string target;  // as sent, without the query
    int minorVersion = 1;
    std::vector<std::pair<std::string, std::string>> fields;  // names lower-cased

    // The value of the first field of that (lower-case) name, or null.
    const std::string* Field(std::string_view name) const;
    // True when the comma-separated field holds token (compared without case).
    bool FieldHasToken(std::string_view name, std::string_view token) const;
};

enum class HttpParse {
    kNeedMore,    // no complete head yet, within the limits
    kDone,        // head read; `consumed` bytes of the input were its
    kBad,         // 400: not a request this reader accepts
    kTooLarge,    // 431: the head or its field count is over the limits
    kUriTooLong,  // 414: the request line is over its limit
};

// Reads a request head from the start of `in`.
HttpParse ParseHttpRequest(std::string_view in, const HttpLimits& limits, HttpRequest& out,
                           size_t& consumed);

}  // namespace vexo::net
