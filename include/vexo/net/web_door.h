// The server's web door: a stream filter for connections that speak HTTP/1.1. It serves
// GET and HEAD of a fixed set of files (read from a folder when the door opens) and the
// WebSocket upgrade (RFC 6455) on /ws; after the upgrade each binary WebSocket message
// carries one protocol frame, so the connection is one like any other to the server.
//
// Threads: a WebDoor is built and configured on one thread before the server starts;
// Make() and the filters it makes are then used by the server's read workers (each
// filter by one thread at a time), reading the door's files without a lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/net/stream_filter.h"

namespace vexo::net {

// What a web door serves and how much of a request it reads.
struct WebDoorOptions {
    // Folder of the web client's files; empty serves no files (only /ws).
    std::string root;
    // Origins allowed to open the WebSocket ("http://example.org:8080"); empty allows only
    // the server's own (the Origin whose host is the request's Host). A request without
    // Origin (not a browser) is allowed.
    std::vector<std::string> origins;
    // Largest request head (request line and fields) and number of fields.
    size_t maxHeadBytes = 8192;
    unsigned maxFields = 64;
    // Largest WebSocket message from a peer (one frame of the protocol and its framing).
    size_t maxMessageBytes = (1u << 20) + 112;
    // An idle WebSocket gets a ping after this long without traffic, so that proxies
    // keep it open (ms; 0: never).
    unsigned pingAfterMs = 25000;
};

// The door of one web port: it reads the files once (Open), then makes a filter for each
// accepted connection.
class VEXO_API WebDoor : public StreamFilterFactory {
  public:
    WebDoor();
    ~WebDoor() override;
    WebDoor(const WebDoor&) = delete;
    WebDoor& operator=(const WebDoor&) = delete;

    // Reads the files of options.root. False, with Error() saying why, when the folder
    // cannot be read or is over the door's limits; the door then serves no files.
    bool Open(const WebDoorOptions& options);
    const char* Error() const;
    // Files the door serves.
    size_t FileCount() const;

    // A filter for one accepted connection; null only when memory runs out.
    std::unique_ptr<StreamFilter> Make() override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vexo::net
