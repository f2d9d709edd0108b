// Loads the web door's files into memory and finds them by request target.
#include "net/static_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vexo::net {

namespace {

// The size test comes first because the unsigned subtraction would wrap when the tail is longer
// than the string. For "a.gz" and ".gz" the comparison starts at 4 - 3 = 1.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A strong validator from the bytes (64-bit FNV-1a): the same file, the same tag.
std::string EtagOf(const std::string& body) {
    uint64_t h = 1469598103934665603ull;
    // Reading through unsigned char keeps bytes above 0x7F from being sign-extended into the upper
    // bits of the hash.
    for (unsigned char c : body) {
        h = (h ^ c) * 1099511628211ull;
    }
    // Needs 19 bytes: two quotes, 16 hex digits and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(h));
    return text;
}

// The limit is checked after the read, so `out` is filled even when the result is false. An empty
// file gives an empty body and true.
bool ReadWhole(const std::string& path, size_t limit, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return out.size() <= limit;
}

}  // namespace

// Matching is case-sensitive, so "A.HTML" gets the fallback type. No extension in the table is a
// tail of another, so their order does not matter.
const char* ContentTypeOf(const std::string& name) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".webmanifest", "application/manifest+json"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},
        {".woff2", "font/woff2"},
        {".map", "application/json"},
    };
    for (const auto& [ext, type] : kTypes) {
        if (EndsWith(name, ext)) {
            return type;
        }
    }
    return "application/octet-stream";
}

// Starts over on each call, which invalidates pointers handed out earlier by Find.
bool StaticFiles::Load(const std::string& root, std::string& error) {
    files_.clear();
    total_ = 0;
    if (!LoadFolder(root, "", 0, error)) {
        return false;
    }
    // Precompressed copies join the file they compress instead of standing alone.
    for (auto it = files_.begin(); it != files_.end();) {
        if (EndsWith(it->first, ".gz")) {
            // "/app.js.gz" has 10 characters, so the first 7 give "/app.js". Without that plain
            // file the .gz entry stays under its own name.
            auto plain = files_.find(it->first.substr(0, it->first.size() - 3));
            if (plain != files_.end()) {
                plain->second.gzipped = std::move(it->second.body);
                // erase already returns the next entry, so the increment below must be skipped.
                it = files_.erase(it);
                continue;
            }
        }
        ++it;
    }
    return true;
}

// The root is depth 0 and folders down to depth 3 are read: "/a/b/c/x.txt" is loaded, while the
// folder "/a/b/c/d" is skipped without an error.
bool StaticFiles::LoadFolder(const std::string& folder, const std::string& prefix, int depth,
                             std::string& error) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        error = "cannot read the folder " + folder;
        return false;
    }
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') {
            continue;  // ".", "..", and hidden files are never served
        }
        const std::string path = folder + "/" + name;
        struct stat st;
        // lstat describes the link itself; stat would follow it and the link test would never
        // match.
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
            continue;  // a link could lead out of the root
        }
        if (S_ISDIR(st.st_mode)) {
            if (depth + 1 < kMaxDepth && !LoadFolder(path, prefix + "/" + name, depth + 1, error)) {
                ok = false;
                break;
            }
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            continue;
        }
        StaticFile file;
        // Sizes are checked before reading, and ReadWhole checks again in case the file grew since
        // lstat. Precompressed copies count towards these limits, since Load merges them only
        // afterwards.
        if (files_.size() >= kMaxFiles || size_t(st.st_size) > kMaxFileBytes ||
            total_ + size_t(st.st_size) > kMaxTotalBytes ||
            !ReadWhole(path, kMaxFileBytes, file.body)) {
            error = "the web files are too many or too large, or cannot be read (" + path + ")";
            ok = false;
            break;
        }
        total_ += file.body.size();
        const std::string key = prefix + "/" + name;
        file.type = ContentTypeOf(name);
        file.etag = EtagOf(file.body);
        // A prefix test: "/assets/a.js" matches, "/x/assets/a.js" does not.
        file.immutable = key.rfind("/assets/", 0) == 0;
        files_.emplace(key, std::move(file));
    }
    // Failures leave the loop by break, not return, so the folder handle is closed on those paths
    // too.
    closedir(dir);
    return ok;
}

// An exact key lookup with no decoding or trimming of the target. The pointer refers into the map
// and lasts until the next Load.
const StaticFile* StaticFiles::Find(const std::string& target) const {
    auto it = files_.find(target == "/" ? "/index.html" : target);
    return it == files_.end() ? nullptr : &it->second;
}

}  // namespace vexo::net
