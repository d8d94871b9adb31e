#pragma once

namespace mq {
// The generator version written into every generated artefact.
const char* version();
}  // namespace mq
