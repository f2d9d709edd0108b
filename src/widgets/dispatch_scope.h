// The span of one event dispatch on the UI thread: nested dispatches count, and the
// outermost one, when it ends, deletes the widgets queued with DeleteLater.
#pragma once

namespace vexo::widgets {

class DispatchScope {
  public:
    DispatchScope();
    ~DispatchScope();
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
};

}  // namespace vexo::widgets
