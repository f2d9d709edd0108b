// vexo-server's cluster node: the directory first (its lease says which tables are this
// node's), then the journal that reads those back and writes behind the directory's fence.
#include "server/cluster_node.h"

#include <cstdio>
#include <cstdlib>

namespace vexo::server {

namespace {

void Print(void*, const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

bool ClusterNode::ParseAdvertise(const std::string& text, std::string& host, unsigned& port) {
    const size_t colon = text.rfind(':');
    // The last colon splits the text: "node1:7777" gives colon 5 and the digits "7777". A missing
    // colon, an empty or over-long host or an empty port is refused before host and port are
    // written.
    if (colon == std::string::npos || colon == 0 || colon >= 64 || colon + 1 == text.size())
        return false;
    const std::string digits = text.substr(colon + 1);
    // Five digits at most keep strtoul from overflowing; 99999 is the largest value the range
    // check below can see.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5)
        return false;
    const unsigned long n = std::strtoul(digits.c_str(), nullptr, 10);
    if (n == 0 || n > 65535)
        return false;
    host = text.substr(0, colon);
    port = unsigned(n);
    return true;
}

bool ClusterNode::Open(const app::PgClusterOptions& options, std::string& error,
                       unsigned commitIntervalMs) {
    app::PgClusterOptions o = options;
    if (o.log == nullptr)
        o.log = &Print;
    cluster_ = app::PgCluster::Open(o, error);
    if (!cluster_)
        return false;
    app::PgJournalOptions j;
    j.fence = cluster_.get();
    j.commitIntervalMs = commitIntervalMs;
    app::PgCluster* c = cluster_.get();
    // The raw pointer stays good for the journal's whole life: cluster_ is declared before
    // journal_, so it is destroyed after it.
    j.restoreTable = [c](uint32_t id) { return c->OwnedAtOpen(id); };
    journal_ = app::PgJournal::Open(o.conninfo, j, error, o.log, o.logContext);
    if (!journal_) {
        // A directory without its journal is not kept: it is closed and dropped, so after a
        // failure both pointers are null and Close does nothing.
        cluster_->Close();
        cluster_.reset();
        return false;
    }
    cluster_->SetJournal(journal_.get());
    return true;
}

void ClusterNode::Attach(CWeiQiServer& server, unsigned restartGraceMs) {
    server.SetClusterDirectory(cluster_.get());
    server.SetJournal(journal_.get());
    server.SetTakeOverGrace(restartGraceMs);
    // Comes last, so that the directory, the journal and the grace are set when the tables return.
    server.RestoreTables(journal_->Records(), restartGraceMs);
}

void ClusterNode::Close() {
    if (journal_)
        journal_->Close();
    if (cluster_)
        cluster_->Close();
}

}  // namespace vexo::server
