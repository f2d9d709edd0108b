// vexo-server as one node of a cluster (--node-name): the PostgreSQL directory and the
// table journal behind its fence, attached to the server.
#pragma once

#include <memory>
#include <string>

#include "cluster/pg_cluster.h"
#include "vexo/game/weiqi_server.h"

namespace vexo::server {

class ClusterNode {
  public:
    // Splits HOST:PORT; false when it is not one (a port of 1-65535, a host of 1-63 bytes).
    static bool ParseAdvertise(const std::string& text, std::string& host, unsigned& port);
    // Connects to the database, takes the node's lease and opens the fenced journal (its
    // commits as PgJournalOptions::commitIntervalMs says); false with `error`.
    bool Open(const app::PgClusterOptions& options, std::string& error,
              unsigned commitIntervalMs = 0);
    // Attaches the directory and the journal to the server and sets up the tables this
    // node owned before it stopped; before StartServer.
    void Attach(CWeiQiServer& server, unsigned restartGraceMs);
    // After the server stopped: the journal, then the directory (the lease lapses and
    // another node takes the tables over).
    void Close();
    // The node's fenced journal (null before Open); the archive tells it of games written.
    app::PgJournal* Journal() const { return journal_.get(); }

  private:
    std::unique_ptr<app::PgCluster> cluster_;
    std::unique_ptr<app::PgJournal> journal_;
};

}  // namespace vexo::server
