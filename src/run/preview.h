// The end of a preview: what the real run would have paid, what it could
// not have written, where it would have ended, and that nothing was written.
#pragma once

#include "run/run.h"

namespace kv {

// The "■ Preview: ..." lines of a preview that ends with `exitCode` (for
// `reason`, when it is an error); nothing for a real run.
void EndPreview(Run& run, int exitCode, const std::string& reason = std::string());

}  // namespace kv
