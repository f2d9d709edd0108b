// The web door's files: read once, when the door opens, from a root folder into memory,
// so a request can only ever name one of them (no path is ever built from a request).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vexo::net {

struct StaticFile {
    std::string body;
    std::string gzipped;     // the precompressed copy (NAME.gz beside it), or empty
    std::string type;        // Content-Type
    std::string etag;        // quoted
    bool immutable = false;  // a content-hashed asset: cached for a year
};

class StaticFiles {
  public:
    static constexpr size_t kMaxFiles = 256;
    static constexpr size_t kMaxFileBytes = 8u << 20;
    static constexpr size_t kMaxTotalBytes = 32u << 20;
    static constexpr int kMaxDepth = 4;

    // Reads the regular files under root (not following symbolic links, nor entering
    // hidden folders) up to the limits above. False with `error` set when root cannot
    // be read or holds more than the limits allow.
    bool Load(const std::string& root, std::string& error);

    // The file a request target names ("/" is "/index.html"), or null.
    const StaticFile* Find(const std::string& target) const;
    size_t Count() const { return files_.size(); }

  private:
    bool LoadFolder(const std::string& folder, const std::string& prefix, int depth,
                    std::string& error);

    std::map<std::string, StaticFile> files_;  // by "/relative/path"
    size_t total_ = 0;
};

// The Content-Type of a file name, from its extension.
const char* ContentTypeOf(const std::string& name);

}  // namespace vexo::net
