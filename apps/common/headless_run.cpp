// The output folder and the pictures of a showcase's headless run.
#include "common/headless_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace vexo::app {

namespace {

// Makes dir, or finds it there; says why not on stderr.
bool MakeOutDir(const char* program, const std::string& dir) {
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "%s: cannot create %s\n", program, dir.c_str());
        return false;
    }
    return true;
}

}  // namespace

HeadlessRun::HeadlessRun(const char* program, std::string outDir, int width, int height)
    : program_(program),
      out_(std::move(outDir)),
      ready_(MakeOutDir(program_, out_)),
      window_(width, height) {}

bool HeadlessRun::Shoot(const std::string& name) {
    const std::string path = out_ + "/" + name + ".png";
    if (!window_.WritePng(path.c_str())) {
        std::fprintf(stderr, "%s: cannot write %s\n", program_, path.c_str());
        return false;
    }
    ++shots_;
    return true;
}

void HeadlessRun::Report(int count, const char* what) const {
    std::printf("%s: %d %s in %s\n", program_, count, what, out_.c_str());
}

}  // namespace vexo::app
