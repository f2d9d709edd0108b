#include "common/client_link.h"

#include <cstdint>
#include <variant>

namespace vexo::app {

void SendRequest(CWeiQiClient& client, CModel& model, const Request& r) {
    if (r.event == game::kMsgHello) {
        game::EVENT_NAME_T hello = std::get<game::EVENT_NAME_T>(r.record);
        client.HelloServer(hello.name);
    } else if (r.Length() > 0) {
        model.NotifyEvent(int(r.event), reinterpret_cast<intptr_t>(r.Data()), r.Length());
    } else {
        model.NotifyEvent(int(r.event), reinterpret_cast<intptr_t>(r.Data()));
    }
}

}  // namespace vexo::app
