// Opens vexo-server's web door on its own port, beside the game port.
#include "server/web_door_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <sstream>

namespace vexo::server {

namespace {

// stat follows symbolic links, so a link to a folder counts as one; a path that is missing or
// cannot be examined gives false.
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string DefaultWebRoot(const char* argv0) {
    char self[PATH_MAX] = "";
    // readlink writes no terminating zero, so the string below takes its length from n; when the
    // call fails, n is -1 and argv0 is used instead.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string(argv0 ? argv0 : "");
    // Drops the program's own name: /opt/bin/vexo-server leaves /opt/bin, and the folder tried
    // next is /opt/bin/../share/vexo/web.
    dir = dir.substr(0, dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
    const std::string installed = dir + "/../share/vexo/web";
    if (IsFolder(installed)) {
        return installed;
    }
    return VEXO_WEB_SOURCE_DIST;  // the source tree's web/dist, set by the build
}

bool StartWebDoor(CWeiQiServer& server, vexo::net::WebDoor& door, unsigned port,
                  const std::string& root, const std::string& origins) {
    vexo::net::WebDoorOptions options;
    if (IsFolder(root)) {
        options.root = root;
    } else {
        std::fprintf(stderr,
                     "vexo-server: no web client at %s (build it with scripts/run.sh or npm run "
                     "build in web/); the WebSocket door opens without it\n",
                     root.c_str());
    }
    std::stringstream list(origins);
    // Empty pieces are dropped, so "a,,b" gives two origins; spaces around a comma stay part of
    // the origin.
    for (std::string origin; std::getline(list, origin, ',');) {
        if (!origin.empty()) {
            options.origins.push_back(origin);
        }
    }
    // The door opens before the port does, so a failure here returns with no listener added to the
    // server.
    if (!door.Open(options)) {
        std::fprintf(stderr, "vexo-server: the web client's files cannot be served: %s\n",
                     door.Error());
        return false;
    }
    if (server.AddListener(int(port), &door) != 1) {
        std::fprintf(stderr, "vexo-server: cannot open the web port %u\n", port);
        return false;
    }
    return true;
}

}  // namespace vexo::server
