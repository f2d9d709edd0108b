// The debug trace under its platform names; the facility itself is core's
// (vexo/core/trace.h), shared by every subsystem.
#pragma once

#include "vexo/core/trace.h"

namespace vexo::platform {

using ::vexo::core::SetTraceHook;
using ::vexo::core::TraceAt;
using ::vexo::core::TraceEnabled;
using ::vexo::core::TraceHook;

}  // namespace vexo::platform
